/*
 * Keeps a drawing in a shared read-only body, converts it to and from JSON and renders it to an
 * image with one pixel per cell. fromJson() checks size, then palette, then pixels, because the
 * pixel count depends on the size and the index range on the palette; the first failure throws
 * before a snapshot exists. The constructor checks nothing, so cellImage() tolerates missing cells
 * and indices outside the palette.
 */
#include "pixel/pixel_snapshot.h"

#include "core/failures.h"
#include "pixel/pixel_colors.h"

#include <QRegularExpression>

namespace pixel {

namespace {

// The text form of a size value as an integer, or fallback.
int sizeValue(const core::Json &object, const char *key, int fallback)
{
    // A null member falls back to "size", which can serve both axes. A value that is present but
    // not an integer goes straight to the fallback.
    core::Json value = core::jsonMember(object, key);
    if (value.is_null())
        value = core::jsonMember(object, "size");
    bool ok = false;
    const int number = core::jsonScalarText(value).toInt(&ok);
    return ok ? number : fallback;
}

} // namespace

bool isCanvasSize(int width, int height)
{
    // Width and height must match as a pair: 64 by 36 passes, but 64 by 54 does not, although both
    // numbers occur in the list.
    return std::find(kCanvasSizes.begin(), kCanvasSizes.end(), CanvasSize{width, height}) != kCanvasSizes.end();
}

const QStringList &defaultPalette()
{
    static const QStringList palette = {"#0b1020", "#ffffff", "#aef2ff", "#7b8cf6", "#a481ff", "#ff9aba",
                                        "#f1d98e", "#9ee2cf", "#263044", "#e85f9b", "#56bfe8", "#647086"};
    return palette;
}

PixelSnapshot::PixelSnapshot(int width, int height, QList<int> pixels, QStringList palette, QString background)
{
    // The body is filled while still writable and then stored as a pointer to const; after that
    // only its mutable image fields can change.
    auto data = std::make_shared<Data>();
    data->width = width;
    data->height = height;
    data->pixels = std::move(pixels);
    data->palette = std::move(palette);
    data->background = std::move(background);
    d = std::move(data);
}

core::Json PixelSnapshot::toJson() const
{
    core::Json pixels = core::Json::array();
    // Reserving avoids repeated growth; the largest canvas has 192 * 108 = 20736 cells.
    pixels.get_ref<core::Json::array_t &>().reserve(size_t(d->pixels.size()));
    for (int value : d->pixels)
        pixels.push_back(value);
    core::Json palette = core::Json::array();
    for (const QString &colour : d->palette)
        palette.push_back(core::toUtf8(colour));
    return core::Json{{"width", d->width},
                      {"height", d->height},
                      {"pixels", std::move(pixels)},
                      {"palette", std::move(palette)},
                      {"background_color", core::toUtf8(d->background)}};
}

PixelSnapshot PixelSnapshot::fromJson(const core::Json &object)
{
    const int width = sizeValue(object, "width", kDefaultSize.width);
    const int height = sizeValue(object, "height", kDefaultSize.height);
    // Defaults apply to each axis separately, so the combined pair is checked here. Width 64 with
    // no height becomes 64 by 108 and is refused.
    if (!isCanvasSize(width, height))
        throw core::ApiFailure(QStringLiteral("画布尺寸不兼容"));

    const core::Json &paletteValue = core::jsonMember(object, "palette");
    if (!paletteValue.is_array() || paletteValue.size() <= 1 || paletteValue.size() > size_t(kMaxPalette))
        throw core::ApiFailure(QStringLiteral("调色板格式不正确"));
    QStringList palette;
    for (const core::Json &entry : paletteValue) {
        const QString text = core::jsonScalarText(entry);
        if (!isColorInput(text))
            throw core::ApiFailure(QStringLiteral("调色板格式不正确"));
        palette.append(text);
    }

    const core::Json &pixelsValue = core::jsonMember(object, "pixels");
    const qsizetype cells = qsizetype(width) * height;
    if (!pixelsValue.is_array() || pixelsValue.size() != size_t(cells))
        throw core::ApiFailure(QStringLiteral("像素数据格式不正确"));
    QList<int> pixels;
    pixels.reserve(cells);
    for (const core::Json &entry : pixelsValue) {
        // The type test comes first so that text or fractions are never read as integers. The
        // range is tested in 64 bits before narrowing to int: with 12 colours, -1 to 11 pass,
        // while 4294967296 is refused instead of wrapping to 0.
        if (!entry.is_number_integer() || entry.get<qint64>() < -1 || entry.get<qint64>() >= palette.size())
            throw core::ApiFailure(QStringLiteral("像素数据格式不正确"));
        pixels.append(entry.get<int>());
    }

    // Colours are rewritten in place, so order and count stay the same and the indices checked
    // above still fit.
    for (QString &colour : palette)
        colour = pixelHex(colour);
    core::Json background = core::jsonMember(object, "background_color");
    if (background.is_null())
        background = core::jsonMember(object, "backgroundColor");
    return PixelSnapshot(width, height, std::move(pixels), std::move(palette),
                         pixelHex(background, QString::fromLatin1(kWhite)));
}

const QImage &PixelSnapshot::cellImage() const
{
    // Copies share the flag as well as the image, so concurrent first callers wait for one build
    // and later calls return the stored image.
    std::call_once(d->imageOnce, [data = d.get()] {
        QImage image(data->width, data->height, QImage::Format_RGB32);
        QList<QRgb> colours;
        colours.reserve(data->palette.size());
        for (const QString &colour : data->palette)
            colours.append(pixelColor(colour).rgb());
        const QRgb background = pixelColor(data->background).rgb();
        const qsizetype cells = data->pixels.size();
        qsizetype index = 0;
        for (int y = 0; y < data->height; ++y) {
            // Each row is addressed through scanLine() rather than by offset from the first; RGB32
            // pixels have the size of a QRgb. The cell index runs on across rows, so x 3 in row 2
            // of a 64-wide drawing is cell 131.
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < data->width; ++x, ++index) {
                const int value = index < cells ? data->pixels[index] : -1;
                line[x] = value >= 0 && value < colours.size() ? colours[value] : background;
            }
        }
        data->image = std::move(image);
    });
    return d->image;
}

} // namespace pixel
