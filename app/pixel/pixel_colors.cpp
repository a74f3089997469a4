/*
 * Normalises colour texts and turns them into colours, with JSON values first reduced to text so
 * that they pass the same check.
 */
#include "pixel/pixel_colors.h"

#include <QRegularExpression>

namespace pixel {

QString pixelHex(const QString &value, const QString &fallback)
{
    static const QRegularExpression stored(QString::fromLatin1(kStoredColorPattern));
    const QString text = value.trimmed().toLower();
    return stored.match(text).hasMatch() ? text : fallback;
}

QString pixelHex(const core::Json &value, const QString &fallback)
{
    return pixelHex(core::jsonScalarText(value), fallback);
}

bool isColorInput(const QString &text)
{
    static const QRegularExpression input(QString::fromLatin1(kColorInputPattern));
    return input.match(text).hasMatch();
}

QColor pixelColor(const QString &text)
{
    const QString hex = pixelHex(text);
    // Drops the "#", reads the six digits as one hex number and sets the alpha byte to opaque.
    return QColor::fromRgb(QRgb(0xff000000u | hex.mid(1).toUInt(nullptr, 16)));
}

} // namespace pixel
