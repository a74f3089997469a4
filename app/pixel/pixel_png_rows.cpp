/*
 * Decodes a PNG through libpng and feeds its rows to an area scaler, so only the shrunk picture is
 * returned. readPngShrunk owns the libpng structs, the buffers and the scaler; startRead fixes the
 * output format and readRows delivers the rows in order from top to bottom. libpng pulls its bytes
 * through readInput and reports failure through leavePng, which stores the message in the shared
 * PngInput and jumps back to the setjmp of the step in progress. Failures then leave readPngShrunk
 * as a PlatformError.
 */
#include "pixel/pixel_png_rows.h"

#include "pixel/pixel_area_scaler.h"
#include "platform_error.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace pixel {

namespace {

struct PngInput
{
    const uchar *data = nullptr;
    size_t size = 0;
    size_t offset = 0;
    // libpng's message of the failure that ended the read.
    char error[256] = {};
};

void readInput(png_structp png, png_bytep out, size_t length)
{
    auto *input = static_cast<PngInput *>(png_get_io_ptr(png));
    // offset never exceeds size, so the subtraction cannot wrap, while offset + length could. With
    // size 10 and offset 8, a request for 4 bytes exceeds the 2 left and ends the read; png_error
    // does not return.
    if (length > input->size - input->offset)
        png_error(png, "Truncated PNG data");
    std::memcpy(out, input->data + input->offset, length);
    input->offset += length;
}

// libpng requires an error handler that never returns. At most 255 characters are copied, so the
// zero that PngInput starts with stays as the terminator.
[[noreturn]] void leavePng(png_structp png, png_const_charp message)
{
    auto *input = static_cast<PngInput *>(png_get_error_ptr(png));
    std::strncpy(input->error, message, sizeof input->error - 1);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

using RowSink = void (*)(void *context, const uchar *rgba);

struct PngRead
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
};

// Reads the header and sets the output to straight 8-bit RGBA. False when libpng failed.
// Nothing with a destructor lives in the frames libpng may jump out of.
bool startRead(PngRead &read)
{
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_read_info(read.png, read.info);
    read.width = png_get_image_width(read.png, read.info);
    read.height = png_get_image_height(read.png, read.info);
    png_set_expand(read.png);
    png_set_scale_16(read.png);
    png_set_gray_to_rgb(read.png);
    png_set_add_alpha(read.png, 0xff, PNG_FILLER_AFTER);
    read.passes = png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    // The transforms above must leave four bytes per pixel, since the row buffers are sized for
    // that: a width of 10 has to give 40.
    return png_get_rowbytes(read.png, read.info) == size_t(read.width) * 4;
}

// Rows straight into sink, or, for an interlaced picture whose passes fill every row in turn,
// into the whole 8-bit picture at pixels first.
bool readRows(PngRead &read, uchar *row, uchar *pixels, RowSink sink, void *context)
{
    // Armed again here because startRead has returned, and jumping into a finished frame is
    // undefined. The buffers belong to the caller, so a jump skips no destructor.
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    const size_t rowBytes = size_t(read.width) * 4;
    if (read.passes == 1) {
        for (png_uint_32 y = 0; y < read.height; ++y) {
            png_read_row(read.png, row, nullptr);
            sink(context, row);
        }
        return true;
    }
    for (int pass = 0; pass < read.passes; ++pass) {
        for (png_uint_32 y = 0; y < read.height; ++y)
            png_read_row(read.png, pixels + y * rowBytes, nullptr);
    }
    for (png_uint_32 y = 0; y < read.height; ++y)
        sink(context, pixels + y * rowBytes);
    return true;
}

void toScaler(void *context, const uchar *rgba)
{
    static_cast<PixelAreaScaler *>(context)->addRow(rgba);
}

} // namespace

QImage readPngShrunk(const QByteArray &png, QSize target)
{
    PngInput input;
    input.data = reinterpret_cast<const uchar *>(png.constData());
    input.size = size_t(png.size());
    PngRead read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, leavePng, ignoreWarning);
    if (read.png)
        read.info = png_create_info_struct(read.png);
    // A failed read struct leaves info null too, so this one test covers both allocations.
    if (!read.info) {
        png_destroy_read_struct(&read.png, nullptr, nullptr);
        throw platform::PlatformError(QStringLiteral("Out of memory"));
    }
    png_set_read_fn(read.png, &input, readInput);
    // The caller has checked the picture's size; libpng's own limit would refuse some it accepts.
    png_set_user_limits(read.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

    bool ok = startRead(read);
    // Enlarging is refused: a 100x50 picture with a 100x60 target fails, and with no libpng
    // message it is reported as unsupported.
    if (ok && (read.width < png_uint_32(target.width()) || read.height < png_uint_32(target.height())))
        ok = false;
    if (ok) {
        const size_t rowBytes = size_t(read.width) * 4;
        // Just one of the two buffers gets memory: a single row, or the whole picture when there
        // are several passes.
        std::vector<uchar> row(read.passes == 1 ? rowBytes : 0);
        std::vector<uchar> pixels(read.passes == 1 ? 0 : rowBytes * read.height);
        PixelAreaScaler scaler(QSize(int(read.width), int(read.height)), target);
        ok = readRows(read, row.data(), pixels.data(), toScaler, &scaler);
        if (ok) {
            png_destroy_read_struct(&read.png, &read.info, nullptr);
            return scaler.result();
        }
    }
    png_destroy_read_struct(&read.png, &read.info, nullptr);
    throw platform::PlatformError(input.error[0] ? QString::fromUtf8(input.error) : QStringLiteral("Unsupported PNG"));
}

} // namespace pixel
