/*
 * Reads, decodes, lists and replaces files with blocking calls. The functions share no state and
 * impose no order on each other; the caller resolves paths beforehand. Reading and replacing work
 * on descriptors that are closed on every exit, and failures leave as exceptions.
 */
#include "agent/tools/workspace_files.h"

#include "agent/base/local_paths.h"
#include "core/failures.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agent {

namespace {

namespace fs = std::filesystem;

// The error number comes in as a value, so later library calls cannot overwrite errno before it is
// used.
[[noreturn]] void failWithErrno(const char *what, const QString &path, int error)
{
    throw fs::filesystem_error(what, localPath(path), std::error_code(error, std::generic_category()));
}

// Closes a descriptor when its scope ends.
struct Descriptor
{
    // A negative value means there is nothing to close, which also covers a failed open. Do not
    // copy a filled Descriptor, or both copies would close the same number.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

const char *kindName(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "directory";
    case fs::file_type::symlink:
        return "link";
    case fs::file_type::socket:
        return "unixDomainSock";
    case fs::file_type::fifo:
        return "pipe";
    case fs::file_type::not_found:
        return "notFound";
    default:
        return "file";
    }
}

} // namespace

// Works on the text alone and never looks at the disk: "/a/./b/../c" gives "/a/c" and "/.." gives
// "/". Repeated and trailing slashes disappear too.
QString normalizeLexically(const QString &absolutePath)
{
    QStringList kept;
    for (const QString &segment : absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    // Non-blocking, so that opening a pipe cannot hang before the type check below.
    Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        failWithErrno("Cannot open the file", path, errno);
    // The type is read from the open descriptor, so it belongs to the very file that is read
    // below.
    struct stat info = {};
    if (::fstat(file.fd, &info) != 0)
        failWithErrno("Cannot read the file", path, errno);
    if (!S_ISREG(info.st_mode))
        throw core::ApiFailure(QStringLiteral("文件路径无效"));
    QByteArray content;
    // The one extra byte tells a full file from an oversized one: with maxBytes 4, a 4-byte file
    // is returned, while a 5-byte file fills the cap and gives nothing.
    const qint64 cap = maxBytes + 1;
    // The reported size is only a first guess, since the file can change while it is read; the
    // loop relies on what read() returns.
    content.resize(qsizetype(std::min<qint64>(std::max<qint64>(info.st_size, 0), cap)));
    qint64 filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled >= cap)
                break;
            // A 10-byte file fills its first buffer, which then grows to at most 4096 bytes so
            // that the next read can report the end.
            content.resize(qsizetype(std::min<qint64>(cap, std::max<qint64>(filled * 2, 4096))));
        }
        const ssize_t got = ::read(file.fd, content.data() + filled, size_t(content.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno("Cannot read the file", path, errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    content.truncate(qsizetype(filled));
    if (filled > maxBytes)
        return std::nullopt;
    return content;
}

QString decodeUtf8File(const QByteArray &bytes, const QString &path)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to QString, so hasError() must be asked afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw fs::filesystem_error("The file is not UTF-8 text", localPath(path), std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

core::Json listDirectory(const QString &path, int limit)
{
    struct Entry
    {
        QString name;
        const char *type;
    };
    std::vector<Entry> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(localPath(path))) {
        // The limit applies before sorting, so a larger folder yields the entries the iterator
        // happened to deliver first.
        if (int(entries.size()) >= limit)
            break;
        entries.push_back({fromLocalPath(entry.path().filename()), kindName(entry.symlink_status().type())});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    core::Json listed = core::Json::array();
    for (const Entry &entry : entries)
        listed.push_back({{"name", core::toUtf8(entry.name)}, {"type", entry.type}});
    return listed;
}

void replaceFile(const QString &path, const QByteArray &content, const std::function<void()> &checkpoint)
{
    // A sibling shares the target's folder, so the rename replaces the target in one step.
    const QString sibling = path + QStringLiteral(".orvessa-") + QString::number(QRandomGenerator::system()->generate());
    const QByteArray siblingName = QFile::encodeName(sibling);
    struct stat existing = {};
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &existing) == 0;
    try {
        Descriptor file{::open(siblingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
        if (file.fd < 0)
            failWithErrno("Cannot write the file", sibling, errno);
        // Set explicitly because the umask trims the mode given to open(). The mask drops the file
        // type: 0100644 becomes 0644.
        if (replacing)
            ::fchmod(file.fd, existing.st_mode & 07777);
        // One write may take only part of the data, so the loop continues from what was accepted.
        for (qsizetype written = 0; written < content.size();) {
            const ssize_t wrote = ::write(file.fd, content.constData() + written, size_t(content.size() - written));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                failWithErrno("Cannot write the file", sibling, errno);
            }
            written += wrote;
        }
        if (::fsync(file.fd) != 0)
            failWithErrno("Cannot write the file", sibling, errno);
        const int fd = file.fd;
        // Released before closing, so the destructor cannot close the number a second time if the
        // check below throws.
        file.fd = -1;
        if (::close(fd) != 0)
            failWithErrno("Cannot write the file", sibling, errno);
        // A throw here leaves the target untouched; after the rename the new content is already in
        // place.
        checkpoint();
        if (::rename(siblingName.constData(), QFile::encodeName(path).constData()) != 0)
            failWithErrno("Cannot replace the file", path, errno);
        checkpoint();
    } catch (...) {
        ::unlink(siblingName.constData());
        throw;
    }
    ::unlink(siblingName.constData());
}

} // namespace agent
