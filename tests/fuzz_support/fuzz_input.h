#pragma once

// What the fuzz targets that serve several readers share: the first byte of an input picks the
// reader, the rest is what that reader gets.

#include <QByteArray>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz_support {

// The index of the first byte among letters, so that seed files can begin with a readable
// letter; any other byte counts by its value modulo the number of letters.
inline std::size_t pickReader(std::uint8_t first, std::string_view letters)
{
    const std::size_t at = letters.find(char(first));
    return at != std::string_view::npos ? at : first % letters.size();
}

// The input after its first byte, copied (the readers take Qt byte arrays).
inline QByteArray body(const std::uint8_t *data, std::size_t size)
{
    return size > 1 ? QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)) : QByteArray();
}

// Debug lines of the code under test cost more than its run; call once, before the first input.
inline void quietDebugLines()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

// A report of a broken promise, then the crash that makes it a finding.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

} // namespace fuzz_support
