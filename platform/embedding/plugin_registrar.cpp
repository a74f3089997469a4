/*
 * Runs the registration of a list of plug-ins, asking the registry for a registrar per entry, and
 * passes a published plug-in on to the publisher callback.
 */
#include "plugin_registrar.h"

namespace platform {

PluginRegistrar::PluginRegistrar(QString key, BinaryMessenger &messenger, TextureRegistry &textures,
                                 PlatformServices &services, QWidget *view, Publisher publisher)
    : m_key(std::move(key)), m_messenger(messenger), m_textures(textures), m_services(services), m_view(view),
      m_publisher(std::move(publisher))
{
}

void PluginRegistrar::publish(std::shared_ptr<Plugin> plugin)
{
    if (m_publisher)
        m_publisher(std::move(plugin));
}

void registerPlugins(PluginRegistry &registry, const QList<PluginEntry> &plugins)
{
    for (const PluginEntry &plugin : plugins) {
        // Released at the end of each pass, so registerWith must not keep the reference it is
        // given.
        const std::unique_ptr<PluginRegistrar> registrar = registry.registrarForPlugin(plugin.key);
        if (registrar && plugin.registerWith)
            plugin.registerWith(*registrar);
    }
}

} // namespace platform
