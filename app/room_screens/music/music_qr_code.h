#pragma once

#include <QImage>
#include <QString>

namespace room_screens {

// The QR code of text as a black-on-white image, one pixel per module, with the standard quiet
// zone of four modules on every side. A null image when the text cannot be encoded.
QImage musicQrCode(const QString &text);

} // namespace room_screens
