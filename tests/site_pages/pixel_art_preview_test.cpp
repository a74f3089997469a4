/*
 * Checks how pixel artwork is read from loosely typed JSON and when the preview decodes it again.
 * The data tests go through fromMap(), which never fails but replaces or drops what it cannot
 * read, and through rgba(), which turns palette indexes into bytes. The preview test follows the
 * picture over the event loop, using the generation number to tell a new decode from a skipped
 * one.
 */
#include "site_shell/frame/pixel_art_data.h"
#include "site_shell/frame/pixel_art_preview.h"

#include "printers.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>


namespace {

using core::Json;
using site_shell::PixelArtData;
using site_shell::PixelArtPreview;

TEST(PixelArtDataTest, EdgesFallBackAndAreBounded)
{
    struct Case
    {
        Json map;
        int width, height;
    };
    // A missing edge takes size, while an edge that is present but unreadable goes to the default:
    // with width "not a number" and size "20" the result is 96 by 20. Numbers written as text
    // count, zero and negative ones do not, and 4000 is cut to 512.
    const Case cases[] = {
        {Json::object(), 96, 54},
        {Json{{"size", 16}}, 16, 16},
        {Json{{"width", "32"}, {"height", 8}}, 32, 8},
        {Json{{"width", 0}, {"height", -5}}, 96, 54},
        {Json{{"width", 4000}, {"size", 3}}, 512, 3},
        {Json{{"width", 96.5}, {"height", "12px"}}, 96, 54},
        {Json{{"width", "not a number"}, {"size", "20"}}, 96, 20},
    };
    for (const Case &c : cases) {
        const PixelArtData data = PixelArtData::fromMap(c.map);
        EXPECT_EQ(data.width, c.width) << c.map.dump();
        EXPECT_EQ(data.height, c.height) << c.map.dump();
    }
}

TEST(PixelArtDataTest, ColoursFollowTheHexRule)
{
    struct Case
    {
        Json value;
        QColor colour;
    };
    // Three digits are doubled, so "#fff" is white, and the last pair of eight is the alpha. The
    // hash sign is optional. A bare number is read by its digits, 123 like "#123". Other lengths
    // and letters give the default background.
    const Case cases[] = {
        {Json("#fff"), QColor(255, 255, 255)},
        {Json("#11223344"), QColor(0x11, 0x22, 0x33, 0x44)},
        {Json("a0B1c2"), QColor(0xa0, 0xb1, 0xc2)},
        {Json("#1234"), QColor(0x0B, 0x10, 0x20)},
        {Json("#gggggg"), QColor(0x0B, 0x10, 0x20)},
        {Json(123), QColor(0x11, 0x22, 0x33)},
    };
    for (const Case &c : cases) {
        const PixelArtData data = PixelArtData::fromMap(Json{{"background_color", c.value}});
        EXPECT_EQ(data.background, c.colour) << c.value.dump();
    }
    // The camel-case key is read when the other is missing.
    EXPECT_EQ(PixelArtData::fromMap(Json{{"backgroundColor", "#000"}}).background, QColor(0, 0, 0));
}

TEST(PixelArtDataTest, PaletteAndPixelsAreReadLeniently)
{
    Json palette = Json::array();
    for (int i = 0; i < 300; ++i)
        palette.push_back(i == 1 ? Json("red") : Json("#010203"));
    const PixelArtData big = PixelArtData::fromMap(Json{{"palette", palette}});
    ASSERT_EQ(big.palette.size(), 256);
    // The unreadable entry turns transparent but keeps its place, so the indexes after it still
    // point at their own colours.
    EXPECT_EQ(big.palette[1].alpha(), 0);
    EXPECT_EQ(PixelArtData::fromMap(Json{{"palette", Json::array()}}).palette, PixelArtData::defaultPalette());

    // Two by two needs four pixels, so the fifth is dropped. The text becomes -1 and 2.7 becomes
    // 2, which lies past the two colours.
    const PixelArtData listed = PixelArtData::fromMap(
        Json{{"size", 2}, {"palette", {"#ff0000", "#00ff00"}}, {"pixels", {0, 1, "x", 2.7, 1}}});
    EXPECT_EQ(listed.pixels, (QList<int>{0, 1, -1, 2}));
    const QByteArray rgba = listed.rgba();
    ASSERT_EQ(rgba.size(), 2 * 2 * 4);
    // The length is given because these bytes include zeros, where a plain C string would end.
    EXPECT_EQ(rgba.mid(0, 4), QByteArray("\xff\x00\x00\xff", 4));
    EXPECT_EQ(rgba.mid(4, 4), QByteArray("\x00\xff\x00\xff", 4));
    // A text and an index past the palette show the background: transparent.
    EXPECT_EQ(rgba.mid(8, 8), QByteArray(8, '\0'));

    // Packed bytes are one higher than the index, so 0 means no colour: 0, 1, 2 become -1, 0, 1.
    const QString bytes = QString::fromLatin1(QByteArray("\x00\x01\x02", 3).toBase64());
    EXPECT_EQ(PixelArtData::fromMap(Json{{"pixels_base64", core::toUtf8(bytes)}}).pixels, (QList<int>{-1, 0, 1}));
    // A pixels list that is present wins even when it is empty.
    EXPECT_TRUE(PixelArtData::fromMap(Json{{"pixels", Json::array()}, {"pixels_base64", core::toUtf8(bytes)}}).pixels.isEmpty());
    EXPECT_TRUE(PixelArtData::fromMap(Json{{"pixels_base64", "*not base64*"}}).pixels.isEmpty());
    EXPECT_TRUE(PixelArtData::fromMap(Json{{"pixels_base64", std::string(350001, 'A')}}).pixels.isEmpty());
}

TEST(PixelArtPreviewTest, DecodesOnceAndAgainOnlyForRealChanges)
{
    // A decode that ends before its await resumes at once: the first picture may come before
    // the spy exists, and a later one before its wait begins, so waits count emissions.
    PixelArtPreview preview(Json::object());
    QSignalSpy images(&preview, &PixelArtPreview::imageChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.image().isNull(); }, 3000));
    EXPECT_EQ(preview.image().size(), QSize(96, 54));
    // Without pixels the picture is transparent; the background colour is kept apart from it.
    EXPECT_EQ(preview.image().pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(preview.background(), QColor(0x0B, 0x10, 0x20));

    const Json art = Json{{"size", 2}, {"palette", {"#ff0000", "#00ff00"}}, {"pixels", {0, 1, 1, 0}}};
    const qsizetype seen = images.size();
    preview.setArtwork(art);
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.size() > seen; }, 3000));
    EXPECT_EQ(preview.image().pixelColor(1, 0), QColor(0, 255, 0));
    const int generation = preview.generation();
    // Equal content, other members: no decode.
    Json same = art;
    same["title"] = "renamed";
    preview.setArtwork(same);
    EXPECT_EQ(preview.generation(), generation);
    Json recoloured = art;
    recoloured["palette"][1] = "#0000ff";
    preview.setArtwork(recoloured);
    // Read without waiting, since the generation rises in setArtwork() itself and not when the
    // decode ends.
    EXPECT_EQ(preview.generation(), generation + 1);
    // One emission belongs to the first artwork, so the recoloured picture is the second after the
    // mark.
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.size() > seen + 1; }, 3000));
    EXPECT_EQ(preview.image().pixelColor(1, 0), QColor(0, 0, 255));
}

} // namespace
