#pragma once

#include "live2d_stage/gpu/gpu_output_size.h"
#include "live2d_stage/model/live2d_model.h"

#include "core/async.h"

#include "embedding/encodable_value.h"
#include "embedding/texture_registry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

namespace platform {
class BinaryMessenger;
class MethodChannel;
} // namespace platform

namespace live2d_stage {

// Where the texture plug-in is reached: App's end of the messenger and the registry its
// textures are shown from. Their owner may tear them down while the port is kept (across a
// load's waits, say): from then on the port yields null for them.
class Live2DGpuPort
{
public:
    Live2DGpuPort() = default;
    Live2DGpuPort(platform::BinaryMessenger *messenger, platform::TextureRegistry *textures);

    platform::BinaryMessenger *messenger() const { return m_messengerAlive ? m_messenger : nullptr; }
    platform::TextureRegistry *textures() const { return m_textures; }

private:
    platform::BinaryMessenger *m_messenger = nullptr;
    core::AliveToken m_messengerAlive;
    QPointer<platform::TextureRegistry> m_textures;
};

// The character drawn by the texture plug-in over the channel "vizid.orvessa/live2d_gpu": this
// side only sends each frame's parameters, one request at a time, and keeps the figures the
// stage's diagnostics show. A failed frame is kept as error() and announced once by changed();
// the model then renders nothing more. Successful frames notify nobody: the view follows the
// plug-in's texture.
class GpuLive2DModel final : public Live2DModel
{
    Q_OBJECT

public:
    static constexpr const char *kChannel = "vizid.orvessa/live2d_gpu";

    // Reads the model files, sends "create" and yields the model. Throws core::FormatError
    // "Invalid Live2D asset path" for a refused file name, core::StateError "Native GPU returned
    // no texture" for a null reply, the channel's own failures as they come, and
    // core::StateError when port has no messenger, or loses it while the load waits.
    static QCoro::Task<std::unique_ptr<GpuLive2DModel>> load(int maxTextureSize, std::int64_t nativeApi,
                                                             Live2DGpuPort port);

    ~GpuLive2DModel() override;

    // The model of a live texture id, or null.
    static GpuLive2DModel *registered(qint64 textureId);

    QRectF bounds() const override { return m_bounds; }
    // Collects the frame's parameters and, once the view has a size, sends them.
    void tick(double t, double dt, double mouth = 0, const QString &expression = QStringLiteral("neutral")) override;
    void configureSurface(QSizeF view, const QString &quality, double pixelRatio);
    // The plug-in's "surfaceAvailable": the pending batch is drawn again.
    void surfaceAvailable();
    // Sends "dispose" once (its failure ignored) and stops notifying.
    void dispose() override;

    qint64 textureId() const { return m_textureId; }
    int meshCount() const { return m_meshCount; }
    int maxSize() const { return m_maxSize; }
    const QString &backend() const { return m_backend; }
    const QHash<QString, double> &metrics() const { return m_metrics; }
    const QHash<QString, std::vector<ExpressionEntry>> &expressions() const { return m_expressions; }
    // Null once the registry is gone.
    platform::TextureRegistry *textureRegistry() const { return m_port.textures(); }

    double updateMs() const { return m_updateMs; }
    double submitMs() const { return m_submitMs; }
    double roundTripMs() const { return m_roundTripMs; }
    int frames() const { return m_frames; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int outputWidth() const { return m_outputWidth; }
    int outputHeight() const { return m_outputHeight; }
    double outputScale() const { return m_outputScale; }

    bool isDisposed() const { return m_disposed; }
    bool inFlight() const { return m_inFlight; }
    const std::optional<QString> &error() const { return m_error; }

private:
    GpuLive2DModel(std::shared_ptr<platform::MethodChannel> channel, Live2DGpuPort port);

    void submit(double delta);
    QCoro::Task<void> render(double delta);

    std::shared_ptr<platform::MethodChannel> m_channel;
    Live2DGpuPort m_port;
    qint64 m_textureId = 0;
    int m_meshCount = 0;
    int m_maxSize = 0;
    QString m_backend = QStringLiteral("OpenGL ES");
    QRectF m_bounds;
    QHash<QString, double> m_metrics;
    QHash<QString, std::vector<ExpressionEntry>> m_expressions;

    double m_updateMs = 0;
    double m_submitMs = 0;
    double m_roundTripMs = 0;
    int m_frames = 0;
    int m_width = 0;
    int m_height = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    double m_outputScale = 1.0;

    bool m_disposed = false;
    bool m_inFlight = false;
    bool m_rerender = false;
    std::optional<QString> m_error;
    // "ids", "values", "blends" of the last tick; none before the first.
    std::optional<platform::EncodableMap> m_pending;
    core::AliveGuard m_alive;
};

} // namespace live2d_stage
