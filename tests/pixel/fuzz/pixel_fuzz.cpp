// libFuzzer target: the pixel workshop's drafts and the pictures users import into it. The first
// byte picks the reader: "d" a stored draft (its JSON text), any of "ijklmno" a picture file for
// one of the seven canvas sizes. A read drawing must write and read back the same and export at
// its size; a read picture must fill the canvas exactly. The failures the readers document are
// expected; any other exception, a crash, a sanitizer report or a broken promise is a finding.

#include "core/failures.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "pixel/pixel_image_io.h"
#include "pixel/pixel_snapshot.h"
#include "failure.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

namespace {

using core::Json;
using fuzz_support::fail;

constexpr std::string_view kReaders = "dijklmno";

void readDrawing(const Json &object)
{
    std::optional<pixel::PixelSnapshot> snapshot;
    try {
        snapshot = pixel::PixelSnapshot::fromJson(object);
    } catch (const core::ApiFailure &) {
        return;
    }
    if (!pixel::isCanvasSize(snapshot->width(), snapshot->height())
        || snapshot->pixels().size() != qsizetype(snapshot->width()) * snapshot->height())
        fail("a drawing of a size that is none of the canvas sizes");
    const std::string written = core::jsonDump(snapshot->toJson());
    const pixel::PixelSnapshot reread = pixel::PixelSnapshot::fromJson(core::parseJson(written, QStringLiteral("draft")));
    if (core::jsonDump(reread.toJson()) != written)
        fail("a drawing reads back differently");
    if (snapshot->cellImage().size() != QSize(snapshot->width(), snapshot->height()))
        fail("the cell image is not one pixel per cell");
    QImage exported;
    if (!exported.loadFromData(pixel::pixelPngNow(*snapshot), "PNG")
        || exported.size() != QSize(snapshot->width(), snapshot->height()) * pixel::kPngCellPixels)
        fail("the exported picture is not eight pixels per cell");
}

void readDraft(const QByteArray &text)
{
    Json draft;
    try {
        draft = core::parseJson(text, QStringLiteral("draft"));
    } catch (const core::FormatError &) {
        return;
    }
    // A draft keeps its drawing under "snapshot"; an artwork of the site is the drawing itself.
    readDrawing(core::jsonMember(draft, "snapshot"));
    readDrawing(draft);
}

void readPicture(const QByteArray &bytes, pixel::CanvasSize canvas)
{
    try {
        const QByteArray rgba = pixel::pixelImageRgbaNow(bytes, canvas.width, canvas.height);
        if (rgba.size() != qsizetype(canvas.width) * canvas.height * 4)
            fail("an imported picture that does not fill the canvas");
    } catch (const platform::Failure &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The export paints into images; the offscreen platform is enough for that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*argc, *argv);
    fuzz_support::quietDebugLines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t reader = fuzz_support::pickReader(data[0], kReaders);
    if (reader == 0)
        readDraft(fuzz_support::body(data, size));
    else
        readPicture(fuzz_support::body(data, size), pixel::kCanvasSizes[reader - 1]);
    return 0;
}
