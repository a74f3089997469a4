#pragma once

#include "embedding/method_channel.h"
#include "embedding/plugin_registrar.h"

#include <QHash>

#include <memory>

namespace platform {
class TextureRegistry;
}

class OVLiveTexture;

// What the plug-in's main-thread work shares with the replies that come back from the render
// queue; a reply that finds it gone only answers.
struct Live2dPluginState
{
    platform::TextureRegistry *registry = nullptr; // null once detached from the engine
    QHash<qint64, std::shared_ptr<OVLiveTexture>> scenes;
    bool closed = false;
};

// The Live2D texture plug-in: App reaches it only through the channel "vizid.orvessa/live2d_gpu"
// with the standard method codec. It draws character scenes through the scene table App hands
// it, on the render queue, into textures of the registry. Channel calls, the scenes map, the
// registry and every reply stay on the main thread.
class Q_DECL_EXPORT OrvessaLive2dPlugin final : public platform::Plugin
{
public:
    static constexpr const char *kChannel = "vizid.orvessa/live2d_gpu";
    static constexpr const char *kRegistrarKey = "OrvessaLive2dPlugin";

    // The class registration entry: makes the plug-in over the registrar's texture registry,
    // opens the channel on its messenger with the plug-in answering calls, and publishes it.
    static void registerWithRegistrar(platform::PluginRegistrar &registrar);

    OrvessaLive2dPlugin(platform::TextureRegistry &registry, platform::BinaryMessenger &messenger);
    // Queues closing the textures still live; queued work owns the textures it uses.
    ~OrvessaLive2dPlugin() override;

    void handleMethodCall(const platform::MethodCall &call, std::shared_ptr<platform::MethodResult> result);
    // Unregisters every texture and answers every later call "Renderer closed".
    void detachFromEngine() override;

    int sceneCount() const { return int(m_state->scenes.size()); }

private:
    void create(const platform::EncodableValue &arguments, std::shared_ptr<platform::MethodResult> result);
    void dispose(qint64 id, std::shared_ptr<platform::MethodResult> result);
    void draw(qint64 id, const QString &method, const platform::EncodableValue &arguments,
              std::shared_ptr<platform::MethodResult> result);

    std::shared_ptr<Live2dPluginState> m_state;
    platform::MethodChannel m_channel;
};
