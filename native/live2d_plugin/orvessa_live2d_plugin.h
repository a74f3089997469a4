#pragma once

#include "embedding/method_channel.h"
#include "embedding/plugin_registrar.h"

#include <QHash>

#include <memory>

namespace platform {
class TextureRegistry;
}

class OVLiveTexture;

// The Live2D texture plug-in: App reaches it only through the channel "vizid.orvessa/live2d_gpu"
// with the standard method codec.
class Q_DECL_EXPORT OrvessaLive2dPlugin final : public platform::Plugin
{
public:
    static constexpr const char *kChannel = "vizid.orvessa/live2d_gpu";
    static constexpr const char *kRegistrarKey = "OrvessaLive2dPlugin";

    // The class registration entry: makes the plug-in over the registrar's texture registry,
    // opens the channel on its messenger with the plug-in answering calls, and publishes it.
    static void registerWithRegistrar(platform::PluginRegistrar &registrar);

    OrvessaLive2dPlugin(platform::TextureRegistry &registry, platform::BinaryMessenger &messenger);
    ~OrvessaLive2dPlugin() override;

    void handleMethodCall(const platform::MethodCall &call, std::shared_ptr<platform::MethodResult> result);

    int sceneCount() const { return int(m_scenes.size()); }

private:
    platform::TextureRegistry &m_registry;
    // Live scenes by texture id.
    QHash<qint64, std::shared_ptr<OVLiveTexture>> m_scenes;
    platform::MethodChannel m_channel;
};
