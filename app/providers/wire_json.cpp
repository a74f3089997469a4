#include "providers/wire_json.h"

#include "core/failures.h"

#include <charconv>

namespace providers {
namespace {

// The 2048 surrogates map onto 0xF0000 to 0xF07FF.
constexpr char32_t kStandInBase = 0xF0000;

void appendEscape(QByteArray &out, int unit)
{
    static const char digits[] = "0123456789ABCDEF";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(digits[(unit >> shift) & 0xF]);
}

[[noreturn]] void notJson()
{
    throw core::FormatError(QStringLiteral("模型数据流不是有效的 JSON"));
}

} // namespace

// The length test comes first, so i may lie past the end, as it can when looking ahead for a low
// half.
int escapedUnit(QByteArrayView data, qsizetype i)
{
    if (i + 6 > data.size() || data[i] != '\\' || data[i + 1] != 'u')
        return -1;
    // Unsigned: from_chars then takes hex digits only, no sign and no "0x".
    unsigned unit = 0;
    const char *digits = data.data() + i + 2;
    const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    return error == std::errc() && end == digits + 4 ? int(unit) : -1;
}

// The result views data when nothing was replaced and storage otherwise, so both must outlive it.
QByteArrayView standInLoneSurrogates(QByteArrayView data, QByteArray &storage, bool *loneSurrogates)
{
    *loneSurrogates = false;
    qsizetype copiedUpTo = 0;
    const qsizetype size = data.size();
    for (qsizetype i = data.indexOf('\\'); i >= 0 && i < size;) {
        const int unit = escapedUnit(data, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            // Any other escape, "\\" included, is two characters or a plain "\u" escape.
            i = data.indexOf('\\', i + (unit < 0 ? 2 : 6));
            continue;
        }
        if (unit <= 0xDBFF) {
            const int next = escapedUnit(data, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i = data.indexOf('\\', i + 12);
                continue;
            }
        }
        if (!*loneSurrogates)
            storage.clear();
        // A lone D83D gives k = 0x3D and becomes DB80 DC3D; a lone DC00 gives k = 0x400 and
        // becomes DB81 DC00.
        const int k = unit - 0xD800;
        storage.append(data.sliced(copiedUpTo, i - copiedUpTo));
        appendEscape(storage, 0xDB80 + (k >> 10));
        appendEscape(storage, 0xDC00 + (k & 0x3FF));
        copiedUpTo = i + 6;
        *loneSurrogates = true;
        i = data.indexOf('\\', i + 6);
    }
    if (!*loneSurrogates)
        return data;
    storage.append(data.sliced(copiedUpTo));
    return storage;
}

core::Json parseWireJson(QByteArrayView data, bool *loneSurrogates)
{
    QByteArray storage;
    const QByteArrayView json = standInLoneSurrogates(data, storage, loneSurrogates);
    core::Json value = core::parseJsonOrDiscarded(std::string_view(json.data(), size_t(json.size())));
    if (value.is_discarded())
        notJson();
    return value;
}

QString restoreLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const char16_t high = text.at(i).unicode();
        const char16_t low = text.at(i + 1).unicode();
        if ((high == 0xDB80 || high == 0xDB81) && QChar::isLowSurrogate(low)) {
            const char32_t point = QChar::surrogateToUcs4(high, low);
            text.replace(i, 2, QChar(char16_t(0xD800 + (point - kStandInBase))));
        }
    }
    return text;
}

} // namespace providers
