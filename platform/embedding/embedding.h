#pragma once

#include "binary_messenger.h"
#include "plugin_registrar.h"
#include "services/platform_services.h"
#include "texture_registry.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace platform {

// Our stand-in for the UI engine's desktop embedding: the messenger between App and the
// plug-ins, the texture registry, the platform services and the published plug-in objects.
// The runner makes one per run and hands it to App's entry.
class Embedding final : public PluginRegistry
{
public:
    Embedding();
    // Detaches the published plug-ins (last published first) before anything they use goes.
    ~Embedding() override;
    Embedding(const Embedding &) = delete;
    Embedding &operator=(const Embedding &) = delete;

    void setView(QWidget *view) { m_view = view; }
    QWidget *view() const { return m_view; }

    std::unique_ptr<PluginRegistrar> registrarForPlugin(const QString &key) override;
    // Whether a registrar was asked for under key.
    bool hasPlugin(const QString &key) const { return m_keys.contains(key); }
    Plugin *valuePublishedByPlugin(const QString &key) const;

    BinaryMessenger &appMessenger() { return m_messenger.appEnd(); }
    BinaryMessenger &pluginMessenger() { return m_messenger.pluginEnd(); }
    TextureRegistry &textures() { return m_textures; }
    PlatformServices &services() { return m_services; }

private:
    InProcessMessenger m_messenger;
    TextureRegistry m_textures;
    PlatformServices m_services;
    QPointer<QWidget> m_view;
    QStringList m_keys;
    std::vector<std::pair<QString, std::shared_ptr<Plugin>>> m_published;
};

} // namespace platform
