/*
 * Encodes text with libqrencode and paints the dark modules into a white greyscale image.
 */
#include "room_screens/music/music_qr_code.h"

#include <qrencode.h>

#include <memory>

namespace room_screens {

namespace {

constexpr int kQuietZone = 4;

} // namespace

QImage musicQrCode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return {};
    // QRcode_free releases what the library allocated.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    // A code of 21 modules gives an image of 29 pixels a side.
    const int side = modules + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        // Image lines are padded to four bytes, so each row is looked up instead of computed from
        // side.
        uchar *line = image.scanLine(y + kQuietZone);
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte is its colour: 1 dark.
            if (code->data[y * modules + x] & 1)
                line[x + kQuietZone] = 0;
        }
    }
    return image;
}

} // namespace room_screens
