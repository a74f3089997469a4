/*
 * Checks how pictures enter and leave the pixel editor, as canvas-sized RGBA on import and as PNG
 * on export, and how the painter draws a snapshot into a box. The import tests build pictures in
 * memory, pass their bytes to the reader and inspect the raw result, four bytes per cell in the
 * order red, green, blue, alpha. The painter is compared with a plain reference that fills cells
 * one by one, and the export is then compared with the painter. Memory use is measured in a
 * separate probe program, whose standard output carries both the picture and its peak.
 */
#include "pixel/pixel_colors.h"
#include "pixel/pixel_image_io.h"
#include "pixel/pixel_painter.h"

#include "deep_pictures.h"
#include "failure_text.h"
#include "wait_for.h"
#include "printers.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pixel::PixelPainter;
using pixel::PixelSnapshot;
using test_support::failureText;

QByteArray encoded(const QImage &image, const char *format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A drawing with every cell in one of the palette's colours or background, chosen at random
// but the same in every run.
PixelSnapshot patterned(int width, int height)
{
    // The fixed seed makes each run draw the same cells. bounded() excludes its upper end, so the
    // values are -1 to 13.
    QRandomGenerator random(7);
    QList<int> cells(width * height);
    for (int &cell : cells)
        cell = int(random.bounded(-1, 14)); // 12 and 13 lie outside the palette
    // The snapshot is built directly because PixelSnapshot::fromJson refuses indexes beyond the
    // palette, and the painter has to show those as background.
    return PixelSnapshot(width, height, cells, {"#0b1020", "#ffffff", "#aef2ff", "#7b8cf6", "#a481ff", "#ff9aba",
                                                "#f1d98e", "#9ee2cf", "#263044", "#e85f9b", "#56bfe8", "#647086"},
                         "#102030");
}

// The painter's output into an image of the given size, with the box scaled by scale and moved
// by offset, inside clip (the whole image when empty).
QImage painted(const PixelPainter &painter, QSize size, qreal scale = 1, QPointF offset = {}, QRect clip = {})
{
    QImage image(size, QImage::Format_RGB32);
    // Black marks what the painter leaves untouched, so a gap shows up as a difference in the
    // comparison.
    image.fill(Qt::black);
    QPainter p(&image);
    if (!clip.isEmpty())
        p.setClipRect(clip);
    // The clip is set before the transform and so counts in image pixels. Translating before
    // scaling keeps the offset in image pixels too.
    p.translate(offset);
    p.scale(scale, scale);
    painter.paint(p, QSizeF(size));
    return image;
}

// Every cell filled as its own rectangle, without anti-aliasing.
QImage paintedPerCell(const PixelSnapshot &s, QSize size, qreal scale = 1, QPointF offset = {}, QRect clip = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    if (!clip.isEmpty())
        p.setClipRect(clip);
    p.translate(offset);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The background goes down first over the whole box; cells at -1 or beyond the palette are
    // then skipped and let it show.
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), pixel::pixelColor(s.backgroundColor()));
    // Cells may have a fractional size: a box 700 wide gives 700 / 192 = 3.65 pixels per column.
    // Without anti-aliasing each edge still falls on a whole pixel, so neighbours do not blend.
    const qreal cw = qreal(size.width()) / s.width();
    const qreal ch = qreal(size.height()) / s.height();
    for (int row = 0; row < s.height(); ++row)
        for (int column = 0; column < s.width(); ++column) {
            const int value = s.pixels()[row * s.width() + column];
            if (value >= 0 && value < s.palette().size())
                p.fillRect(QRectF(column * cw, row * ch, cw, ch), pixel::pixelColor(s.palette()[value]));
        }
    return image;
}

TEST(PixelImportTest, CropsTheMiddleOfTheCanvasAspect)
{
    struct Case
    {
        QSize picture;
        QSize decoded;
        QRectF crop;
        QRect pixelCrop;
    };
    // The longer side is brought down to 2048 and small pictures are not enlarged. For 4000 × 1000
    // that gives 2048 × 512; at the canvas aspect of 16:9 the crop is 512 × 16 / 9 = 910.2 wide
    // and starts at 568.9, so the pixel crop is 569 and 910. A 1 × 1 picture has a crop only
    // 0.5625 high, yet its pixel crop keeps one whole pixel.
    const Case cases[] = {
        {{4000, 1000}, {2048, 512}, {(2048 - 512 * 192 / 108.0) / 2, 0, 512 * 192 / 108.0, 512}, {569, 0, 910, 512}},
        {{100, 1000}, {100, 1000}, {0, (1000 - 56.25) / 2, 100, 56.25}, {0, 472, 100, 56}},
        {{5000, 4999}, {2048, 2048}, {0, (2048 - 1152) / 2.0, 2048, 1152}, {0, 448, 2048, 1152}},
        {{1, 1}, {1, 1}, {0, (1 - 108 / 192.0) / 2, 1, 108 / 192.0}, {0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        const pixel::ImportGeometry geometry = pixel::importGeometry(c.picture, 192, 108);
        EXPECT_EQ(geometry.decodeSize, c.decoded) << c.picture.width();
        EXPECT_NEAR(geometry.crop.x(), c.crop.x(), 1e-9);
        EXPECT_NEAR(geometry.crop.y(), c.crop.y(), 1e-9);
        EXPECT_NEAR(geometry.crop.width(), c.crop.width(), 1e-9);
        EXPECT_NEAR(geometry.crop.height(), c.crop.height(), 1e-9);
        EXPECT_EQ(geometry.pixelCrop, c.pixelCrop) << c.picture.width();
    }
}

TEST(PixelImportTest, WidePicturesKeepOnlyTheirMiddle)
{
    // Red beyond the middle 2000 columns: the crop (about 1778 of 4000 columns) never reaches it.
    QImage wide(4000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The temporary painter ends with this statement, so the picture is complete before it is
    // encoded. The crop runs from about column 1111 to 2889, which leaves some 111 green columns
    // on each side for the scaling to blend.
    QPainter(&wide).fillRect(1000, 0, 2000, 1000, QColor(0, 255, 0));
    const QByteArray rgba = pixel::pixelImageRgbaNow(encoded(wide), 192, 108);
    ASSERT_EQ(rgba.size(), 192 * 108 * 4);
    for (int i = 0; i < 192 * 108; ++i) {
        const auto *p = reinterpret_cast<const uchar *>(rgba.constData() + i * 4);
        ASSERT_EQ(p[0], 0) << "pixel " << i;
        ASSERT_EQ(p[1], 255) << "pixel " << i;
        ASSERT_EQ(p[3], 255) << "pixel " << i;
    }
}

TEST(PixelImportTest, GivesStraightAlpha)
{
    QImage translucent(64, 36, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 128));
    // This goes through the form that returns a future; the other import tests mostly call the
    // blocking one.
    const QByteArray rgba = test_support::waitFor(pixel::pixelImageRgba(encoded(translucent), 32, 18));
    ASSERT_EQ(rgba.size(), 32 * 18 * 4);
    // Cell (16, 9) lies in the middle of the 32 × 18 result. Premultiplied red at alpha 128 would
    // read 128 instead of 255.
    const auto *p = reinterpret_cast<const uchar *>(rgba.constData() + (9 * 32 + 16) * 4);
    EXPECT_EQ(p[0], 255) << "not premultiplied";
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 128);
}

// Quadrant colours that come through 16 → 8 bits and the scaling unchanged; one is translucent.
const pixel_test::Quadrants kQuadrants = {QRgba64::fromRgba64(0xffff, 0, 0, 0x8080), QRgba64::fromRgba64(0, 0xffff, 0, 0xffff),
                                          QRgba64::fromRgba64(0, 0, 0xffff, 0xffff),
                                          QRgba64::fromRgba64(0x2020, 0x4040, 0x6060, 0xffff)};
// The same colours at 8 bits: a channel such as 0x8080 is 0x80 × 257, so it comes down to 128 with
// no rounding.
const std::array<QRgb, 4> kCorners = {qRgba(255, 0, 0, 128), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255),
                                      qRgba(32, 64, 96, 255)};

// The corner pixels of canvas-sized straight RGBA, in the quadrants' order.
std::array<QRgb, 4> cornersOf(const QByteArray &rgba, int width, int height)
{
    // The row is widened to qsizetype before the multiplication, so the offset is computed in that
    // type.
    const auto at = [&](int x, int y) {
        const auto *p = reinterpret_cast<const uchar *>(rgba.constData() + (qsizetype(y) * width + x) * 4);
        return qRgba(p[0], p[1], p[2], p[3]);
    };
    // Corners lie farthest from the borders between quadrants, so scaling does not mix a
    // neighbour's colour into them.
    return {at(0, 0), at(width - 1, 0), at(0, height - 1), at(width - 1, height - 1)};
}

// Pictures with 16 bits per channel are shrunk while they are read (PNG, also interlaced) or
// after one decode (other formats), and never scaled at that depth, small ones included.
TEST(PixelImportTest, DeepPicturesComeOutAtEightBits)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"png", pixel_test::deepPng(3000, 2000, kQuadrants)},
        {"interlaced png", pixel_test::deepPng(3001, 1999, kQuadrants, true)},
        {"small png", pixel_test::deepPng(300, 200, kQuadrants)},
        {"tiff", pixel_test::deepTiff(3000, 2000, kQuadrants)},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        QBuffer source;
        source.setData(item.bytes);
        // Guards the fixture: if the reader saw fewer than 64 bits per pixel, the checks below
        // would pass without touching the deep path.
        ASSERT_EQ(QImage::toPixelFormat(QImageReader(&source).imageFormat()).bitsPerPixel(), 64) << "a deep picture";
        const QByteArray rgba = pixel::pixelImageRgbaNow(item.bytes, 32, 18);
        ASSERT_EQ(rgba.size(), 32 * 18 * 4);
        EXPECT_EQ(cornersOf(rgba, 32, 18), kCorners);
    }
    EXPECT_TRUE(failureText([] {
                    // Cutting 5000 bytes off the end leaves the header readable, so the failure
                    // has to come from decoding the pixels.
                    pixel::pixelImageRgbaNow(pixel_test::deepPng(3000, 2000, kQuadrants).chopped(5000), 32, 18);
                }).startsWith("PlatformError:"))
        << "a cut PNG fails as a picture that does not decode";
}

// The largest accepted pictures at 16 bits per channel, each imported in a process of its own
// whose peak memory is read at the end.
TEST(PixelImportTest, TheLargestDeepPicturesImportWithinOneGigabyte)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"deep.png", pixel_test::deepPng(10000, 10000, kQuadrants)},
        {"deep.tiff", pixel_test::deepTiff(10000, 10000, kQuadrants)},
    };
    QTemporaryDir dir;
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // A larger file would be refused for its length before any decoding.
        ASSERT_LE(item.bytes.size(), pixel::kImageMaxBytes);
        const QString path = dir.filePath(QString::fromLatin1(item.name));
        {
            // The inner scope closes the file, so its bytes are written out before the probe opens
            // it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(item.bytes), item.bytes.size());
        }
        QProcess probe;
        // Error output goes straight to the test's own, so warnings do not mix with the lines
        // parsed below.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(PIXEL_IMPORT_PROBE), {path, QStringLiteral("32"), QStringLiteral("18")});
        ASSERT_TRUE(probe.waitForFinished(90000));
        ASSERT_EQ(probe.exitCode(), 0);
        QByteArray rgba;
        // Stays -1 when the probe prints no peak, and the check for a positive value then fails.
        qint64 peakKiB = -1;
        // Each line is a prefix and a value: 5 characters are cut after "rgba ", 9 after "peak_kib
        // ". Any other text is reported as a failure.
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
            if (line.startsWith("rgba "))
                rgba = QByteArray::fromHex(line.mid(5));
            else if (line.startsWith("peak_kib "))
                peakKiB = line.mid(9).toLongLong();
            else if (!line.isEmpty())
                ADD_FAILURE() << line.toStdString();
        }
        ASSERT_EQ(rgba.size(), 32 * 18 * 4);
        EXPECT_EQ(cornersOf(rgba, 32, 18), kCorners);
        ASSERT_GT(peakKiB, 0);
        // The limit is a decimal gigabyte, about 953 MiB, compared in bytes.
        EXPECT_LE(peakKiB * 1024, 1'000'000'000) << "peak " << peakKiB / 1024 << " MiB";
    }
}

TEST(PixelImportTest, RefusesLargeOrUnreadableFiles)
{
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray exact = encoded(small);
    // Zero bytes after the end of the PNG bring the file to exactly 20 × 1024 × 1024 bytes without
    // changing the picture. The limit itself is accepted, and one byte more is not.
    exact.append(QByteArray(pixel::kImageMaxBytes - exact.size(), '\0'));
    ASSERT_EQ(exact.size(), 20'971'520);
    EXPECT_EQ(failureText([&] { pixel::pixelImageRgbaNow(exact, 32, 18); }), test_support::kNoFailure);
    exact.append('\0');
    EXPECT_EQ(failureText([&] { pixel::pixelImageRgbaNow(exact, 32, 18); }), "ApiFailure: 图片不能超过 20 MB");

    // Only the header is read: the pixels of a picture this large are never there.
    EXPECT_EQ(failureText([] { pixel::pixelImageRgbaNow("P6\n10001 10000\n255\n", 32, 18); }),
              "ApiFailure: 图片尺寸过大");
    // The first 14 characters are the type name with its colon. A platform failure here means that
    // the size check let the picture through and decoding then stopped for lack of pixels.
    EXPECT_EQ(failureText([] { pixel::pixelImageRgbaNow("P6\n10000 10000\n255\n", 32, 18); }).left(14),
              "PlatformError:") << "exactly 100,000,000 pixels passes the size check";
    // The future-returning form reports the failure through its future, and failureText reads it
    // from there.
    EXPECT_TRUE(failureText(pixel::pixelImageRgba("not a picture", 32, 18)).startsWith("PlatformError:"));
}

TEST(PixelExportTest, PngHasEightPixelsPerCellAndNoGrid)
{
    const PixelSnapshot s = patterned(32, 18);
    const QByteArray png = test_support::waitFor(pixel::pixelPng(s));
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    ASSERT_EQ(image.size(), QSize(256, 144));
    // Converted so that both images have the same format before they are compared; the painter's
    // copy is drawn without a grid.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), painted(PixelPainter(s, false), QSize(256, 144)));
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 256; ++x) {
            // Integer division maps a pixel to its cell: (9, 17) is column 1 of row 2, entry 2 ×
            // 32 + 1 = 65. Values 12 and 13 expect the background.
            const int value = s.pixels()[(y / 8) * 32 + x / 8];
            const QString colour = value >= 0 && value < 12 ? s.palette()[value] : s.backgroundColor();
            ASSERT_EQ(image.pixelColor(x, y).rgb(), pixel::pixelColor(colour).rgb()) << x << "," << y;
        }
}

TEST(PixelPainterTest, MatchesFillingEveryCell)
{
    const PixelSnapshot s = patterned(192, 108);
    // Whole factors (1, 6 and 12 pixels per cell) stand beside fractional ones such as 800 / 192 =
    // 4.17, where columns differ in width and a rounding error would show.
    const QSize sizes[] = {{192, 108}, {1152, 648}, {800, 450}, {700, 393}, {1280, 720}, {333, 211}, {2304, 1296}};
    for (const QSize size : sizes) {
        const QImage fast = painted(PixelPainter(s, false), size);
        const QImage reference = paintedPerCell(s, size);
        // Counting the differing pixels tells a single wrong edge from a picture that is wrong
        // throughout.
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += fast.pixel(x, y) != reference.pixel(x, y);
        EXPECT_EQ(differing, 0) << size.width() << " x " << size.height();
    }
    const PixelSnapshot small = patterned(32, 18);
    for (const QSize size : {QSize(100, 61), QSize(257, 145)})
        EXPECT_EQ(painted(PixelPainter(small, false), size), paintedPerCell(small, size)) << size.width();
    // Zoomed and panned as in the editor's view, partly outside the image and clipped.
    for (const qreal scale : {0.37, 1.0, 2.5, 5.125, 12.0})
        EXPECT_EQ(painted(PixelPainter(small, false), QSize(300, 200), scale, QPointF(-17.3, 8.6), QRect(5, 7, 250, 170)),
                  paintedPerCell(small, QSize(300, 200), scale, QPointF(-17.3, 8.6), QRect(5, 7, 250, 170)))
            << "scale " << scale;
}

TEST(PixelPainterTest, GridNeedsFourPixelCells)
{
    const PixelSnapshot blank(192, 108, QList<int>(192 * 108, -1), {"#000000", "#ffffff"}, "#ffffff");
    struct Case
    {
        QSize size;
        int vertical;
        int horizontal;
    };
    // The cell width decides: 700 / 192 = 3.65 gives no grid although the cells are 4.17 high,
    // while 768 / 192 = 4 gives one although they are only 2.78 high. Lines run between cells, so
    // 192 columns have 191.
    const Case cases[] = {{{800, 450}, 191, 107}, {{700, 450}, 0, 0}, {{768, 300}, 191, 107}};
    for (const Case &c : cases) {
        const QImage image = painted(PixelPainter(blank, true), c.size);
        const QRgb white = qRgb(255, 255, 255);
        // Lines cross every row and column; count them along the first row and column that lie
        // between lines.
        int vertical = 0;
        // A column counts only when rows 1 and 2 are both coloured, so a horizontal line lying on
        // one of those rows does not count as a vertical line in each column.
        for (int x = 0; x < c.size.width(); ++x)
            vertical += image.pixel(x, 1) != white && image.pixel(x, 2) != white;
        int horizontal = 0;
        for (int y = 0; y < c.size.height(); ++y)
            horizontal += image.pixel(1, y) != white && image.pixel(2, y) != white;
        EXPECT_EQ(vertical, c.vertical) << c.size.width() << " x " << c.size.height();
        EXPECT_EQ(horizontal, c.horizontal) << c.size.width() << " x " << c.size.height();
    }
}

TEST(PixelPainterTest, RepaintsForAnotherSnapshotOrGridOnly)
{
    const PixelSnapshot a = patterned(32, 18);
    const PixelSnapshot sameBody = a;
    // Equal content in a snapshot of its own still asks for a repaint, while a copy of the same
    // snapshot does not: the painter goes by isSame-like identity, not by comparing cells.
    const PixelSnapshot equalCopy(32, 18, a.pixels(), a.palette(), a.backgroundColor());
    EXPECT_FALSE(PixelPainter(sameBody, false).shouldRepaint(PixelPainter(a, false)));
    EXPECT_TRUE(PixelPainter(a, true).shouldRepaint(PixelPainter(a, false)));
    EXPECT_TRUE(PixelPainter(equalCopy, false).shouldRepaint(PixelPainter(a, false)));
}

} // namespace
