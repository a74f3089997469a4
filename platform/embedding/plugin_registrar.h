#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {

class BinaryMessenger;
class TextureRegistry;
struct PlatformServices;

// A plug-in object that the engine keeps for the whole run once it is published.
class Plugin
{
public:
    virtual ~Plugin() = default;
    // The engine is going away: stop answering and release what the engine lent.
    virtual void detachFromEngine() {}
};

// What a plug-in gets while it registers: the engine's messenger, texture registry, service
// slots and view. The registrar is released after registration; a plug-in keeps what it needs.
class PluginRegistrar
{
public:
    using Publisher = std::function<void(std::shared_ptr<Plugin>)>;

    PluginRegistrar(QString key, BinaryMessenger &messenger, TextureRegistry &textures,
                    PlatformServices &services, QWidget *view, Publisher publisher);

    const QString &key() const { return m_key; }
    BinaryMessenger &messenger() const { return m_messenger; }
    TextureRegistry &textures() const { return m_textures; }
    PlatformServices &services() const { return m_services; }
    // The view the engine draws into; its window() is the application's main window.
    QWidget *view() const { return m_view; }

    // Hands the plug-in object to the engine, which keeps it under this registrar's key.
    void publish(std::shared_ptr<Plugin> plugin);

private:
    QString m_key;
    BinaryMessenger &m_messenger;
    TextureRegistry &m_textures;
    PlatformServices &m_services;
    QPointer<QWidget> m_view;
    Publisher m_publisher;
};

class PluginRegistry
{
public:
    virtual ~PluginRegistry() = default;
    virtual std::unique_ptr<PluginRegistrar> registrarForPlugin(const QString &key) = 0;
};

struct PluginEntry
{
    // The plug-in's class name; the registrar is asked for under it.
    QString key;
    // Without one, the registrar is asked for and released and nothing registers.
    void (*registerWith)(PluginRegistrar &registrar) = nullptr;
};

// Registers each plug-in in list order, each with a registrar of its own.
void registerPlugins(PluginRegistry &registry, const QList<PluginEntry> &plugins);

} // namespace platform
