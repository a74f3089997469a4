/*
 * Turns the site's artwork map into bounded numbers and colours, and those into RGBA bytes.
 * fromMap settles the size first, because width × height caps how many pixels are read, then the
 * palette, then the pixels from either a list or base64 text. rgba later looks each index up in
 * the palette and leaves the rest transparent, so the background colour is not part of the bytes
 * and has to be painted beneath them.
 */
#include "site_shell/frame/pixel_art_data.h"

namespace site_shell {

namespace {

// Null counts as missing, but a present value that cannot be used does not: a width of -3 beside a
// size of 64 ends at the default 96, not at 64.
const core::Json &firstPresent(const core::Json &map, std::string_view key, std::string_view alternative)
{
    const core::Json &value = core::jsonMember(map, key);
    return value.is_null() ? core::jsonMember(map, alternative) : value;
}

// The value's text as a decimal integer within 1..kMaxEdge, else fallback.
int edge(const core::Json &value, int fallback)
{
    bool ok = false;
    const qlonglong parsed = core::jsonScalarText(value).trimmed().toLongLong(&ok);
    if (!ok || parsed <= 0)
        return fallback;
    // The cap is applied before narrowing to int, so 9000 gives 512 and a number too large for int
    // cannot wrap.
    return int(std::min<qlonglong>(parsed, PixelArtData::kMaxEdge));
}

} // namespace

std::optional<QColor> pixelColour(const core::Json &value)
{
    QString text = core::jsonScalarText(value);
    // Just the first "#" is removed, wherever it stands; a second one is refused by the checks
    // below.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    // Short form doubles each digit: "f0a" becomes "ff00aa", which is red 255, green 0, blue 170.
    if (text.size() == 3)
        text = QString(2, text[0]) + QString(2, text[1]) + QString(2, text[2]);
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    for (const QChar c : text) {
        // isxdigit is defined only for unsigned char values and EOF, so a character outside ASCII
        // is passed as 0, which is no hex digit. After this loop the conversion to a number cannot
        // fail.
        if (!isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    }
    const uint digits = text.toUInt(nullptr, 16);
    if (text.size() == 6)
        return QColor::fromRgb((digits >> 16) & 0xff, (digits >> 8) & 0xff, digits & 0xff);
    // Alpha is the last pair: "11223380" gives red 0x11, green 0x22, blue 0x33 and alpha 0x80.
    return QColor::fromRgb((digits >> 24) & 0xff, (digits >> 16) & 0xff, (digits >> 8) & 0xff, digits & 0xff);
}

const QList<QColor> &PixelArtData::defaultPalette()
{
    static const QList<QColor> palette = {QColor(0x0B, 0x10, 0x20), QColor(0xFF, 0xFF, 0xFF), QColor(0xAE, 0xF2, 0xFF),
                                          QColor(0x7B, 0x8C, 0xF6), QColor(0xFF, 0x9A, 0xBA), QColor(0xF1, 0xD9, 0x8E)};
    return palette;
}

PixelArtData PixelArtData::fromMap(const core::Json &artwork)
{
    PixelArtData data;
    data.width = edge(firstPresent(artwork, "width", "size"), 96);
    data.height = edge(firstPresent(artwork, "height", "size"), 54);
    data.background = pixelColour(firstPresent(artwork, "background_color", "backgroundColor"))
                          .value_or(QColor(0x0B, 0x10, 0x20));

    const core::Json &palette = core::jsonMember(artwork, "palette");
    if (palette.is_array() && !palette.empty()) {
        for (const core::Json &entry : palette) {
            if (data.palette.size() == kMaxPalette)
                break;
            // An unreadable colour still takes a slot, as transparent; dropping it would shift the
            // later indices onto wrong colours.
            data.palette.append(pixelColour(entry).value_or(QColor(0, 0, 0, 0)));
        }
    } else {
        data.palette = defaultPalette();
    }

    const qsizetype count = qsizetype(data.width) * data.height;
    const core::Json &pixels = core::jsonMember(artwork, "pixels");
    if (pixels.is_array()) {
        data.pixels.reserve(std::min<qsizetype>(count, qsizetype(pixels.size())));
        for (const core::Json &entry : pixels) {
            if (data.pixels.size() == count)
                break;
            // Clamping keeps out-of-range indices out of range while fitting an int: -7 becomes
            // -1, and 9999 becomes 256, one past the largest possible palette. Fractions are cut
            // towards zero, so 2.9 is index 2.
            if (entry.is_number_integer())
                data.pixels.append(int(std::clamp<qint64>(entry.get<qint64>(), -1, kMaxPalette)));
            else if (entry.is_number())
                data.pixels.append(int(std::clamp(std::trunc(entry.get<double>()), -1.0, double(kMaxPalette))));
            else
                data.pixels.append(-1);
        }
        // A list wins even when it is empty or short; the base64 text is read only when "pixels"
        // is not a list.
        return data;
    }
    const core::Json &encoded = core::jsonMember(artwork, "pixels_base64");
    if (!encoded.is_string())
        return data;
    const QString text = core::jsonString(encoded);
    // The largest picture, 512 × 512, has 262144 bytes or 349528 base64 characters, so the limit
    // does not cut off a full one.
    if (text.size() > kMaxBase64)
        return data;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return data;
    const QByteArray &bytes = *decoded;
    const qsizetype used = std::min(count, bytes.size());
    data.pixels.reserve(used);
    // Bytes are stored one higher than the index: 0 is background (-1), 1 is palette entry 0, and
    // 255 is entry 254.
    for (qsizetype i = 0; i < used; ++i)
        data.pixels.append(int(quint8(bytes[i])) - 1);
    return data;
}

QByteArray PixelArtData::rgba() const
{
    QByteArray buffer(qsizetype(width) * height * 4, '\0');
    uchar *out = reinterpret_cast<uchar *>(buffer.data());
    // The writes stay inside the buffer because fromMap stores at most width × height pixels; code
    // that fills the struct itself must keep to that. Pixels missing at the end stay transparent.
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        const int index = pixels[i];
        if (index < 0 || index >= palette.size())
            continue;
        const QColor &colour = palette[index];
        out[4 * i] = uchar(colour.red());
        out[4 * i + 1] = uchar(colour.green());
        out[4 * i + 2] = uchar(colour.blue());
        out[4 * i + 3] = uchar(colour.alpha());
    }
    return buffer;
}

} // namespace site_shell
