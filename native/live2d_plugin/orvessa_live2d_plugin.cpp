/*
 * Answers the channel's calls by moving the heavy work to the render queue and bringing each reply
 * back to the main thread. The scenes map and the registry are touched only on the main thread,
 * while queued work holds its own reference to the texture. Work that must look at the plug-in's
 * state afterwards carries a weak pointer and checks it on return. Closing a texture is always
 * queued, so it runs where the drawing runs.
 */
#include "orvessa_live2d_plugin.h"

#include "channel_arguments.h"
#include "frame_rendering.h"
#include "ov_live_texture.h"
#include "render_queue.h"
#include "scene_creation.h"

#include <exception>

namespace {

using platform::EncodableMap;
using platform::EncodableValue;
using platform::MethodResult;
using Reply = std::shared_ptr<MethodResult>;

// The message is copied into a string before the hop, because the exception is gone by the time
// the main thread runs.
void replyFailure(const Reply &result, const std::exception &failure)
{
    onMainThread([result, message = QString::fromUtf8(failure.what())] { result->error("gpu", message); });
}

} // namespace

void OrvessaLive2dPlugin::registerWithRegistrar(platform::PluginRegistrar &registrar)
{
    auto plugin = std::make_shared<OrvessaLive2dPlugin>(registrar.textures(), registrar.messenger());
    // The channel's handler lives as long as the plug-in: the plug-in owns the channel, and the
    // channel removes its handler when it goes.
    OrvessaLive2dPlugin *receiver = plugin.get();
    receiver->m_channel.setMethodCallHandler(
        [receiver](const platform::MethodCall &call, std::shared_ptr<MethodResult> result) {
            receiver->handleMethodCall(call, std::move(result));
        });
    registrar.publish(std::move(plugin));
}

// The channel is declared after the state and so is destroyed before it; its handler cannot
// outlive the scenes it looks up.
OrvessaLive2dPlugin::OrvessaLive2dPlugin(platform::TextureRegistry &registry, platform::BinaryMessenger &messenger)
    : m_state(std::make_shared<Live2dPluginState>()), m_channel(messenger, QString::fromLatin1(kChannel))
{
    m_state->registry = &registry;
}

OrvessaLive2dPlugin::~OrvessaLive2dPlugin()
{
    if (m_state->scenes.isEmpty())
        return;
    // The list holds shared pointers, so the textures survive the plug-in until this work has run.
    // After detachFromEngine() the map is empty and nothing is queued here.
    RenderQueue::shared().post([textures = m_state->scenes.values()] {
        for (const std::shared_ptr<OVLiveTexture> &texture : textures)
            texture->close();
    });
}

void OrvessaLive2dPlugin::handleMethodCall(const platform::MethodCall &call, std::shared_ptr<MethodResult> result)
{
    // This test has to come first: after detaching, the registry is null, and create() and
    // dispose() use it unchecked.
    if (m_state->closed) {
        result->error("disposed", QStringLiteral("Renderer closed"));
        return;
    }
    // Arguments that are not a map are replaced by an empty one, so the lookups below find nothing
    // and the call gets an ordinary error.
    const EncodableValue arguments = call.arguments.is<EncodableMap>() ? call.arguments : EncodableValue(EncodableMap{});
    if (call.method == QLatin1String("create")) {
        create(arguments, std::move(result));
        return;
    }
    const EncodableValue *idEntry = channel_arguments::entry(arguments, "id");
    const std::optional<std::int64_t> id = idEntry ? idEntry->integer() : std::nullopt;
    // A missing, mistyped or unknown id gets the same answer, even for a method that does not
    // exist. Past this point dispose() and draw() may count on the id being in the map.
    if (!id || !m_state->scenes.contains(*id)) {
        result->error("disposed", QStringLiteral("Unknown renderer"));
        return;
    }
    if (call.method == QLatin1String("dispose"))
        dispose(*id, std::move(result));
    else if (call.method == QLatin1String("frame") || call.method == QLatin1String("snapshot"))
        draw(*id, call.method, arguments, std::move(result));
    else
        result->notImplemented();
}

void OrvessaLive2dPlugin::create(const EncodableValue &arguments, Reply result)
{
    auto texture = std::make_shared<OVLiveTexture>();
    const qint64 id = m_state->registry->registerTexture(texture);
    // The id is set before the work is queued, since the failure path reads it back from the
    // texture.
    texture->setTextureId(id);
    m_state->scenes.insert(id, texture);
    // The arguments are captured by value because the caller's reference ends long before the
    // queue gets to them. The weak pointer keeps a pending creation from holding the state alive.
    RenderQueue::shared().post([texture, arguments, state = std::weak_ptr(m_state), result] {
        try {
            EncodableValue reply = createScene(*texture, arguments);
            onMainThread([result, reply = std::move(reply)] { result->success(reply); });
        } catch (const std::exception &failure) {
            // A creation that fails leaves no trace: closed here, forgotten on the main thread.
            texture->close();
            onMainThread([state, texture, result, message = QString::fromUtf8(failure.what())] {
                const qint64 id = texture->textureId();
                if (const auto live = state.lock()) {
                    // The entry is removed only if it still names this texture; by now the id may
                    // have been disposed of.
                    if (live->scenes.value(id) == texture)
                        live->scenes.remove(id);
                    if (live->registry)
                        live->registry->unregisterTexture(id);
                }
                result->error("gpu", message);
            });
        }
    });
}

void OrvessaLive2dPlugin::dispose(qint64 id, Reply result)
{
    // Taking the entry out at once makes later calls with this id fail as unknown, even while the
    // closing still waits in the queue. Success is answered only after close() has run.
    std::shared_ptr<OVLiveTexture> texture = m_state->scenes.take(id);
    m_state->registry->unregisterTexture(id);
    RenderQueue::shared().post([texture, result] {
        texture->close();
        onMainThread([result] { result->success(); });
    });
}

void OrvessaLive2dPlugin::draw(qint64 id, const QString &method, const EncodableValue &arguments, Reply result)
{
    // This reference keeps the texture object alive through the queued work, even if dispose()
    // drops the map's entry meanwhile.
    std::shared_ptr<OVLiveTexture> texture = m_state->scenes.value(id);
    const bool snapshot = method == QLatin1String("snapshot");
    RenderQueue::shared().post([texture, arguments, snapshot, state = std::weak_ptr(m_state), result] {
        try {
            if (snapshot) {
                QByteArray rgba = snapshotFrame(*texture);
                // The pixels are moved into the reply, which avoids copying a whole frame.
                onMainThread([result, rgba = std::move(rgba)] { result->success(rgba); });
                return;
            }
            FrameOutcome outcome = renderFrame(*texture, arguments);
            onMainThread([state, texture, result, outcome = std::move(outcome)] {
                // A texture disposed meanwhile gets its answer but no frame notice.
                const qint64 id = texture->textureId();
                // The notice is left out when the frame was skipped, the plug-in is gone or
                // detached, or the id no longer leads to this texture. The reply below is sent in
                // each of these cases.
                const auto live = state.lock();
                if (outcome.drawn && live && live->registry && live->scenes.value(id) == texture)
                    live->registry->markFrameAvailable(id);
                result->success(outcome.reply);
            });
        } catch (const std::exception &failure) {
            replyFailure(result, failure);
        }
    });
}

void OrvessaLive2dPlugin::detachFromEngine()
{
    // The flag turns away new calls, while replies already under way notice the null registry.
    // Each texture is unregistered before that pointer is cleared, and the map is emptied so that
    // the destructor does not queue the closing again.
    m_state->closed = true;
    for (auto it = m_state->scenes.cbegin(); it != m_state->scenes.cend(); ++it) {
        m_state->registry->unregisterTexture(it.key());
        RenderQueue::shared().post([texture = it.value()] { texture->close(); });
    }
    m_state->scenes.clear();
    m_state->registry = nullptr;
}
