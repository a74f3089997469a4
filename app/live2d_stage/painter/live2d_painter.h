#pragma once

#include "live2d_stage/model/live2d_model.h"
#include "live2d_stage/painter/frame_drawer.h"
#include "live2d_stage/painter/image_converter.h"
#include "live2d_stage/painter/raster_frame.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace live2d_stage {

// Draws a canvas model in a custom-paint view. By default a paint shows the last finished
// frame: each model change (and each new view size, budget or pixel ratio) records one frame of
// pieces, which a worker turns into images while the view keeps showing the previous frame.
// After the first failed conversion the painter draws every frame directly in the paint, for
// the rest of its life. Everything runs on the UI thread; the raster generation, the revisions
// and the disposed flag stand in for locks. The worker only reads the generation, to stop
// converting a frame nobody wants any more.
class Live2DPainter : public QObject
{
    Q_OBJECT

public:
    // The text the failed conversion writes to standard error, followed by the failure's type.
    static constexpr const char *kRasterFailureLine = "Live2D async rasterization failed: ";

    // Listens to model until disposed. converter defaults to rasterising on the thread pool.
    explicit Live2DPainter(Live2DModel *model, std::shared_ptr<ImageConverter> converter = nullptr,
                           QObject *parent = nullptr);
    ~Live2DPainter() override;

    Live2DModel *model() const { return m_model; }

    bool renderingEnabled() const { return m_renderingEnabled; }
    // A new value throws away any conversion under way; it does not repaint by itself.
    void setRenderingEnabled(bool enabled);
    double pixelRatio() const { return m_pixelRatio; }
    void setPixelRatio(double ratio) { m_pixelRatio = ratio; }
    // Device pixels a large group may be drawn with; 0 never rasterises a group.
    int rasterBudget() const { return m_rasterBudget; }
    void setRasterBudget(int budget) { m_rasterBudget = budget; }

    // Paints the model into painter over size (logical pixels). A failure to record a frame
    // passes on to the caller.
    void paint(QPainter &painter, const QSizeF &size);
    bool shouldRepaint(const Live2DPainter &old) const { return old.m_model != m_model; }
    // Stops listening and lets go of every frame, buffer and shader; later calls do nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    bool rasterPending() const { return m_rasterInFlight; }
    qint64 lastRecordMicros() const { return m_lastRecordMicros; }
    qint64 lastRasterMicros() const { return m_lastRasterMicros; }
    bool drawsDirectly() const { return m_drawsDirectly; }
    // Changes whenever a paint would show a frame that no paint has shown before.
    quint64 frameSerial() const { return m_frameSerial; }
    // Where a paint of size draws, in the paint's coordinates: the union of the shown frame's
    // pieces; empty when it shows nothing; none while drawing directly (a paint may then draw
    // anywhere).
    std::optional<QRectF> frameArea(const QSizeF &size) const;
    const FrameDrawer &frameDrawer() const { return m_frameDrawer; }

signals:
    // The view should paint again.
    void repaintRequested();

private:
    // What of a mesh a frame shows, bar the positions, which its version stands for.
    struct MeshLook
    {
        std::uint64_t identity = 0;
        int version = 0;
        int renderOrder = 0;
        int constantFlags = 0;
        int textureIndex = 0;
        bool visible = false;
        double opacity = 0;
        std::array<double, 4> multiplyColor{};
        std::array<double, 4> screenColor{};
        std::size_t positions = 0;
        const float *positionData = nullptr;
        std::vector<int> masks;
    };

    struct RequestKey
    {
        QSizeF size;
        int budget = 0;
        double pixelRatio = 1;

        bool operator==(const RequestKey &) const = default;
    };

    void modelChanged();
    // Whether the model looks as it did when the newest frame was recorded.
    bool looksAsRecorded() const;
    void noteRecordedLook();
    void paintDirectly(QPainter &painter, const QSizeF &size);
    void paintAsync(QPainter &painter, const QSizeF &size);
    void requestAsync(const QSizeF &size, bool frozen);
    QCoro::Task<void> rasterize(std::unique_ptr<RasterFrame> frame, RequestKey key, quint64 generation, bool frozen);
    bool isCurrent(quint64 generation, bool frozen) const;
    RequestKey keyFor(const QSizeF &size) const { return {size, m_rasterBudget, m_pixelRatio}; }

    QPointer<Live2DModel> m_model;
    std::shared_ptr<ImageConverter> m_converter;
    FrameDrawer m_frameDrawer;
    bool m_renderingEnabled = true;
    double m_pixelRatio = 1;
    int m_rasterBudget = 0;
    bool m_disposed = false;

    long long m_modelRevision = 0;
    long long m_rasteredRevision = -1;
    // Raised whenever work under way must be thrown away: a new request key, a change of
    // renderingEnabled, disposal.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    bool m_drawsDirectly = false;
    bool m_rasterInFlight = false;
    std::unique_ptr<RasterFrame> m_shownFrame;
    std::optional<RequestKey> m_shownKey;
    std::optional<RequestKey> m_requestKey;
    qint64 m_lastRecordMicros = 0;
    qint64 m_lastRasterMicros = 0;
    quint64 m_frameSerial = 0;
    std::vector<MeshLook> m_recordedLook;
    QRectF m_recordedBounds;
    std::vector<qint64> m_recordedTextures;
};

} // namespace live2d_stage
