#include "orvessa_live2d_plugin.h"

void OrvessaLive2dPlugin::registerWithRegistrar(platform::PluginRegistrar &registrar)
{
    auto plugin = std::make_shared<OrvessaLive2dPlugin>(registrar.textures(), registrar.messenger());
    // The channel's handler lives as long as the plug-in: the plug-in owns the channel, and the
    // channel removes its handler when it goes.
    OrvessaLive2dPlugin *receiver = plugin.get();
    receiver->m_channel.setMethodCallHandler(
        [receiver](const platform::MethodCall &call, std::shared_ptr<platform::MethodResult> result) {
            receiver->handleMethodCall(call, std::move(result));
        });
    registrar.publish(std::move(plugin));
}

OrvessaLive2dPlugin::OrvessaLive2dPlugin(platform::TextureRegistry &registry, platform::BinaryMessenger &messenger)
    : m_registry(registry), m_channel(messenger, QString::fromLatin1(kChannel))
{
}

OrvessaLive2dPlugin::~OrvessaLive2dPlugin() = default;

void OrvessaLive2dPlugin::handleMethodCall(const platform::MethodCall &, std::shared_ptr<platform::MethodResult> result)
{
    // The renderer ("create", "frame", "snapshot", "dispose") is not part of this build yet:
    // every call is answered as not implemented, which App sees as a missing plug-in.
    result->notImplemented();
}
