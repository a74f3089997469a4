#pragma once

#include "core/window/frame_ticker.h"
#include "live2d_stage/scene/frame_timing.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace live2d_stage {

class Live2DModel;
class Live2DPainter;
class ImageConverter;

// Turns display frames into the character's animation frames: it owns the attached model (and,
// for a canvas model, the painter that draws it), caps the frame rate by the settings, the
// display, the user's interaction and the measured cost, drops frames while the renderer is
// still busy with the last one, and calls onFrame(time, dt) for each frame it keeps.
class Live2DSceneController final : public QObject
{
    Q_OBJECT

public:
    using OnFrame = std::function<void(double time, double dt)>;

    static constexpr int kLatchFrames = 12;
    static constexpr int kReleaseFrames = 240;

    // timings may be null (no cost watch). converter is handed to the painters it makes.
    Live2DSceneController(core::TickerProvider &tickers, OnFrame onFrame, FrameTimingSource *timings = nullptr,
                          std::shared_ptr<ImageConverter> converter = nullptr, QObject *parent = nullptr);
    ~Live2DSceneController() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    bool interacting() const { return m_interacting; }
    void setInteracting(bool interacting);

    // Takes the model over; the previous model and its painter are disposed.
    void attach(std::unique_ptr<Live2DModel> model);
    // frameRate other than 30 or 60 means automatic; pixelRatio and refreshRate keep their
    // values when not given or not a positive number (the refresh rate is kept within 30..240).
    void configure(int frameRate, const QString &quality, std::optional<double> pixelRatio = std::nullopt,
                   std::optional<double> refreshRate = std::nullopt);
    void dispose();

    Live2DModel *model() const { return m_model.get(); }
    Live2DPainter *painter() const { return m_painter.get(); }
    int interactions() const { return m_interactions; }
    int fps() const;
    int targetFps() const;
    int effectiveRasterBudget() const;

    int frameRate() const { return m_frameRate; }
    const QString &quality() const { return m_quality; }
    double pixelRatio() const { return m_pixelRatio; }
    double refreshRate() const { return m_refreshRate; }
    double time() const { return m_time; }
    std::optional<qint64> nextDueMicros() const { return m_nextDue; }
    int slowFrames() const { return m_slowFrames; }
    int fastFrames() const { return m_fastFrames; }
    bool tickerRunning() const { return m_ticker && m_ticker->isActive(); }

    // One display frame, now since the ticker started. Public for the ticker and for tests.
    void tick(std::chrono::microseconds now);
    // One batch of the view's frame-timing reports.
    void watchTimings(const QList<FrameTiming> &timings);

private:
    void resetClock();
    void syncClock();
    bool modelBusy() const;
    qint64 modelCostMicros() const;

    std::unique_ptr<core::FrameTicker> m_ticker;
    OnFrame m_onFrame;
    std::shared_ptr<ImageConverter> m_converter;
    std::unique_ptr<Live2DModel> m_model;
    std::unique_ptr<Live2DPainter> m_painter;
    std::optional<std::chrono::microseconds> m_lastTick;
    std::optional<qint64> m_nextDue;
    int m_dueFps = 0;
    int m_frameRate = 0;
    QString m_quality = QStringLiteral("auto");
    double m_pixelRatio = 1.0;
    double m_time = 0;
    int m_slowFrames = 0;
    int m_fastFrames = 0;
    double m_refreshRate = 60;
    bool m_active = false;
    bool m_interacting = false;
    int m_interactions = 0;
    bool m_disposed = false;
};

} // namespace live2d_stage
