#pragma once

#include <QString>

#include <cstdint>

namespace live2d_stage {

// Counts the character frames that reached the screen, for a measurement from outside the
// process. When the environment variable "ORVESSA_STAGE_FRAME_COUNTER" names a file, the count
// is kept as a native-endian 64-bit integer in that file's first 8 bytes, mapped into memory, so
// counting costs a frame one atomic add and the reader may look at any moment. Without the
// variable nothing is counted.
class ShownFrameCounter
{
public:
    static constexpr const char *kEnvironmentName = "ORVESSA_STAGE_FRAME_COUNTER";

    // The counter of the process, opened from the environment on first use.
    static void countFrame();

    // A counter over the given file (created when missing), shared with every other process
    // that maps it. isOpen() is false when the file cannot be mapped.
    explicit ShownFrameCounter(const QString &path);
    ~ShownFrameCounter();
    ShownFrameCounter(const ShownFrameCounter &) = delete;
    ShownFrameCounter &operator=(const ShownFrameCounter &) = delete;

    bool isOpen() const { return m_count != nullptr; }
    void add();
    std::uint64_t value() const;

private:
    std::uint64_t *m_count = nullptr;
};

} // namespace live2d_stage
