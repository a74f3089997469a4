/*
 * Follows a Live2DPainter frame from recording through image conversion to the screen, and through
 * the ways that path can be cut short. A paint or a model change has the painter record a frame
 * and ask its ImageConverter for one piece at a time; when the last image is in, it requests a
 * repaint, and the next paint shows the frame. Most tests hold the conversions in a
 * ManualConverter, so they can change, switch off, dispose or destroy things while one is in
 * flight. Completions arrive through the event loop, so a test has to wait before it looks at
 * their effect.
 */
#include "live2d_stage/canvas/soft_canvas.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "painted_image.h"
#include "synthetic_model.h"
#include "wait_for.h"

#include <QPainter>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

// Converts when the test says so: every request waits until it is finished or failed.
class ManualConverter final : public ImageConverter
{
public:
    // Starts the promise but gives it no result, so the painter sees a running conversion until
    // the test finishes or fails it.
    QFuture<QImage> convert(DrawListPtr picture, QSize pixels) override
    {
        auto &request = m_requests.emplace_back(std::make_unique<Request>());
        request->picture = std::move(picture);
        request->pixels = pixels;
        request->promise.start();
        ++m_asked;
        return request->promise.future();
    }

    // Requests still waiting, whereas asked() counts those ever made and never goes down. A test
    // needs asked() to show that no further conversion was requested, since pending() is 0 again
    // after a finish.
    int pending() const { return int(m_requests.size()); }
    int asked() const { return m_asked; }

    // The oldest request, with the real image or the one given.
    void finishNext(std::optional<QImage> image = std::nullopt)
    {
        // The request leaves the queue before its promise finishes, so a follow-up request made in
        // response is counted without the old one.
        std::unique_ptr<Request> request = take();
        // Runs on the calling thread, so the real image is ready before the promise finishes.
        request->promise.addResult(image ? *image : rasterizeDrawList(*request->picture, request->pixels));
        request->promise.finish();
    }
    void failNext()
    {
        std::unique_ptr<Request> request = take();
        request->promise.setException(std::make_exception_ptr(std::runtime_error("no image")));
        // A QPromise destroyed without finish() cancels its future, which would turn the failure
        // under test into a cancellation.
        request->promise.finish();
    }

private:
    // Holds the picture for as long as the request waits, along with whatever vertex data the
    // picture refers to.
    struct Request
    {
        DrawListPtr picture;
        QSize pixels;
        QPromise<QImage> promise;
    };

    // Throwing on an empty queue makes a mistimed test fail clearly, where front() on an empty
    // deque would be undefined behaviour.
    std::unique_ptr<Request> take()
    {
        if (m_requests.empty())
            throw std::logic_error("no conversion is pending");
        std::unique_ptr<Request> request = std::move(m_requests.front());
        m_requests.pop_front();
        return request;
    }

    std::deque<std::unique_ptr<Request>> m_requests;
    int m_asked = 0;
};

// A red square under a blue additive one: two pieces a frame.
void twoGroups(SyntheticModel &model)
{
    model.setTextures({solidTexture(Qt::red), solidTexture(Qt::blue)});
    model.add(quad({0, 0, 10, 10}));
    const int glow = model.add(quad({5, 0, 10, 10}));
    model.mesh(glow).textureIndex = 1;
    model.mesh(glow).constantFlags = LiveMesh::kAdditive;
}

// Returns what the painter can show at this moment. No events are processed here, so a conversion
// that this paint sets off cannot appear in the returned image.
QImage paintOnce(Live2DPainter &painter, const QSize &size = {100, 100})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(size));
    return image;
}

// Processes events while it waits, which lets queued completions reach the painter, and gives
// false after 5 seconds.
bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// Finishes conversions as they come until the painter has none in flight.
void settle(Live2DPainter &painter, ManualConverter &converter)
{
    // The condition does the work: each pass finishes at most one request, and the event loop then
    // lets the painter ask for the next piece. The queue is checked as well as the painter, so no
    // request is left over to upset later counts. On a timeout the assertion leaves only this
    // helper, and the calling test goes on.
    ASSERT_TRUE(waitUntil([&] {
        if (converter.pending() > 0)
            converter.finishNext();
        return !painter.rasterPending() && converter.pending() == 0;
    }));
}

const Pixel kOpaqueRed{255, 0, 0, 255};

// Tests compare this with the whole captured output, so a second line or any other message fails
// them too.
std::string consoleLine(const char *type)
{
    std::string line = Live2DPainter::kRasterFailureLine;
    line += type;
    line += '\n';
    return line;
}

// An image that reports when its last copy is gone.
QImage trackedImage(QSize size, bool *released)
{
    // QImage does not own a buffer passed to it, so the cleanup function must free it. The
    // trailing () zeroes the bytes, making the image transparent.
    auto *pixels = new uchar[std::size_t(size.width() * size.height() * 4)]();
    // Carries the buffer and the flag to the cleanup function, which gets a single pointer. The
    // flag belongs to the test and must outlive the last copy of the image.
    struct Owner
    {
        uchar *pixels;
        bool *released;
    };
    return QImage(
        pixels, size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied,
        [](void *info) {
            auto *owner = static_cast<Owner *>(info);
            delete[] owner->pixels;
            *owner->released = true;
            delete owner;
        },
        new Owner{pixels, released});
}

// A two-piece model, its painter and a converter the test drives.
struct Stage
{
    Stage()
    {
        // The model is filled before the painter is made, so the first paint already has two
        // pieces to record.
        twoGroups(model);
        painter = std::make_unique<Live2DPainter>(&model, converter);
    }

    // Paints once and waits until the frame's first piece is up for conversion.
    bool paintAndAwaitConversion()
    {
        paintOnce(*painter);
        // Exactly one request is expected although the frame has two pieces, because the second is
        // asked for only after the first has finished.
        return waitUntil([this] { return converter->pending() == 1; });
    }

    // The order of the members matters: they are destroyed in reverse, so the painter goes before
    // the converter and the model it points to.
    SyntheticModel model;
    std::shared_ptr<ManualConverter> converter = std::make_shared<ManualConverter>();
    std::unique_ptr<Live2DPainter> painter;
};

} // namespace

// The paint itself never waits for an image. It returns blank, and a single repaint request
// follows when both pieces are ready, so a half-finished frame is not announced.
TEST(RasterPath, TheFirstPaintIsEmptyAndTheFrameShowsOnceConverted)
{
    Stage stage;
    QSignalSpy repaints(stage.painter.get(), &Live2DPainter::repaintRequested);

    EXPECT_TRUE(isBlank(paintOnce(*stage.painter)));
    EXPECT_TRUE(stage.painter->rasterPending());
    settle(*stage.painter, *stage.converter);
    EXPECT_EQ(stage.converter->asked(), 2) << "one image a piece";
    EXPECT_EQ(repaints.count(), 1);

    const QImage shown = paintOnce(*stage.painter);
    // x = 20 lies at about 1.8 model units, where only the red quad is; x = 80 lies at about 8.2,
    // where blue is added to red and gives magenta.
    EXPECT_EQ(pixelAt(shown, 20, 50), kOpaqueRed);
    EXPECT_EQ(pixelAt(shown, 80, 50), (Pixel{255, 0, 255, 255}));
    EXPECT_GT(stage.painter->lastRasterMicros(), 0);
    // Painting an unchanged model again only replays the frame.
    QTest::qWait(20);
    EXPECT_EQ(stage.converter->asked(), 2);
}

// A finished frame belongs to one view size and one pixel ratio, and a paint with either changed
// stays blank.
TEST(RasterPath, AResizedViewShowsNothingUntilItsFrameIsReady)
{
    Stage stage;
    Live2DPainter &painter = *stage.painter;
    paintOnce(painter);
    settle(painter, *stage.converter);
    EXPECT_FALSE(isBlank(paintOnce(painter)));

    EXPECT_TRUE(isBlank(paintOnce(painter, {160, 100}))) << "the old frame is not stretched";
    painter.setPixelRatio(2);
    EXPECT_TRUE(isBlank(paintOnce(painter, {160, 100}))) << "nor shown at another pixel ratio";
    painter.setPixelRatio(1);
    settle(painter, *stage.converter);
    // The 94 px wide model sits centred in 160 px, from 33 to 127, so x = 60 is about 2.9 units
    // in, left of the additive quad.
    EXPECT_EQ(pixelAt(paintOnce(painter, {160, 100}), 60, 50), kOpaqueRed);
}

// The frame under way is completed with the old contents, and only then is a new one begun. The
// requests count up accordingly: 1 and 2 are the pieces of the old frame, 3 is the first piece of
// the new one.
TEST(RasterPath, AModelChangeDuringAConversionIsNotLost)
{
    Stage stage;
    ManualConverter &converter = *stage.converter;
    ASSERT_TRUE(stage.paintAndAwaitConversion());

    stage.model.mesh(0).textureIndex = 1; // now blue
    stage.model.notifyChanged();
    // Gives a wrongly started second conversion time to show up before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(converter.asked(), 1) << "one conversion at a time";
    converter.finishNext();
    // The second piece is asked for once the first is done.
    ASSERT_TRUE(waitUntil([&] { return converter.asked() == 2 && converter.pending() == 1; }));
    converter.finishNext();
    ASSERT_TRUE(waitUntil([&] { return converter.asked() == 3; })) << "the completion asks again";
    EXPECT_TRUE(stage.painter->rasterPending());
    settle(*stage.painter, converter);
    EXPECT_EQ(pixelAt(paintOnce(*stage.painter), 20, 50), (Pixel{0, 0, 255, 255}));
}

// Switching off does not stop the running conversion; its result is dropped on arrival, and the
// second piece is not requested. A later paint still records, so a view that is shown while
// rendering is off is not left empty for good.
TEST(RasterPath, TurningRenderingOffDiscardsTheConversionButAFrozenPaintStillShows)
{
    Stage stage;
    Live2DPainter &painter = *stage.painter;
    ASSERT_TRUE(stage.paintAndAwaitConversion());
    painter.setRenderingEnabled(false);
    stage.converter->finishNext();
    ASSERT_TRUE(waitUntil([&] { return !painter.rasterPending(); }));
    EXPECT_EQ(stage.converter->asked(), 1) << "the rest of a discarded frame is not converted";

    stage.model.notifyChanged();
    QTest::qWait(20);
    EXPECT_EQ(stage.converter->asked(), 1) << "model changes record nothing while rendering is off";

    // A paint records and shows a frame all the same.
    EXPECT_TRUE(isBlank(paintOnce(painter)));
    settle(painter, *stage.converter);
    EXPECT_EQ(pixelAt(paintOnce(painter), 20, 50), kOpaqueRed);
}

// An exception, a null image and an image of the wrong size all end the raster path for this
// painter. The last two carry no exception of their own, so they are reported as
// ImageConversionError.
TEST(RasterPath, AFailedConversionSwitchesToDirectDrawingWithOneConsoleLine)
{
    using Fail = std::function<void(ManualConverter &)>;
    const struct
    {
        const char *name;
        Fail fail;
        const char *type;
    } cases[] = {
        {"a failure", [](ManualConverter &c) { c.failNext(); }, "std::runtime_error"},
        {"no image", [](ManualConverter &c) { c.finishNext(QImage()); }, "live2d_stage::ImageConversionError"},
        {"an image of another size",
         [](ManualConverter &c) { c.finishNext(QImage(3, 3, QImage::Format_ARGB32_Premultiplied)); },
         "live2d_stage::ImageConversionError"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        Live2DPainter &painter = *stage.painter;
        QSignalSpy repaints(&painter, &Live2DPainter::repaintRequested);
        // Capturing starts before the paint and ends with the final check, so a line repeated by a
        // later paint or model change would be caught.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(stage.paintAndAwaitConversion());
        c.fail(*stage.converter);
        ASSERT_TRUE(waitUntil([&] { return !painter.rasterPending(); }));
        EXPECT_TRUE(painter.drawsDirectly());
        EXPECT_EQ(repaints.count(), 1);

        // From now on each paint draws the model itself.
        EXPECT_EQ(pixelAt(paintOnce(painter), 20, 50), kOpaqueRed);
        stage.model.mesh(0).textureIndex = 1;
        stage.model.notifyChanged();
        // There is no wait before this check: when drawing directly, the repaint is requested
        // within notifyChanged itself, as there is no image to wait for.
        EXPECT_EQ(repaints.count(), 2) << "a model change repaints";
        EXPECT_EQ(pixelAt(paintOnce(painter), 20, 50), (Pixel{0, 0, 255, 255}));
        QTest::qWait(20);
        EXPECT_EQ(stage.converter->asked(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), consoleLine(c.type));
    }
}

// QtConcurrent wraps an exception that is not a QException in QUnhandledException. The console
// line must name the std::bad_alloc inside, not the wrapper.
TEST(RasterPath, AWorkersFailureIsNamedForWhatTheWorkerThrew)
{
    class ThrowingConverter final : public ImageConverter
    {
    public:
        QFuture<QImage> convert(DrawListPtr, QSize) override
        {
            return QtConcurrent::run([]() -> QImage { throw std::bad_alloc(); });
        }
    };
    SyntheticModel model;
    twoGroups(model);
    Live2DPainter painter(&model, std::make_shared<ThrowingConverter>());
    testing::internal::CaptureStderr();
    paintOnce(painter);
    ASSERT_TRUE(waitUntil([&] { return painter.drawsDirectly() && !painter.rasterPending(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), consoleLine("std::bad_alloc"));
}

// Disposal drops the painter's own hold on the vertices, but the frame in flight keeps its share
// until the conversion returns. Only then do the vertices and the image go, without a repaint
// request or a request for the second piece.
TEST(RasterPath, DisposalDuringAConversionReleasesItsFrameAndNotifiesNobody)
{
    Stage stage;
    Live2DPainter &painter = *stage.painter;
    QSignalSpy repaints(&painter, &Live2DPainter::repaintRequested);
    ASSERT_TRUE(stage.paintAndAwaitConversion());
    // The second piece's picture holds the additive mesh's vertices until the frame goes.
    const std::weak_ptr<const VertexObject> unconverted = painter.frameDrawer().meshBuffer(1)->vertexObject();
    ASSERT_FALSE(unconverted.expired());

    painter.dispose();
    EXPECT_FALSE(unconverted.expired()) << "the frame in flight still holds it";
    bool imageReleased = false;
    stage.converter->finishNext(trackedImage(QSize(1, 1), &imageReleased));
    ASSERT_TRUE(waitUntil([&] { return !painter.rasterPending(); }));
    QTest::qWait(20);
    EXPECT_TRUE(unconverted.expired());
    EXPECT_TRUE(imageReleased);
    EXPECT_EQ(repaints.count(), 0);
    EXPECT_EQ(stage.converter->asked(), 1);
    EXPECT_TRUE(isBlank(paintOnce(painter)));
}

// Stage keeps the converter alive, so the conversion can still finish after the painter is gone.
// The completion must not touch the painter, and the image must be freed, not kept by a leftover
// callback.
TEST(RasterPath, APainterDestroyedDuringAConversionIsLeftAlone)
{
    Stage stage;
    ASSERT_TRUE(stage.paintAndAwaitConversion());
    stage.painter.reset();
    bool imageReleased = false;
    stage.converter->finishNext(trackedImage(QSize(1, 1), &imageReleased));
    EXPECT_TRUE(waitUntil([&] { return imageReleased; }));
    EXPECT_EQ(stage.converter->asked(), 1);
}

// The worker asks wanted() after each piece and stops at the first no. With 2 answers it says yes
// twice and both images come back; with 0 it says no after the first piece, so one image is
// returned.
TEST(RasterPath, TheWorkerConvertsAFrameInOneJobWhileItIsWanted)
{
    SyntheticModel model;
    twoGroups(model);
    FrameDrawer drawer(model);
    const std::vector<RasterPiece> pieces = drawer.drawFrame(QSizeF(100, 100), 1, 0);
    ASSERT_EQ(pieces.size(), 2u);
    const auto requestsOf = [](const std::vector<RasterPiece> &frame) {
        std::vector<ConversionRequest> requests;
        for (const RasterPiece &piece : frame)
            requests.push_back({piece.picture, piece.pixels});
        return requests;
    };
    WorkerImageConverter converter;
    const struct
    {
        const char *name;
        int wantedAnswers; // wanted() says yes this many times, then no
        std::size_t images;
    } cases[] = {{"wanted throughout", 2, 2}, {"unwanted after the first piece", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shared ownership lets copies of the callback on the worker use the same counter and list
        // as the test.
        auto answers = std::make_shared<std::atomic<int>>(c.wantedAnswers);
        auto askedOn = std::make_shared<std::vector<QThread *>>();
        StillWanted wanted = [answers, askedOn] {
            askedOn->push_back(QThread::currentThread());
            // fetch_sub returns the value from before the subtraction, so a count of 2 gives yes
            // for 2 and 1, and then no.
            return answers->fetch_sub(1) > 0;
        };
        const std::vector<QImage> images = test_support::waitFor(converter.convertFrame(requestsOf(pieces), wanted));
        ASSERT_EQ(images.size(), c.images);
        for (std::size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i], rasterizeDrawList(*pieces[i].picture, pieces[i].pixels)) << "piece " << i;
        // Asked after each piece, on the one worker thread that converted them all.
        ASSERT_EQ(askedOn->size(), c.images);
        EXPECT_NE(askedOn->front(), QThread::currentThread());
        EXPECT_EQ(askedOn->front(), askedOn->back());
    }
}

// Uses the painter's default converter instead of a test one, so the failure comes from real
// rasterising. A side of 1 << 17 is 131,072 pixels; at 4 bytes a pixel, a full image would take
// about 69 GB.
TEST(RasterPath, AFailureOnTheWorkerReachesThePainterNamedForWhatWasThrown)
{
    SyntheticModel model;
    twoGroups(model);
    Live2DPainter painter(&model);
    testing::internal::CaptureStderr();
    // No image of this many pixels can be had.
    QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter onCanvas(&canvas);
    painter.paint(onCanvas, QSizeF(1 << 17, 1 << 17));
    ASSERT_TRUE(waitUntil([&] { return painter.drawsDirectly() && !painter.rasterPending(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), consoleLine("std::bad_alloc"));
}

// Each change but the first must lead to exactly one new frame. Raising only the version counts as
// a change here, even though the positions stay equal, because the painter goes by the reported
// version.
TEST(RasterPath, ATickThatChangesNothingRecordsAndConvertsNothing)
{
    using Change = std::function<void(SyntheticModel &)>;
    const struct
    {
        const char *name;
        Change change;
        bool records;
    } cases[] = {
        {"nothing", [](SyntheticModel &) {}, false},
        {"moved positions", [](SyntheticModel &m) { ++m.mesh(0).version; }, true},
        {"opacity", [](SyntheticModel &m) { m.mesh(0).opacity = 0.5; }, true},
        {"visibility", [](SyntheticModel &m) { m.mesh(1).visible = false; }, true},
        {"render order", [](SyntheticModel &m) { m.mesh(0).renderOrder = 5; }, true},
        {"multiply colour", [](SyntheticModel &m) { m.mesh(0).multiplyColor[1] = 0.5; }, true},
        {"texture", [](SyntheticModel &m) { m.mesh(0).textureIndex = 1; }, true},
        {"bounds", [](SyntheticModel &m) { m.setBounds({0, 0, 20, 10}); }, true},
        {"texture image", [](SyntheticModel &m) { m.setTextures({solidTexture(Qt::green), solidTexture(Qt::blue)}); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        Live2DPainter &painter = *stage.painter;
        paintOnce(painter);
        settle(painter, *stage.converter);
        // Taken after the first frame has settled, so a different serial later means that another
        // frame was completed.
        const quint64 serial = painter.frameSerial();
        QSignalSpy repaints(&painter, &Live2DPainter::repaintRequested);

        c.change(stage.model);
        stage.model.notifyChanged();
        QTest::qWait(20);
        EXPECT_EQ(stage.converter->pending() > 0, c.records);
        settle(painter, *stage.converter);
        // The first frame used up 2 requests, so only a count above 2 shows a new recording.
        EXPECT_EQ(stage.converter->asked() > 2, c.records);
        EXPECT_EQ(repaints.count(), c.records ? 1 : 0);
        EXPECT_EQ(painter.frameSerial() != serial, c.records);
        // A still model stays still: its next tick costs nothing either.
        stage.model.notifyChanged();
        QTest::qWait(20);
        EXPECT_EQ(stage.converter->pending(), 0);
    }
}

// Unlike a real change during a conversion, a tick that alters nothing must neither discard the
// frame under way nor queue another after it, so the count stays at that frame's 2 pieces.
TEST(RasterPath, AStillTickDuringAConversionLeavesTheFrameUnderWayToShow)
{
    Stage stage;
    ASSERT_TRUE(stage.paintAndAwaitConversion());
    stage.model.notifyChanged();
    settle(*stage.painter, *stage.converter);
    EXPECT_EQ(stage.converter->asked(), 2) << "the frame under way already shows the model as it is";
    EXPECT_EQ(pixelAt(paintOnce(*stage.painter), 20, 50), kOpaqueRed);
}
