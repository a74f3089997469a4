#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace pixel {

// A PNG decoded at 8 bits per channel and shrunk to target (at most its own size) while its rows
// come in, so a deep or very large picture is never held whole at full size (an interlaced one is,
// at 8 bits). The result is premultiplied RGBA. Throws platform::PlatformError when it does not
// decode.
QImage readPngShrunk(const QByteArray &png, QSize target);

} // namespace pixel
