/*
 * Drives a drawing document through strokes, fills, picks, imports, resizes and history steps,
 * then checks the cells, palette and selection that result. Pixels are a row-major list of palette
 * indexes in which -1 lets the background show; small helpers turn that list into (x, y) pairs so
 * that expectations can be written by hand. Snapshots tie the tests together: the document hands
 * them out, keeps them on its undo and redo stacks and takes them in load, and they travel to and
 * from JSON. Refusals are compared as one text made of the failure type and its message.
 */
#include "pixel/pixel_colors.h"
#include "pixel/pixel_document.h"

#include "failure_text.h"
#include "printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace {

using core::Json;
using pixel::PixelDocument;
using pixel::PixelSnapshot;
using pixel::PixelTool;
using test_support::failureText;

// The painted cells as (x, y) pairs.
std::set<std::pair<int, int>> painted(const PixelDocument &document)
{
    // The set sorts by x before y, so its last element has the greatest column; the smoothing test
    // reads that through rbegin().
    std::set<std::pair<int, int>> cells;
    // At width 192, index 193 becomes (193 % 192, 193 / 192) = (1, 1). Index 0 is a real palette
    // colour, so a painted cell is one that is >= 0, not one that is non-zero.
    for (int i = 0; i < document.pixels().size(); ++i)
        if (document.pixels()[i] >= 0)
            cells.insert({i % document.width(), i / document.width()});
    return cells;
}

int cell(const PixelDocument &document, int x, int y)
{
    // Reverses the split in painted(): (1, 1) at width 192 reads entry 193. x and y must lie on
    // the canvas.
    return document.pixels()[y * document.width() + x];
}

void dot(PixelDocument &document, qreal x, qreal y)
{
    // A mouse stroke ignores the pressure, so with the default brush size of 1 a dot paints
    // exactly one cell. Ending the stroke makes it one undo step.
    document.beginStroke(false, x, y, 0.5);
    document.endStroke();
}

Json drawingJson(int width, int height, Json palette = Json::array({"#000000", "#ffffff"}))
{
    // Every cell is -1, which needs no palette entry, so tests can swap the palette without making
    // the pixels invalid. The pixel count follows the size, so a refused size is not refused for a
    // wrong count.
    return Json{{"width", width},
                {"height", height},
                {"pixels", Json(std::vector<int>(size_t(width * height), -1))},
                {"palette", std::move(palette)},
                {"background_color", "#123456"}};
}

TEST(PixelColorsTest, HexNormalisesOrFallsBack)
{
    // Surrounding spaces go and letters are lowered; a missing #, three digits, seven digits or no
    // text give the fallback #0b1020.
    const std::pair<QString, QString> cases[] = {
        {" #A1B2C3 ", "#a1b2c3"}, {"#a1b2c3", "#a1b2c3"}, {"a1b2c3", "#0b1020"},
        {"#abc", "#0b1020"},      {"#a1b2c3d", "#0b1020"}, {"", "#0b1020"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(pixel::pixelHex(input), expected) << input.toStdString();
    // A caller can pass its own fallback. A colour name is not looked up, it counts as malformed.
    EXPECT_EQ(pixel::pixelHex(QStringLiteral("red"), QStringLiteral("#ffffff")), "#ffffff");
    EXPECT_EQ(pixel::pixelColor(QStringLiteral("#7b8cf6")), QColor(0x7b, 0x8c, 0xf6));
}

TEST(PixelDocumentTest, StartsWithTheDefaults)
{
    PixelDocument document;
    EXPECT_EQ(document.width(), 192);
    EXPECT_EQ(document.height(), 108);
    EXPECT_EQ(document.pixels().size(), 20736);
    EXPECT_EQ(document.paintedCount(), 0);
    EXPECT_EQ(document.background(), "#ffffff");
    EXPECT_EQ(document.palette(), pixel::defaultPalette());
    EXPECT_EQ(document.palette().size(), 12);
    // dot() paints with this index until a test chooses another colour; the history test relies on
    // it.
    EXPECT_EQ(document.colorIndex(), 3);
    EXPECT_EQ(document.tool(), PixelTool::Brush);
    EXPECT_EQ(document.brushSize(), 1);
    EXPECT_TRUE(document.pressure());
    EXPECT_TRUE(document.smoothing());
    EXPECT_FALSE(document.canUndo());
    EXPECT_FALSE(document.canRedo());
}

TEST(PixelDocumentTest, HistoryKeepsFiftyStepsAndANewChangeDropsRedo)
{
    PixelDocument document;
    // 51 changes are one more than the history holds. A step keeps the drawing as it was before
    // its change, so the state that is lost is the empty canvas.
    for (int i = 0; i < 51; ++i)
        dot(document, i, 0);
    EXPECT_EQ(document.undoStack().size(), 50);
    while (document.canUndo())
        document.undo();
    // The first dot is the change that fell off the history.
    EXPECT_EQ(painted(document), (std::set<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(document.redoStack().size(), 50);

    // The first redo brings back the second dot, at column 1, and takes one entry off the stack.
    // The new dot further down must then drop the other 49.
    document.redo();
    EXPECT_EQ(document.redoStack().size(), 49) << "redo keeps the rest of the redo stack";
    EXPECT_EQ(cell(document, 1, 0), 3);
    dot(document, 100, 100);
    EXPECT_FALSE(document.canRedo());
}

TEST(PixelDocumentTest, BrushStampsClipToTheCanvas)
{
    struct Case
    {
        int size;
        bool stylus;
        qreal pressure;
        int x, y;
        std::set<std::pair<int, int>> cells;
    };
    // An odd size centres on the cell: size 3 at 5 covers 4 to 6. Size 2 has no centre and grows
    // right and down, so at 0 it covers 0 and 1. Size 3 at 0 would cover -1 to 1; losing row and
    // column -1 leaves the same four cells.
    const Case cases[] = {
        {2, false, 0.5, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {3, false, 0.5, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {3, false, 0.5, 5, 5, {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}},
    };
    for (const Case &c : cases) {
        PixelDocument document;
        document.configureBrush(std::nullopt, c.size);
        // The stamp appears as soon as the stroke begins, so the cells can be read without ending
        // it.
        document.beginStroke(c.stylus, c.x + 0.5, c.y + 0.5, c.pressure);
        EXPECT_EQ(painted(document), c.cells) << "size " << c.size << " at " << c.x;
    }
}

TEST(PixelDocumentTest, StylusPressureWidensTheStamp)
{
    struct Case
    {
        bool stylus;
        bool pressureOn;
        qreal pressure;
        int brush;
        int side;
    };
    // Pressure widens size 1 to 2 at 0.62 and to 3 at 0.96, but not yet at 0.6. The side stops at
    // 8, which is why 7 and 8 agree at full pressure. A mouse, or pressure switched off, keeps the
    // plain size, and a pressure of -3 does not shrink it.
    const Case cases[] = {
        {true, true, 1.0, 7, 8},   {true, true, 1.0, 8, 8},  {true, true, 0.6, 1, 1},
        {true, true, 0.62, 1, 2},  {true, true, 0.9, 1, 2},  {true, true, 0.96, 1, 3},
        {true, false, 1.0, 1, 1},  {false, true, 1.0, 7, 7}, {true, true, -3, 2, 2},
    };
    for (const Case &c : cases) {
        PixelDocument document;
        document.configureBrush(c.pressureOn, c.brush);
        // Cell (50, 50) is far enough from the edges that even a side of 8 is not clipped, so the
        // painted count is the square of the side.
        document.beginStroke(c.stylus, 50.5, 50.5, c.pressure);
        EXPECT_EQ(document.paintedCount(), c.side * c.side)
            << "stylus " << c.stylus << " pressure " << c.pressure << " brush " << c.brush;
    }
}

TEST(PixelDocumentTest, StrokesFollowTheLineAndSmoothOnlyStylus)
{
    PixelDocument mouse;
    mouse.beginStroke(false, 0.5, 0.5, 1);
    // From (0, 0) to (5, 2) the row rises 0.4 per column: 0, 0.4, 0.8, 1.2, 1.6 and 2 round to
    // rows 0, 0, 1, 1, 2 and 2.
    mouse.continueStroke(false, 5.5, 2.5, 1);
    EXPECT_EQ(painted(mouse), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));

    PixelDocument pen;
    // Full pressure would widen the stamp and move the last painted column, so it is switched off
    // here.
    pen.configureBrush(false);
    pen.beginStroke(true, 0.5, 0.5, 1);
    pen.continueStroke(true, 10.5, 0.5, 1);
    // 0.5 + 10 × 0.62 = 6.7: the line ends at column 6, and the next segment starts from there.
    EXPECT_EQ(painted(pen).rbegin()->first, 6);
    // The second move covers 0.62 of what is left: 6.7 + 3.8 × 0.62 = 9.056, which is column 9.
    pen.continueStroke(true, 10.5, 0.5, 1);
    EXPECT_EQ(painted(pen).rbegin()->first, 9);

    PixelDocument unsmoothed;
    // The nullopt keeps the brush at size 1; without smoothing the line reaches its end at once
    // and paints columns 0 to 10.
    unsmoothed.configureBrush(false, std::nullopt, false);
    unsmoothed.beginStroke(true, 0.5, 0.5, 1);
    unsmoothed.continueStroke(true, 10.5, 0.5, 1);
    EXPECT_EQ(unsmoothed.paintedCount(), 11);

    PixelDocument outside;
    outside.beginStroke(false, 1.5, 1.5, 1);
    // The part of the line on the canvas is painted although its end is outside. Column -1 of row
    // 1 would be index 191, the end of row 0, so cells outside must be dropped before they are
    // turned into an index.
    outside.continueStroke(false, -4, 1.5, 1);
    EXPECT_EQ(painted(outside), (std::set<std::pair<int, int>>{{0, 1}, {1, 1}}));
}

TEST(PixelDocumentTest, FillConnectsThroughEdgesOnly)
{
    PixelDocument document;
    document.resize(32, 18);
    // A diagonal wall: the cell (0, 0) touches the rest only at corners.
    document.beginStroke(false, 1.5, 0.5, 0);
    document.continueStroke(false, 0.5, 1.5, 0);
    document.endStroke();
    EXPECT_EQ(painted(document), (std::set<std::pair<int, int>>{{1, 0}, {0, 1}}));
    document.chooseColor(9);
    document.chooseTool(PixelTool::Fill);
    document.beginStroke(false, 0.5, 0.5, 0);
    document.endStroke();
    EXPECT_EQ(cell(document, 0, 0), 9);
    // Two wall cells and one filled cell. Had the fill passed the corner to (1, 1), all 576 cells
    // would be painted.
    EXPECT_EQ(document.paintedCount(), 3);

    const int steps = int(document.undoStack().size());
    const int revision = document.revision();
    document.beginStroke(false, 0.5, 0.5, 0);
    document.endStroke();
    EXPECT_EQ(document.undoStack().size(), steps + 1) << "a fill that changes nothing is still a step";
    EXPECT_GT(document.revision(), revision);
    EXPECT_EQ(document.paintedCount(), 3);
}

TEST(PixelDocumentTest, PickerSamplesAndReturnsToTheLastPaintTool)
{
    PixelDocument document;
    document.chooseColor(9);
    dot(document, 4, 4);
    document.chooseColor(1);
    // The eraser comes between so that the tool to return to is not the default brush.
    document.chooseTool(PixelTool::Eraser);
    document.chooseTool(PixelTool::Picker);
    document.beginStroke(false, 4.5, 4.5, 0);
    EXPECT_EQ(document.colorIndex(), 9);
    // The colour is taken on press, but the tool changes back only when the stroke ends.
    EXPECT_EQ(document.tool(), PixelTool::Picker);
    document.endStroke();
    EXPECT_EQ(document.tool(), PixelTool::Eraser);

    // A background pick adds the background colour and selects it; a second one finds it.
    document.chooseTool(PixelTool::Picker);
    // Cell (50, 50) is unpainted, so it shows this background, which the palette does not hold
    // yet; it is appended as entry 12.
    document.setBackground(QStringLiteral("#112233"));
    document.beginStroke(false, 50, 50, 0);
    document.endStroke();
    EXPECT_EQ(document.palette().size(), 13);
    EXPECT_EQ(document.palette().last(), "#112233");
    EXPECT_EQ(document.colorIndex(), 12);
    EXPECT_EQ(document.tool(), PixelTool::Eraser);

    // Dragging keeps sampling.
    document.sample(4.5, 4.5);
    document.continueStroke(false, 60, 60, 0);
    EXPECT_EQ(document.colorIndex(), 12);
    document.endStroke();
}

TEST(PixelDocumentTest, BackgroundPickWithAFullPaletteSelectsNothing)
{
    PixelDocument document;
    // The loop fills entries 12 to 63 with #00000c to #00003f, so the palette is full and still
    // lacks the background colour.
    document.setBackground(QStringLiteral("#123123"));
    for (int i = document.palette().size(); i < 64; ++i)
        document.addColor(QStringLiteral("#0000%1").arg(i, 2, 16, QLatin1Char('0')));
    document.chooseColor(5);
    // There is no room to add the colour and no entry to select, so the earlier choice of 5 stays.
    // Unlike addColor, a pick does this without a failure.
    document.sample(1, 1);
    EXPECT_EQ(document.palette().size(), 64);
    EXPECT_EQ(document.colorIndex(), 5);
    EXPECT_EQ(failureText([&] { document.addColor(QStringLiteral("#fedcba")); }), "ApiFailure: 64 色调色板已满");
    // The text is normalised and looked up before the limit matters, so it finds #7b8cf6 at entry
    // 3.
    EXPECT_EQ(document.addColor(QStringLiteral(" #7B8CF6 ")), 3) << "a colour the full palette has is selected";
    EXPECT_EQ(document.colorIndex(), 3);
}

TEST(PixelDocumentTest, CancelStrokeLeavesNoTrace)
{
    PixelDocument document;
    dot(document, 1, 1);
    dot(document, 2, 2);
    // One undo leaves an entry on each stack, so the test can see both of them restored.
    document.undo();
    const PixelSnapshot before = document.snapshot();
    const QList<PixelSnapshot> undo = document.undoStack();
    const QList<PixelSnapshot> redo = document.redoStack();
    QSignalSpy changes(&document, &PixelDocument::changed);

    // A new change drops the redo tail, so cancelling has to bring that back as well as the pixels
    // and the undo stack.
    document.beginStroke(false, 10.5, 10.5, 1);
    for (int i = 0; i < 40; ++i)
        document.continueStroke(false, 10.5 + i, 10.5 + i / 2.0, 1);
    document.cancelStroke();

    EXPECT_EQ(document.pixels(), before.pixels());
    ASSERT_EQ(document.undoStack().size(), undo.size());
    ASSERT_EQ(document.redoStack().size(), redo.size());
    for (int i = 0; i < undo.size(); ++i)
        EXPECT_TRUE(document.undoStack()[i].isSame(undo[i]));
    EXPECT_TRUE(document.redoStack().first().isSame(redo.first())) << "the redo tail comes back";
    EXPECT_FALSE(document.isDrawing());
    EXPECT_GT(changes.count(), 0);
}

TEST(PixelDocumentTest, ResizeKeepsNearestCellsAndIgnoresOtherSizes)
{
    PixelDocument document;
    for (int x = 0; x < 8; ++x)
        dot(document, x, x);
    const int steps = int(document.undoStack().size());
    // 100 × 100 is none of the canvas sizes: the call changes nothing, adds no step and raises no
    // failure.
    document.resize(100, 100);
    EXPECT_EQ(document.width(), 192);
    EXPECT_EQ(document.undoStack().size(), steps);

    document.resize(48, 27);
    EXPECT_EQ(document.width(), 48);
    EXPECT_EQ(document.pixels().size(), 48 * 27);
    // Every fourth column and row from the first: (0, 0) and (4, 4) of the diagonal survive.
    EXPECT_EQ(painted(document), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}}));
    // A step holds the whole drawing with its size, so the six cells lost by shrinking come back.
    document.undo();
    EXPECT_EQ(document.width(), 192);
    EXPECT_EQ(document.paintedCount(), 8);
}

TEST(PixelDocumentTest, ImportQuantisesAgainstTheBackground)
{
    const auto image = [](int count, std::array<uchar, 4> rgba) {
        // The length 4 is passed because a colour may contain zero bytes; without it {255, 0, 0,
        // 255} would end after its first byte.
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes.append(reinterpret_cast<const char *>(rgba.data()), 4);
        return bytes;
    };
    const int cells = 192 * 108;
    {
        PixelDocument document;
        document.setBackground(QStringLiteral("#00ff00"));
        // Channels are rounded to steps of 32 and held at 255: 255 / 32 = 7.97 gives 8 × 32 = 256,
        // which becomes ff.
        document.importRgba(image(cells, {255, 0, 0, 255}));
        ASSERT_EQ(document.palette().size(), 13);
        EXPECT_EQ(document.palette().mid(0, 12), pixel::defaultPalette());
        EXPECT_EQ(document.palette()[12], "#ff0000");
        EXPECT_EQ(document.colorIndex(), 12);
        EXPECT_EQ(document.paintedCount(), cells);
        EXPECT_EQ(cell(document, 191, 107), 12);
    }
    {
        PixelDocument document;
        // 16 / 32 = 0.5 rounds up to one step, 0x20, while 15 / 32 = 0.47 rounds down to 0.
        document.importRgba(image(cells, {16, 15, 255, 255}));
        EXPECT_EQ(document.palette().last(), "#2000ff");
    }
    {
        // Half-transparent black over white: 127.5 rounds to 128 (4 × 32).
        PixelDocument document;
        document.importRgba(image(cells, {0, 0, 0, 127}));
        EXPECT_EQ(document.palette().last(), "#808080");
    }
    {
        PixelDocument document;
        document.chooseColor(7);
        // Alpha 23 is too faint to paint, so every cell stays background and the selection goes
        // from 7 back to 3. The import is still a step that can be undone.
        document.importRgba(image(cells, {255, 0, 0, 23}));
        EXPECT_EQ(document.paintedCount(), 0);
        EXPECT_EQ(document.colorIndex(), 3);
        EXPECT_TRUE(document.canUndo());
    }
    {
        PixelDocument document;
        const int revision = document.revision();
        // The picture is one cell short. The length is checked before anything changes, so the
        // revision and the history stay as they were.
        EXPECT_EQ(failureText([&] { document.importRgba(image(cells - 1, {0, 0, 0, 255})); }),
                  "ApiFailure: 图片转换尺寸不正确");
        EXPECT_EQ(document.revision(), revision);
        EXPECT_FALSE(document.canUndo());
    }
}

TEST(PixelDocumentTest, ImportKeepsTheThirtyTwoCommonestColours)
{
    PixelDocument document;
    // An import must match the current canvas, so this makes the picture 48 × 27 = 1296 cells.
    document.resize(48, 27);
    QByteArray bytes;
    // 40 colours that survive quantising (red in 8 steps × green in 5), each one less common
    // than the one before; the rest of the picture is transparent.
    int index = 0;
    // Colour number index fills 40 - index cells, from 40 down to 1. No two counts are equal, so
    // the ranking has no ties.
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 5; ++g, ++index)
            for (int n = 0; n < 40 - index; ++n)
                bytes.append(char(r * 32)).append(char(g * 32)).append(char(96)).append(char(255));
    // The colours take 820 × 4 = 3280 of 5184 bytes; the 1904 zero bytes left are 476 cells with
    // alpha 0.
    bytes.append(QByteArray(48 * 27 * 4 - bytes.size(), 0));
    document.importRgba(bytes);
    ASSERT_EQ(document.palette().size(), 44);
    EXPECT_EQ(document.palette()[12], "#000060");
    // Entry 43 is colour 31 counted from 0: red step 31 / 5 = 6 gives c0 and green step 31 % 5 = 1
    // gives 20.
    EXPECT_EQ(document.palette()[43], "#c02060") << "the 32nd commonest";
    EXPECT_FALSE(document.palette().contains("#c04060")) << "the 33rd commonest";
    EXPECT_EQ(document.colorIndex(), 12);
    // 40 + 39 + … + 1 = 820. This includes the 36 cells of the eight colours that were left out:
    // they are painted with another palette entry, not turned into background.
    EXPECT_EQ(document.paintedCount(), 820);
}

TEST(PixelDocumentTest, NearestPalettePrefersTheFirstOfEqualDistances)
{
    const QStringList palette = {"#000000", "#200000", "#000020"};
    // #100000 is 16 away from both #000000 and #200000, so the lower index wins.
    EXPECT_EQ(PixelDocument::nearestPalette(QStringLiteral("#100000"), palette), 0);
    EXPECT_EQ(PixelDocument::nearestPalette(QStringLiteral("#1f0000"), palette), 1);
    // An empty palette also gives 0, so a caller must know that an entry exists before using the
    // result as an index.
    EXPECT_EQ(PixelDocument::nearestPalette(QStringLiteral("#000000"), {}), 0);
}

TEST(PixelSnapshotTest, ReadsDrawingsOrSaysWhatIsWrong)
{
    struct Case
    {
        const char *name;
        Json object;
        QString failure;
    };
    Json textWidth = drawingJson(64, 36);
    textWidth["width"] = "64";
    // 32 × 18 with this pixel count is readable; the drawing fails only because "size" does not
    // stand in for the missing width and height.
    Json sizeOnly = drawingJson(32, 18);
    sizeOnly.erase("width");
    sizeOnly.erase("height");
    sizeOnly["size"] = 32;
    Json sizeForMissing = drawingJson(32, 32);
    sizeForMissing.erase("height");
    Json oneColour = drawingJson(32, 18, Json::array({"#000000"}));
    Json badColour = drawingJson(32, 18, Json::array({"#000000", "000000"}));
    Json tooMany = drawingJson(32, 18, Json(std::vector<std::string>(65, "#000000")));
    // Two colours allow -1, 0 and 1, so 2 is the first index that is too large.
    Json indexTooLarge = drawingJson(32, 18);
    indexTooLarge["pixels"][5] = 2;
    // 1.0 equals a valid index in value and is refused for being a real number.
    Json realPixel = drawingJson(32, 18);
    realPixel["pixels"][5] = 1.0;
    Json belowBackground = drawingJson(32, 18);
    belowBackground["pixels"][0] = -2;
    Json shortPixels = drawingJson(32, 18);
    shortPixels["pixels"].erase(0);
    const Case cases[] = {
        {"text width", textWidth, {}},
        {"size alone", sizeOnly, "ApiFailure: 画布尺寸不兼容"},
        {"size for a missing height", sizeForMissing, "ApiFailure: 画布尺寸不兼容"},
        {"unknown size", drawingJson(100, 100), "ApiFailure: 画布尺寸不兼容"},
        {"one colour", oneColour, "ApiFailure: 调色板格式不正确"},
        {"colour without #", badColour, "ApiFailure: 调色板格式不正确"},
        {"65 colours", tooMany, "ApiFailure: 调色板格式不正确"},
        {"index equal to the palette length", indexTooLarge, "ApiFailure: 像素数据格式不正确"},
        {"real pixel", realPixel, "ApiFailure: 像素数据格式不正确"},
        {"below -1", belowBackground, "ApiFailure: 像素数据格式不正确"},
        {"one pixel short", shortPixels, "ApiFailure: 像素数据格式不正确"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText([&] { PixelSnapshot::fromJson(c.object); }),
                  c.failure.isEmpty() ? test_support::kNoFailure : c.failure);
    }
    EXPECT_EQ(PixelSnapshot::fromJson(textWidth).width(), 64);
}

TEST(PixelSnapshotTest, NormalisesColoursAndRoundTrips)
{
    Json object = drawingJson(32, 18, Json::array({"#ABCDEF", "#00ff00"}));
    object.erase("background_color");
    object["pixels"][3] = 1;
    const PixelSnapshot snapshot = PixelSnapshot::fromJson(object);
    EXPECT_EQ(snapshot.palette(), (QStringList{"#abcdef", "#00ff00"}));
    EXPECT_EQ(snapshot.backgroundColor(), "#ffffff");

    Json camel = object;
    // This spelling is read when background_color is absent, and its value is trimmed and lowered
    // too.
    camel["backgroundColor"] = " #FF00AA";
    EXPECT_EQ(PixelSnapshot::fromJson(camel).backgroundColor(), "#ff00aa");

    const Json written = snapshot.toJson();
    EXPECT_EQ(written.dump(), PixelSnapshot::fromJson(written).toJson().dump());
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    // The keys keep the order in which they were written; sorted by name, background_color would
    // come first.
    EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "pixels", "palette", "background_color"}));
}

TEST(PixelDocumentTest, MoonIsOneUndoStep)
{
    PixelDocument document;
    dot(document, 0, 0);
    const PixelSnapshot before = document.snapshot();
    document.moonExample();
    EXPECT_EQ(document.background(), "#0b1020");
    // The moon replaces the whole drawing, so the earlier dot is gone.
    EXPECT_EQ(cell(document, 0, 0), -1);
    // The disc's left edge is painted, the bite on the upper right is not.
    EXPECT_EQ(cell(document, 96 - 30, 54), 6);
    EXPECT_EQ(cell(document, 96 + 30, 54 - 10), -1);
    const QSet<int> values(document.pixels().cbegin(), document.pixels().cend());
    EXPECT_EQ(values, (QSet<int>{-1, 6}));
    document.undo();
    EXPECT_EQ(document.pixels(), before.pixels());
    EXPECT_EQ(document.background(), "#ffffff");
}

TEST(PixelDocumentTest, MoonOnAShortPaletteStillReadsBack)
{
    PixelDocument document;
    document.load(PixelSnapshot::fromJson(drawingJson(32, 18, Json::array({"#000000", "#ffffff", "#ff0000"}))));
    // With three colours there is no entry 6, the index the moon has in the default palette, and
    // the reader would refuse it. The moon colour is therefore appended as entry 3.
    document.moonExample();
    EXPECT_EQ(document.palette().size(), 4);
    EXPECT_EQ(document.palette().last(), "#f1d98e");
    EXPECT_GT(document.paintedCount(), 0);
    EXPECT_EQ(failureText([&] { PixelSnapshot::fromJson(document.snapshot().toJson()); }), test_support::kNoFailure);
    document.undo();
    EXPECT_EQ(document.palette().size(), 3);

    // A palette that already holds the moon colour is used as it is.
    document.load(PixelSnapshot::fromJson(drawingJson(32, 18, Json::array({"#000000", "#f1d98e"}))));
    document.moonExample();
    EXPECT_EQ(document.palette().size(), 2);
    const QSet<int> values(document.pixels().cbegin(), document.pixels().cend());
    EXPECT_EQ(values, (QSet<int>{-1, 1}));
}

TEST(PixelDocumentTest, LoadAndRestoreClampTheSelection)
{
    PixelDocument document;
    document.chooseColor(11);
    dot(document, 3, 3);
    // The flag makes the load a step on top of the dot, hence two. Index 11 does not exist in a
    // palette of two, so the selection moves to the last entry, 1.
    document.load(PixelSnapshot::fromJson(drawingJson(32, 18)), true);
    EXPECT_EQ(document.colorIndex(), 1);
    EXPECT_EQ(document.width(), 32);
    EXPECT_EQ(document.undoStack().size(), 2);
    document.undo();
    EXPECT_EQ(document.width(), 192);
    // Without the flag a load starts with an empty history.
    document.load(PixelSnapshot::fromJson(drawingJson(48, 27)));
    EXPECT_FALSE(document.canUndo());
    EXPECT_FALSE(document.canRedo());
}

TEST(PixelDocumentTest, SnapshotIsSharedUntilTheContentChanges)
{
    PixelDocument document;
    const PixelSnapshot first = document.snapshot();
    EXPECT_TRUE(document.snapshot().isSame(first));
    document.chooseTool(PixelTool::Fill);
    EXPECT_TRUE(document.snapshot().isSame(first));
    dot(document, 1, 1);
    EXPECT_FALSE(document.snapshot().isSame(first));
    EXPECT_EQ(first.pixels()[1 * 192 + 1], -1) << "a snapshot never changes";
}

TEST(PixelDocumentTest, MoveToolAndOutsidePointsDoNothing)
{
    PixelDocument document;
    const int revision = document.revision();
    // -0.1 has to count as outside: cutting it to an integer would give column 0 and paint there.
    document.beginStroke(false, -0.1, 4, 1);
    document.beginStroke(false, 192, 4, 1);
    document.chooseTool(PixelTool::Move);
    document.beginStroke(false, 4, 4, 1);
    document.continueStroke(false, 8, 8, 1);
    EXPECT_EQ(document.revision(), revision);
    EXPECT_FALSE(document.canUndo());
}

} // namespace
