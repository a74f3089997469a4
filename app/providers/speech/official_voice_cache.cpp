/*
 * Keeps a table of voice request lists keyed by the address of the site client. A caller takes the
 * list with of, then must call claim before find, because find compares keys and does not look at
 * the owner. Shared pointers keep a list or an entry usable for a holder after it has left the
 * table.
 */
#include "providers/speech/official_voice_cache.h"

#include "core/site/site_client.h"

#include <QHash>

namespace providers {
namespace {

// Only touched on the UI thread, like the site clients themselves.
QHash<const core::SiteClient *, std::shared_ptr<VoiceCache>> &caches()
{
    static QHash<const core::SiteClient *, std::shared_ptr<VoiceCache>> table;
    return table;
}

} // namespace

std::shared_ptr<VoiceCache> VoiceCache::of(core::SiteClient *site)
{
    auto &table = caches();
    auto found = table.find(site);
    if (found != table.end())
        return *found;
    auto cache = std::make_shared<VoiceCache>();
    table.insert(site, cache);
    // The address may be reused by a later client; its cache must not be.
    QObject::connect(site, &QObject::destroyed, [site] { caches().remove(site); });
    return cache;
}

bool VoiceCache::exists(const core::SiteClient *site)
{
    return caches().contains(site);
}

void VoiceCache::claim(const QString &owner)
{
    if (m_owner == owner)
        return;
    m_entries.clear();
    m_owner = owner;
}

std::shared_ptr<VoiceRequest> VoiceCache::find(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    return nullptr;
}

void VoiceCache::put(const QString &key, std::shared_ptr<VoiceRequest> entry)
{
    // A replaced entry keeps its age: the new request is dropped as early as the old one would
    // have been.
    for (auto &existing : m_entries) {
        if (existing.first == key) {
            existing.second = std::move(entry);
            return;
        }
    }
    m_entries.append({key, std::move(entry)});
    while (m_entries.size() > kMaxEntries)
        m_entries.removeFirst();
}

void VoiceCache::remove(const QString &key, const VoiceRequest *entry)
{
    // This compares addresses: after put swaps A for B under one key, a late remove for A leaves
    // B.
    m_entries.removeIf([&](const auto &existing) { return existing.first == key && existing.second.get() == entry; });
}

} // namespace providers
