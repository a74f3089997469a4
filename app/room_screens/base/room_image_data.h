#pragma once

#include <QByteArray>
#include <QString>

namespace room_screens {

// The bytes of an inline image "data:<type>;base64,<data>": the header before the first comma
// must end with ";base64" and the data must be strict standard Base64. Throws core::FormatError
// "Expected a Base64 image" for another form and "Invalid Base64 data" for bad data.
QByteArray roomImageDataBytes(const QString &dataUrl);

} // namespace room_screens
