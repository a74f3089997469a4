/*
 * Turns an encoded atlas into a texture in one pass: decode at a bounded size, convert to
 * premultiplied RGBA, copy into the base level, then build the smaller levels from it. A step that
 * fails throws, and the smart pointer releases a texture already made.
 */
#include "atlas_upload.h"

#include "channel_arguments.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

int atlasLimit(std::int64_t maxTextureSize)
{
    // Clamping comes before narrowing to int, so a huge 64-bit value ends at the upper limit and
    // does not wrap.
    return int(std::clamp<std::int64_t>(maxTextureSize, 1, OV_SOFT_MAX_TEXTURE_SIDE));
}

namespace {

// The size that fits within limit x limit with the same aspect; size itself when it fits.
QSize fitted(QSize size, int limit)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= limit)
        return size;
    // With limit 4096, 8192 x 2048 becomes 4096 x 1024. For 10000 x 1 the short side would round
    // to 0, so it is raised to 1.
    const double scale = double(limit) / longer;
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

QImage decode(std::span<const std::uint8_t> encoded, int limit)
{
    // The array borrows the caller's bytes without copying; they need to last only until decode()
    // returns, as the image holds its own pixels.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size()));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    require(reader.canRead(), "Cannot decode atlas");
    const QSize size = reader.size();
    // Giving the reader the target size lets formats that support it scale while decoding, without
    // a full-size image in memory.
    if (size.isValid())
        reader.setScaledSize(fitted(size, limit));
    QImage image = reader.read();
    require(!image.isNull(), "Cannot resize atlas");
    // Formats that cannot tell their size before decoding are scaled afterwards.
    const QSize final = fitted(image.size(), limit);
    if (final != image.size())
        image = image.scaled(final, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    require(!image.isNull(), "Cannot resize atlas");
    return image;
}

} // namespace

mesh_raster::TexturePtr uploadAtlas(OvSoftDevice *device, std::span<const std::uint8_t> encoded, int limit)
{
    const QImage rgba = decode(encoded, limit).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    require(!rgba.isNull(), "Cannot decode RGBA atlas");
    mesh_raster::TexturePtr atlas(mesh_raster::createTexture(device, OV_SOFT_FORMAT_RGBA8, rgba.width(), rgba.height()));
    require(bool(atlas), "Cannot allocate atlas");
    OvSoftLevel &base = atlas->levels[0];
    // Rows are copied one at a time because the texture's stride may differ from the image's.
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(base.pixels + std::ptrdiff_t(y) * base.stride, rgba.constScanLine(y), std::size_t(base.width) * 4u);
    require(mesh_raster::generateMipmaps(*atlas), "Atlas upload failed");
    return atlas;
}
