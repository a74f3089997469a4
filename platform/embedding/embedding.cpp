/*
 * Keeps the plug-in objects published under their keys and hands out registrars whose callback
 * feeds that list. The callback holds a plain pointer to the embedding, so it must not run after
 * the embedding is gone. Teardown walks the list backwards.
 */
#include "embedding.h"

#include <algorithm>

namespace platform {

Embedding::Embedding() = default;

Embedding::~Embedding()
{
    for (auto it = m_published.rbegin(); it != m_published.rend(); ++it)
        it->second->detachFromEngine();
    // Release starts after the last detach, and popping from the back fixes its order, which a
    // vector's own destruction would not promise.
    while (!m_published.empty())
        m_published.pop_back();
    // Services may watch the view's window or hold children of it; they go before the messenger.
    m_services = {};
}

std::unique_ptr<PluginRegistrar> Embedding::registrarForPlugin(const QString &key)
{
    if (!m_keys.contains(key))
        m_keys.append(key);
    return std::make_unique<PluginRegistrar>(key, m_messenger.pluginEnd(), m_textures, m_services, m_view,
                                             [this, key](std::shared_ptr<Plugin> plugin) {
                                                 if (!plugin)
                                                     return;
                                                 // Keeps one entry per key and moves a republished
                                                 // one to the end: A, B, A leaves B, A, so A detaches
                                                 // first.
                                                 std::erase_if(m_published, [&key](const auto &entry) {
                                                     return entry.first == key;
                                                 });
                                                 m_published.emplace_back(key, std::move(plugin));
                                             });
}

Plugin *Embedding::valuePublishedByPlugin(const QString &key) const
{
    for (const auto &[publishedKey, plugin] : m_published) {
        if (publishedKey == key)
            return plugin.get();
    }
    return nullptr;
}

} // namespace platform
