/*
 * Turns the bytes of an image into a JPEG of at most 2200 by 1800 pixels. galleryImage runs
 * decodeAndEncode on a worker thread, which decodes at the size galleryTargetSize gives, packs the
 * pixels into RGBA rows and passes them to encodeGalleryJpeg for libjpeg to compress. A failure on
 * the worker travels back inside Encoded and is thrown again in the awaiting coroutine.
 */
#include "asset_library/page/gallery_jpeg.h"

#include "core/failures.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

#include <jpeglib.h>

namespace asset_library {

namespace {

constexpr int kMaxWidth = 2200;
constexpr int kMaxHeight = 1800;
constexpr int kQuality = 86;

struct JpegErrors
{
    // Must stay the first member: leaveJpeg casts the jpeg_error_mgr pointer libjpeg holds back to
    // the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void leaveJpeg(j_common_ptr info)
{
    // libjpeg requires error_exit not to return, and its default ends the process; the jump leads
    // back to setjmp in encodeGalleryJpeg instead.
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->escape, 1);
}

// Holds either the JPEG or the exception that prevented it; failure is null on success.
struct Encoded
{
    QByteArray jpeg;
    std::exception_ptr failure;
};

Encoded decodeAndEncode(const QByteArray &bytes)
{
    try {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize source = reader.size();
        if (!source.isValid())
            throw core::ApiFailure(reader.errorString());
        // Scaling goes through premultiplied pixels, which would blacken what is transparent.
        const QSize target = galleryTargetSize(source);
        if (target != source)
            reader.setScaledSize(target);
        const QImage frame = reader.read();
        if (frame.isNull())
            throw core::ApiFailure(reader.errorString());
        const QImage straight = frame.convertToFormat(QImage::Format_RGBA8888);
        QByteArray rgba;
        rgba.reserve(qsizetype(straight.width()) * straight.height() * 4);
        // Copied row by row, because the encoder expects exactly width * 4 bytes per row while a
        // QImage row may be longer.
        for (int y = 0; y < straight.height(); ++y)
            rgba.append(reinterpret_cast<const char *>(straight.constScanLine(y)), qsizetype(straight.width()) * 4);
        return {encodeGalleryJpeg(straight.width(), straight.height(), rgba), nullptr};
    } catch (...) {
        return {QByteArray(), std::current_exception()};
    }
}

} // namespace

// Shrinks to fit both limits in proportion and never enlarges: 4400 x 1800 gives the scale
// min(0.5, 1), so 2200 x 900. A side that rounds to 0 becomes 1.
QSize galleryTargetSize(QSize source)
{
    const double w = std::max(source.width(), 1);
    const double h = std::max(source.height(), 1);
    const double scale = std::min(std::clamp(kMaxWidth / w, 0.0, 1.0), std::clamp(kMaxHeight / h, 0.0, 1.0));
    return QSize(std::clamp(int(std::round(w * scale)), 1, kMaxWidth), std::clamp(int(std::round(h * scale)), 1, kMaxHeight));
}

QByteArray encodeGalleryJpeg(int width, int height, const QByteArray &rgba)
{
    if (width < 1 || height < 1 || rgba.size() < qsizetype(width) * height * 4)
        throw core::ApiFailure(QStringLiteral("图片数据不完整"));
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveJpeg;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    std::vector<unsigned char> row(size_t(width) * 3);
    // Nothing with a destructor lives between setjmp and the calls that may jump back to it.
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&info);
        std::free(output);
        throw core::ApiFailure(QStringLiteral("图片编码失败"));
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output, &outputSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    // Factors of 1 keep colour at full resolution. This has to follow jpeg_set_defaults, which
    // sets its own.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const auto *pixels = reinterpret_cast<const unsigned char *>(rgba.constData());
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which both picks the source row and ends
        // the loop.
        const unsigned char *source = pixels + size_t(info.next_scanline) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            // The fourth byte, alpha, is skipped, so a transparent pixel keeps its stored colour.
            row[size_t(x) * 3] = source[x * 4];
            row[size_t(x) * 3 + 1] = source[x * 4 + 1];
            row[size_t(x) * 3 + 2] = source[x * 4 + 2];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Output and its size are final only after jpeg_finish_compress, and the bytes are copied
    // before the buffer is freed.
    QByteArray jpeg(reinterpret_cast<const char *>(output), qsizetype(outputSize));
    std::free(output);
    return jpeg;
}

QCoro::Task<QByteArray> galleryImage(QByteArray bytes)
{
    QFuture<Encoded> future = QtConcurrent::run(decodeAndEncode, bytes);
    Encoded encoded = co_await future;
    if (encoded.failure)
        std::rethrow_exception(encoded.failure);
    co_return std::move(encoded.jpeg);
}

} // namespace asset_library
