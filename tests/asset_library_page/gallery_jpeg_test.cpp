/*
 * Checks the JPEGs that galleryImage makes from picture bytes. One path builds or loads a source,
 * sends it through galleryImage, waits for the result and reads it back, either as header facts
 * through libjpeg or as pixels through QImage. The other calls galleryTargetSize directly with
 * sizes and no picture. Colours are compared within a tolerance because JPEG is lossy.
 */
#include "asset_library/page/gallery_jpeg.h"
#include "fixture_files.h"
#include "printers.h"
#include "wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace asset_library_page_test {
namespace {

// The defaults for progressive and sampledOneByOne are the values the test rejects, so a header
// that was not read cannot pass.
struct JpegFacts
{
    int width = 0;
    int height = 0;
    bool progressive = true;
    bool sampledOneByOne = false;
};

// Reads just the JPEG header, which already holds size, scan mode and sampling factors, so no
// pixels are decoded.
JpegFacts readBack(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    JpegFacts facts;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        facts.width = int(info.image_width);
        facts.height = int(info.image_height);
        facts.progressive = info.progressive_mode;
        // Starts from three components and is then narrowed by each one; a single factor of 2, as
        // in 4:2:0 luma, turns it false.
        facts.sampledOneByOne = info.num_components == 3;
        for (int c = 0; c < info.num_components; ++c)
            facts.sampledOneByOne = facts.sampledOneByOne && info.comp_info[c].h_samp_factor == 1
                && info.comp_info[c].v_samp_factor == 1;
    }
    jpeg_destroy_decompress(&info);
    return facts;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(GalleryJpeg, PicturesShrinkToTheBoxKeepingTheirProportions)
{
    struct Case
    {
        QSize source;
        QSize target;
    };
    // The expected sizes fit a box of 2200 by 1800. 4400x1800 is halved by its width, 1000x3600 by
    // its height, and 100x100 is not enlarged. 1x100000 would scale to a width of 0.018 and is
    // held at 1; 2201x3 gives a height of 2.9986, expected as 3.
    for (const Case &c : {Case{{4400, 1800}, {2200, 900}}, Case{{1000, 3600}, {500, 1800}}, Case{{100, 100}, {100, 100}},
                          Case{{1, 100000}, {1, 1800}}, Case{{2201, 3}, {2200, 3}}}) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height());
        EXPECT_EQ(asset_library::galleryTargetSize(c.source), c.target);
    }
    QImage big(4400, 1800, QImage::Format_RGB32);
    big.fill(QColor(30, 120, 200));
    const JpegFacts facts = readBack(test_support::waitFor(asset_library::galleryImage(png(big))));
    EXPECT_EQ(facts.width, 2200);
    EXPECT_EQ(facts.height, 900);
    EXPECT_FALSE(facts.progressive);
    EXPECT_TRUE(facts.sampledOneByOne);
}

TEST(GalleryJpeg, TheFirstFrameAndTheStoredColourOfTransparentPixels)
{
    const QByteArray gif = test_support::fixtureBytes(QStringLiteral("images/two_frames.gif"));
    QBuffer gifBuffer;
    gifBuffer.setData(gif);
    gifBuffer.open(QIODevice::ReadOnly);
    const QImage firstFrame = QImageReader(&gifBuffer).read();
    const QImage fromGif = QImage::fromData(test_support::waitFor(asset_library::galleryImage(gif)), "JPEG");
    ASSERT_FALSE(fromGif.isNull());
    EXPECT_EQ(fromGif.size(), firstFrame.size());
    const QColor expected = firstFrame.pixelColor(firstFrame.width() / 2, firstFrame.height() / 2);
    const QColor got = fromGif.pixelColor(fromGif.width() / 2, fromGif.height() / 2);
    EXPECT_NEAR(got.red(), expected.red(), 12);
    EXPECT_NEAR(got.green(), expected.green(), 12);
    EXPECT_NEAR(got.blue(), expected.blue(), 12);

    // Fully transparent, stored as orange: the JPEG shows the orange.
    QImage clear(64, 64, QImage::Format_RGBA8888);
    // RGBA8888 is not premultiplied, so the red, green and blue values survive an alpha of 0. A
    // premultiplied format would have turned them to black.
    clear.fill(QColor(240, 120, 20, 0));
    const QImage fromPng = QImage::fromData(test_support::waitFor(asset_library::galleryImage(png(clear))), "JPEG");
    ASSERT_EQ(fromPng.size(), QSize(64, 64));
    const QColor centre = fromPng.pixelColor(32, 32);
    EXPECT_NEAR(centre.red(), 240, 8);
    EXPECT_NEAR(centre.green(), 120, 8);
    EXPECT_NEAR(centre.blue(), 20, 8);

    // The failure reaches the caller as an exception out of the wait, not as empty bytes.
    EXPECT_THROW(test_support::waitFor(asset_library::galleryImage("not a picture")), core::ApiFailure);
}

} // namespace
} // namespace asset_library_page_test
