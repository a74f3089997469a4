/*
 * Maps the first 8 bytes of a file as a shared 64-bit count and adds to it atomically. The
 * constructor opens, grows and maps the file; if a step fails, m_count stays null, add() does
 * nothing and value() gives 0. countFrame() is the process-wide way in and holds one counter, set
 * up on its first call.
 */
#include "live2d_stage/stage/shown_frame_counter.h"

#include <QFile>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace live2d_stage {

ShownFrameCounter::ShownFrameCounter(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat about{};
    // Grown to the counter's size, never cut: another process may already count in it.
    if (::fstat(fd, &about) == 0 && (about.st_size >= off_t(sizeof(std::uint64_t)) || ::ftruncate(fd, sizeof(std::uint64_t)) == 0)) {
        // The mapping outlives the descriptor, which is closed below whether or not this succeeds.
        void *mapped = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED)
            m_count = static_cast<std::uint64_t *>(mapped);
    }
    ::close(fd);
}

ShownFrameCounter::~ShownFrameCounter()
{
    if (m_count)
        ::munmap(m_count, sizeof(std::uint64_t));
}

void ShownFrameCounter::add()
{
    // Atomic because other processes may add to the same bytes; relaxed order is enough since no
    // other data is published through the count.
    if (m_count)
        std::atomic_ref<std::uint64_t>(*m_count).fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t ShownFrameCounter::value() const
{
    return m_count ? std::atomic_ref<std::uint64_t>(*m_count).load(std::memory_order_relaxed) : 0;
}

void ShownFrameCounter::countFrame()
{
    // Lives as long as the process; the mapping goes with it.
    static const std::unique_ptr<ShownFrameCounter> counter = []() -> std::unique_ptr<ShownFrameCounter> {
        const QString path = qEnvironmentVariable(kEnvironmentName);
        if (path.isEmpty())
            return nullptr;
        return std::make_unique<ShownFrameCounter>(path);
    }();
    if (counter)
        counter->add();
}

} // namespace live2d_stage
