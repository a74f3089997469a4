#include "room_screens/base/room_image_data.h"

#include "core/failures.h"

namespace room_screens {

QByteArray roomImageDataBytes(const QString &dataUrl)
{
    const qsizetype comma = dataUrl.indexOf(u',');
    if (comma < 0 || !QStringView(dataUrl).first(comma).endsWith(u";base64"))
        throw core::FormatError(QStringLiteral("Expected a Base64 image"));
    const QByteArray data = QStringView(dataUrl).sliced(comma + 1).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Qt accepts missing padding; strict Base64 has a length that is a multiple of four.
    if (!decoded || data.size() % 4 != 0)
        throw core::FormatError(QStringLiteral("Invalid Base64 data"));
    return *decoded;
}

} // namespace room_screens
