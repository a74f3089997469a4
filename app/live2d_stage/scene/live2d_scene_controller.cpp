/*
 * Thins the ticker's display ticks into paced frame callbacks and adapts the pace to measured
 * cost. tick() keeps a schedule of due times at the rate fps() gives, while watchTimings() feeds
 * two counters that make fps() drop after a run of slow frames and recover after a long run of
 * fast ones. setActive() and attach() end in syncClock(), which clears the schedule, so the first
 * tick after a pause or a model change sets a new baseline instead of producing a frame.
 */
#include "live2d_stage/scene/live2d_scene_controller.h"

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/model/native_model.h"
#include "live2d_stage/painter/live2d_painter.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

using std::chrono::microseconds;

namespace {

qint64 intervalMicros(int fps)
{
    // Rounded to whole microseconds: 60 fps gives 16667 and 30 fps gives 33333. The rate must not
    // be zero; fps() yields at least 20.
    return std::llround(1'000'000.0 / fps);
}

bool isGpu(const Live2DModel *model)
{
    return qobject_cast<const GpuLive2DModel *>(model) != nullptr;
}

} // namespace

Live2DSceneController::Live2DSceneController(core::TickerProvider &tickers, OnFrame onFrame, FrameTimingSource *timings,
                                             std::shared_ptr<ImageConverter> converter, QObject *parent)
    : QObject(parent), m_onFrame(std::move(onFrame)), m_converter(std::move(converter))
{
    m_ticker = tickers.createTicker([this](microseconds now) { tick(now); });
    if (timings)
        connect(timings, &FrameTimingSource::timingsReported, this, &Live2DSceneController::watchTimings);
}

Live2DSceneController::~Live2DSceneController()
{
    dispose();
}

void Live2DSceneController::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (m_painter)
        m_painter->setRenderingEnabled(active);
    // Runs of slow or fast frames counted before the switch do not carry over, so a latched
    // slowdown ends here too.
    m_slowFrames = 0;
    m_fastFrames = 0;
    syncClock();
}

void Live2DSceneController::setInteracting(bool interacting)
{
    if (interacting == m_interacting)
        return;
    m_interacting = interacting;
    // Counts the starts of interactions, and just those that begin while the scene is active.
    if (interacting && m_active)
        ++m_interactions;
}

void Live2DSceneController::attach(std::unique_ptr<Live2DModel> model)
{
    if (m_ticker)
        m_ticker->stop();
    resetClock();
    // The painter was built on a raw pointer to the model, so it goes before the model does.
    if (m_painter)
        m_painter->dispose();
    m_painter.reset();
    if (m_model)
        m_model->dispose();
    m_model = std::move(model);
    if (m_model && !isGpu(m_model.get())) {
        m_painter = std::make_unique<Live2DPainter>(m_model.get(), m_converter);
        m_painter->setRenderingEnabled(m_active);
    }
    // Passes the current settings again so that a new painter receives the pixel ratio and raster
    // budget. Since nothing differs, the frame counters stay as they are.
    configure(m_frameRate, m_quality);
    syncClock();
}

void Live2DSceneController::configure(int frameRate, const QString &quality, std::optional<double> pixelRatio,
                                      std::optional<double> refreshRate)
{
    if (frameRate != 30 && frameRate != 60)
        frameRate = 0;
    // The counters were measured against the old frame budget, so they mean nothing once the
    // target can change.
    if (quality != m_quality || frameRate != m_frameRate) {
        m_slowFrames = 0;
        m_fastFrames = 0;
    }
    m_quality = quality;
    if (pixelRatio && std::isfinite(*pixelRatio) && *pixelRatio > 0)
        m_pixelRatio = *pixelRatio;
    m_frameRate = frameRate;
    if (refreshRate && std::isfinite(*refreshRate) && *refreshRate > 0)
        m_refreshRate = std::clamp(*refreshRate, 30.0, 240.0);
    if (m_painter) {
        m_painter->setPixelRatio(m_pixelRatio);
        m_painter->setRasterBudget(effectiveRasterBudget());
    }
}

int Live2DSceneController::effectiveRasterBudget() const
{
    if (m_quality == u"full")
        return 0;
    return m_quality == u"economy" ? 450'000 : 2'000'000;
}

int Live2DSceneController::targetFps() const
{
    // An explicit rate wins over the quality: 60 with "economy" still asks for 60. The display
    // then limits it, so a 50 Hz refresh rate brings 60 down to 50.
    const int wanted = m_frameRate != 0 ? m_frameRate : m_quality == u"economy" ? 30 : 60;
    return std::min(wanted, int(std::lround(m_refreshRate)));
}

int Live2DSceneController::fps() const
{
    const int target = targetFps();
    int cap = target;
    if (m_interacting && !isGpu(m_model.get()))
        cap = std::min(cap, 30);
    // A latched slowdown turns a target of 60 into 30, and a target of 30 into 20.
    if (m_slowFrames >= kLatchFrames)
        cap = std::min(cap, target <= 30 ? 20 : 30);
    return cap;
}

void Live2DSceneController::resetClock()
{
    m_lastTick.reset();
    m_nextDue.reset();
    m_dueFps = 0;
}

void Live2DSceneController::syncClock()
{
    resetClock();
    if (!m_ticker)
        return;
    if (m_active && m_model)
        m_ticker->start();
    else
        m_ticker->stop();
}

bool Live2DSceneController::modelBusy() const
{
    if (m_painter && m_painter->rasterPending())
        return true;
    const auto *gpu = qobject_cast<const GpuLive2DModel *>(m_model.get());
    return gpu && gpu->inFlight();
}

void Live2DSceneController::tick(microseconds now)
{
    if (!m_active || !m_model)
        return;
    // Leaves the last tick and the due time alone, so the skipped time counts towards the next
    // frame that is kept.
    if (modelBusy())
        return;
    const qint64 nowMicros = now.count();
    const int rate = fps();
    if (!m_lastTick) {
        m_lastTick = now;
        m_nextDue = nowMicros + intervalMicros(rate);
        m_dueFps = rate;
        return;
    }
    const qint64 interval = intervalMicros(rate);
    // The schedule restarts from the last kept frame: with that at 100000 and a change to 30 fps,
    // the next frame is due at 133333.
    if (rate != m_dueFps) {
        m_nextDue = m_lastTick->count() + interval;
        m_dueFps = rate;
    }
    // Accepts a tick up to 1 ms early. Without this slack, a display tick landing just before the
    // due time would be dropped and the frame would wait for a whole further tick.
    if (nowMicros < *m_nextDue - 1000)
        return;
    const qint64 step = nowMicros - m_lastTick->count();
    m_lastTick = now;
    qint64 nextDue = *m_nextDue + interval;
    // Skips missed slots but keeps the phase. With an interval of 16667, a due time of 16667 and a
    // tick at 60000, the next slot 33334 has passed, so two intervals are added to reach 66668.
    if (nextDue <= nowMicros)
        nextDue += ((nowMicros - nextDue) / interval + 1) * interval;
    m_nextDue = nextDue;
    // After a stall the animation advances by at most 50 ms instead of jumping, so m_time can fall
    // behind real time.
    const double dt = std::clamp(double(step) / 1e6, 0.0, 0.05);
    m_time += dt;
    if (m_onFrame)
        m_onFrame(m_time, dt);
}

qint64 Live2DSceneController::modelCostMicros() const
{
    if (const auto *gpu = qobject_cast<const GpuLive2DModel *>(m_model.get()))
        return std::llround(gpu->roundTripMs() * 1000);
    const auto *canvas = qobject_cast<const NativeModel *>(m_model.get());
    qint64 cost = canvas ? std::llround(canvas->updateMs() * 1000) : 0;
    if (m_painter)
        cost += m_painter->lastRecordMicros() + m_painter->lastRasterMicros();
    return cost;
}

void Live2DSceneController::watchTimings(const QList<FrameTiming> &timings)
{
    if (!m_active || !m_model || m_interacting)
        return;
    // Measured against the target rate, not the lowered one, so a slowdown is released only when
    // frames would fit the target again. At 60 fps, a cost above about 18333 is slow and one below
    // about 11667 is fast.
    const double budget = 1'000'000.0 / targetFps();
    for (const FrameTiming &timing : timings) {
        const qint64 cost = std::max(modelCostMicros(), std::max(timing.buildMicros, timing.rasterMicros));
        if (cost > 1.1 * budget) {
            m_slowFrames = std::min(m_slowFrames + 1, kLatchFrames);
            m_fastFrames = 0;
        } else if (cost < 0.7 * budget) {
            // Before the latch, one frame that is not slow breaks the run. Once latched, the count
            // holds until enough fast frames follow each other.
            if (m_slowFrames < kLatchFrames)
                m_slowFrames = 0;
            if (++m_fastFrames >= kReleaseFrames) {
                m_slowFrames = 0;
                m_fastFrames = 0;
            }
        } else {
            if (m_slowFrames < kLatchFrames)
                m_slowFrames = 0;
            m_fastFrames = 0;
        }
    }
}

void Live2DSceneController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(this, nullptr, nullptr, nullptr);
    // The ticker goes first so that no tick arrives during teardown, then the painter, then the
    // model it draws. With the model gone, tick() and watchTimings() return at once.
    m_ticker.reset();
    if (m_painter)
        m_painter->dispose();
    m_painter.reset();
    if (m_model)
        m_model->dispose();
    m_model.reset();
}

} // namespace live2d_stage

#include "moc_live2d_scene_controller.cpp"

// The frame timing source has no source file of its own.
#include "moc_frame_timing.cpp"
