/*
 * Draws a Live2D model through a native texture plug-in reached over a method channel. load()
 * reads the model's files on a worker, sends them with "create" and builds the model from the
 * reply. After that tick() turns the animation state into a parameter list and render() sends it
 * with "frame", one frame at a time; a new size or surface that comes up meanwhile is drawn once
 * the reply is in. Surface events find their model through a registry keyed by texture id. A
 * failed frame stops further drawing, and dispose() releases the texture.
 */
#include "live2d_stage/gpu/gpu_live2d_model.h"

#include "live2d_stage/loading/model_files.h"
#include "live2d_stage/loading/worker_task.h"

#include "core/bundle_assets.h"
#include "core/failures.h"

#include "embedding/method_channel.h"

#include <QElapsedTimer>

#include <algorithm>

namespace live2d_stage {

using platform::EncodableList;
using platform::EncodableMap;
using platform::EncodableValue;

namespace {

const QString kInvalidAssetPath = QStringLiteral("Invalid Live2D asset path");
const QString kPlugInGone = QStringLiteral("The Live2D texture plug-in went away during the load");

// Holds plain pointers and owns nothing: load() adds a model once it is complete, and dispose(),
// which the destructor also runs, takes it out before the pointer dies.
QHash<qint64, GpuLive2DModel *> &registry()
{
    static QHash<qint64, GpuLive2DModel *> models;
    return models;
}

// One channel per messenger, shared by every model over it: a second channel object would
// take the first one's handler of the plug-in's events away when it goes.
std::shared_ptr<platform::MethodChannel> channelFor(platform::BinaryMessenger &messenger)
{
    struct Known
    {
        std::weak_ptr<platform::MethodChannel> channel;
        // A messenger made where a destroyed one was is not served that one's channel.
        core::AliveToken messengerAlive;
    };
    static QHash<platform::BinaryMessenger *, Known> channels;
    const Known known = channels.value(&messenger);
    if (auto channel = known.messengerAlive ? known.channel.lock() : nullptr)
        return channel;
    auto channel = std::make_shared<platform::MethodChannel>(messenger, QString::fromLatin1(GpuLive2DModel::kChannel));
    channel->setMethodCallHandler([](const platform::MethodCall &call, std::shared_ptr<platform::MethodResult> result) {
        if (call.method != u"surfaceAvailable") {
            result->notImplemented();
            return;
        }
        const EncodableValue *id = call.arguments.member(EncodableValue("id"));
        const std::optional<std::int64_t> textureId = id ? id->integer() : std::nullopt;
        // The model is looked up for each event, because the shared channel can outlive it. An
        // event for an id no longer registered is still answered with success.
        if (GpuLive2DModel *model = textureId ? GpuLive2DModel::registered(*textureId) : nullptr)
            model->surfaceAvailable();
        result->success();
    });
    channels.insert(&messenger, Known{channel, core::AliveToken(messenger.lifetime())});
    return channel;
}

const EncodableValue *member(const EncodableValue &map, const char *key)
{
    return map.member(EncodableValue(key));
}

std::optional<double> number(const EncodableValue *value)
{
    if (!value)
        return std::nullopt;
    if (const double *real = value->as<double>())
        return *real;
    if (const auto integer = value->integer())
        return double(*integer);
    return std::nullopt;
}

std::int64_t requiredInteger(const EncodableValue &reply, const char *key)
{
    const EncodableValue *value = member(reply, key);
    const std::optional<std::int64_t> integer = value ? value->integer() : std::nullopt;
    if (!integer)
        throw core::TypeError(QStringLiteral("The plug-in's reply has no integer \"%1\"").arg(QLatin1String(key)));
    return *integer;
}

double elapsedMs(const QElapsedTimer &stopwatch)
{
    return double(stopwatch.nsecsElapsed()) / 1e6;
}

struct ModelBytes
{
    QByteArray moc;
    QByteArray physics;
    EncodableList textures;
    QHash<QString, std::vector<ExpressionEntry>> expressions;
};

ModelBytes readModelBytes()
{
    const ModelFile file = readModelFile();
    ModelBytes bytes;
    // The paths are resolved before the moc, physics and texture bytes are read. Physics is
    // optional: without a string for it, its byte array stays empty.
    const QString moc = referencedAsset(file.references, "Moc", kInvalidAssetPath);
    std::optional<QString> physics;
    if (core::jsonMember(file.references, "Physics").is_string())
        physics = referencedAsset(file.references, "Physics", kInvalidAssetPath);
    const std::vector<QString> textures = textureAssets(file.references, kInvalidAssetPath);
    bytes.expressions = readExpressions(file.references, kInvalidAssetPath);
    bytes.moc = core::readBundleAsset(moc);
    if (physics)
        bytes.physics = core::readBundleAsset(*physics);
    for (const QString &texture : textures)
        bytes.textures.emplace_back(core::readBundleAsset(texture));
    return bytes;
}

} // namespace

Live2DGpuPort::Live2DGpuPort(platform::BinaryMessenger *messenger, platform::TextureRegistry *textures)
    : m_messenger(messenger), m_messengerAlive(messenger ? messenger->lifetime() : std::weak_ptr<const char>()),
      m_textures(textures)
{
}

GpuLive2DModel::GpuLive2DModel(std::shared_ptr<platform::MethodChannel> channel, Live2DGpuPort port)
    : m_channel(std::move(channel)), m_port(port)
{
}

GpuLive2DModel::~GpuLive2DModel()
{
    dispose();
}

GpuLive2DModel *GpuLive2DModel::registered(qint64 textureId)
{
    return registry().value(textureId);
}

// The waits for the files and for the plug-in are each followed by a new look at port.messenger(),
// which may have gone meanwhile. The caller gets a complete model or an exception.
QCoro::Task<std::unique_ptr<GpuLive2DModel>> GpuLive2DModel::load(int maxTextureSize, std::int64_t nativeApi,
                                                                  Live2DGpuPort port)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (!port.messenger())
        throw core::StateError(QStringLiteral("No Live2D texture plug-in on this platform"));

    QCoro::Task<ModelBytes> reading = onWorker(&readModelBytes);
    ModelBytes bytes = co_await std::move(reading);
    const double assetsMs = elapsedMs(stopwatch);
    // The messenger's owner may have been torn down while the files were read.
    platform::BinaryMessenger *messenger = port.messenger();
    if (!messenger)
        throw core::StateError(kPlugInGone);
    std::shared_ptr<platform::MethodChannel> channel = channelFor(*messenger);

    // A maxTextureSize of 0 is sent as 4096; other values go through unchanged.
    EncodableMap arguments{
        {EncodableValue("moc"), EncodableValue(bytes.moc)},
        {EncodableValue("nativeApi"), EncodableValue(std::int64_t(nativeApi))},
        {EncodableValue("physics"), EncodableValue(bytes.physics)},
        {EncodableValue("textures"), EncodableValue(std::move(bytes.textures))},
        {EncodableValue("maxTextureSize"), EncodableValue(std::int32_t(maxTextureSize == 0 ? 4096 : maxTextureSize))},
    };
    EncodableValue reply = co_await channel->invoke(QStringLiteral("create"), EncodableValue(std::move(arguments)));
    if (!port.messenger())
        throw core::StateError(kPlugInGone);
    if (reply.isNull())
        throw core::StateError(QStringLiteral("Native GPU returned no texture"));

    // From here the unique_ptr takes care of the native texture: if a check below throws after
    // textureId was read, the destructor runs dispose(), which tells the plug-in to drop that id.
    std::unique_ptr<GpuLive2DModel> model(new GpuLive2DModel(channel, port));
    model->m_textureId = requiredInteger(reply, "textureId");
    model->m_meshCount = int(requiredInteger(reply, "meshCount"));
    model->m_maxSize = int(requiredInteger(reply, "maxSize"));
    requiredInteger(reply, "atlasBytes");
    const EncodableList *bounds = member(reply, "bounds") ? member(reply, "bounds")->as<EncodableList>() : nullptr;
    std::array<double, 4> edges{};
    if (!bounds || bounds->size() != 4)
        throw core::TypeError(QStringLiteral("The plug-in's reply has no four \"bounds\""));
    for (std::size_t at = 0; at < 4; ++at) {
        const std::optional<double> edge = number(&(*bounds)[at]);
        if (!edge)
            throw core::TypeError(QStringLiteral("The plug-in's \"bounds\" are not numbers"));
        edges[at] = *edge;
    }
    // The four numbers are two corners, not a corner and a size: [-1, -2, 1, 2] gives a rectangle
    // 2 wide and 4 high.
    model->m_bounds = QRectF(QPointF(edges[0], edges[1]), QPointF(edges[2], edges[3]));
    if (const EncodableValue *backend = member(reply, "backend"); backend && backend->is<QString>())
        model->m_backend = *backend->as<QString>();
    model->m_expressions = std::move(bytes.expressions);
    model->m_metrics.insert(QStringLiteral("assets_ms"), assetsMs);
    model->m_metrics.insert(QStringLiteral("load_ms"), elapsedMs(stopwatch));
    // The plug-in's figures come last, so one named assets_ms or load_ms would replace the value
    // set above. Entries that are not numbers are passed over.
    if (const EncodableValue *metrics = member(reply, "loadMetrics")) {
        if (const EncodableMap *entries = metrics->as<EncodableMap>()) {
            for (const auto &[key, value] : *entries) {
                const std::optional<double> figure = number(&value);
                if (key.is<QString>() && figure)
                    model->m_metrics.insert(*key.as<QString>(), *figure);
            }
        }
    }
    // Registered last, so that an event can only reach a fully built model.
    registry().insert(model->m_textureId, model.get());
    co_return model;
}

// A tick that comes while a frame is under way is dropped with its dt, not queued, so slow frames
// do not pile up. The three lists run in parallel: entry n of each describes the same parameter.
// Without a surface size they are only stored, for configureSurface() to send.
void GpuLive2DModel::tick(double t, double dt, double mouth, const QString &expression)
{
    if (m_disposed || m_error || m_inFlight)
        return;
    EncodableList ids;
    std::vector<double> values;
    std::vector<std::int32_t> blends;
    static const std::vector<ExpressionEntry> noExpression;
    const auto found = m_expressions.constFind(expression);
    applyLive2DParameters(
        [&](const QString &id, double value, int blend) {
            ids.emplace_back(id);
            values.push_back(value);
            blends.push_back(std::int32_t(blend));
        },
        found == m_expressions.constEnd() ? noExpression : *found, parameters(), studioDrives(), weights(), mouth, t);
    m_pending = EncodableMap{{EncodableValue("ids"), EncodableValue(std::move(ids))},
                             {EncodableValue("values"), EncodableValue(std::move(values))},
                             {EncodableValue("blends"), EncodableValue(std::move(blends))}};
    if (m_width > 0 && m_height > 0)
        submit(dt);
}

// The scale is stored even when the size stays the same, while an empty size leaves the former one
// in place. A real change redraws with a delta of 0, at once or after the frame under way; if no
// tick has run yet, one is made here to produce the parameters.
void GpuLive2DModel::configureSurface(QSizeF view, const QString &quality, double pixelRatio)
{
    if (m_disposed || m_error)
        return;
    const GpuOutputSize output = gpuOutputSize(view, quality, m_maxSize, pixelRatio);
    m_outputScale = output.scale;
    if ((output.width == m_width && output.height == m_height) || output.width == 0 || output.height == 0)
        return;
    m_width = output.width;
    m_height = output.height;
    if (m_inFlight)
        m_rerender = true;
    else if (!m_pending)
        tick(0, 0);
    else
        submit(0);
}

void GpuLive2DModel::surfaceAvailable()
{
    if (m_disposed || m_error || m_width <= 0 || m_height <= 0)
        return;
    if (m_inFlight)
        m_rerender = true;
    else if (m_pending)
        submit(0);
}

// The flag is set first because render() starts at once and clears it itself; set afterwards, it
// could stay true for good if the reply came without a wait. Nobody awaits the task, so render()
// catches the call's failures.
void GpuLive2DModel::submit(double delta)
{
    m_inFlight = true;
    render(delta);
}

QCoro::Task<void> GpuLive2DModel::render(double delta)
{
    // Taken before the wait, since the model may be destroyed during it. Afterwards the token is
    // tested before m_disposed, because that member can only be read while the model exists.
    const core::AliveToken alive = m_alive.token();
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The delta is held between 0 and 0.05: 0.2 after a long gap is sent as 0.05, and a negative
    // one as 0.
    EncodableMap arguments{{EncodableValue("id"), EncodableValue(std::int64_t(m_textureId))},
                           {EncodableValue("width"), EncodableValue(std::int32_t(m_width))},
                           {EncodableValue("height"), EncodableValue(std::int32_t(m_height))},
                           {EncodableValue("delta"), EncodableValue(std::clamp(delta, 0.0, 0.05))}};
    // Copied, not moved: m_pending must remain for a redraw without a new tick.
    if (m_pending)
        arguments.insert(arguments.end(), m_pending->begin(), m_pending->end());
    std::shared_ptr<platform::MethodChannel> channel = m_channel;
    std::optional<QString> failure;
    try {
        EncodableValue reply = co_await channel->invoke(QStringLiteral("frame"), EncodableValue(std::move(arguments)));
        if (!alive || m_disposed)
            co_return;
        if (reply.isNull())
            throw core::StateError(QStringLiteral("Native GPU returned no frame"));
        const EncodableValue *paused = member(reply, "paused");
        // A paused reply is no failure: it leaves the figures and the frame count as they were.
        if (!(paused && paused->is<bool>() && *paused->as<bool>())) {
            m_updateMs = number(member(reply, "updateMicros")).value_or(0) / 1000;
            m_submitMs = number(member(reply, "submitMicros")).value_or(0) / 1000;
            m_roundTripMs = elapsedMs(stopwatch);
            m_outputWidth = int(requiredInteger(reply, "width"));
            m_outputHeight = int(requiredInteger(reply, "height"));
            ++m_frames;
        }
    } catch (...) {
        if (!alive || m_disposed)
            co_return;
        failure = platform::failureSummary(std::current_exception());
    }
    m_inFlight = false;
    if (failure) {
        // Once m_error is set, tick(), configureSurface() and surfaceAvailable() return early.
        m_error = failure;
        // A listener may destroy the model.
        emit changed();
        co_return;
    }
    // However many requests came in during the frame, one redraw serves them with the latest size.
    // The flag is cleared before submit() so that a request during the new frame is not lost.
    if (!m_disposed && !m_error && m_rerender) {
        m_rerender = false;
        submit(0);
    }
}

// May run more than once, as the destructor calls it again. m_disposed is set first, so a frame
// still waiting for its reply changes nothing when it resumes.
void GpuLive2DModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // This model may not be registered, as when load() threw before the end, or another may hold
    // the id; only its own entry is removed.
    if (registry().value(m_textureId) == this)
        registry().remove(m_textureId);
    // An id of 0 stands for no texture, so there is nothing to release. The plug-in's answer is
    // ignored.
    if (m_textureId != 0) {
        m_channel->invokeMethod(QStringLiteral("dispose"),
                                EncodableValue(EncodableMap{{EncodableValue("id"), EncodableValue(std::int64_t(m_textureId))}}),
                                [](const platform::MethodResponse &) {});
    }
    disconnect(this, &Live2DModel::changed, nullptr, nullptr);
}

} // namespace live2d_stage

#include "moc_gpu_live2d_model.cpp"
