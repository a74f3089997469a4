#pragma once

#include "core/async.h"

#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace core {
class SiteClient;
}

namespace providers {

// The preparation (translation) of one voice request, shared by every attempt that waits for it.
struct VoicePreparation
{
    core::Gate done;
    std::optional<QString> text;
    std::exception_ptr failure;
};

// One distinct request to the site's voice service. Its key is sent as the idempotency key, so a
// replay or a retry within the day is not charged again.
struct VoiceRequest
{
    QString requestKey;
    qint64 createdMicros = 0;
    std::optional<QString> preparedText;
    std::optional<QString> jobId;
    std::shared_ptr<VoicePreparation> preparation;
};

// The voice requests of one site client, newest last, for the owner (origin, client, session)
// they were made under. Shared by every official voice client over that site client; it goes
// away with the site client.
class VoiceCache
{
public:
    static constexpr int kMaxEntries = 100;

    // The cache of site, made empty at its first use.
    static std::shared_ptr<VoiceCache> of(core::SiteClient *site);
    // Whether site has a cache now (it is dropped when the site client is destroyed).
    static bool exists(const core::SiteClient *site);

    const QString &owner() const { return m_owner; }
    // Empties the cache when owner differs from the one it was filled under.
    void claim(const QString &owner);

    std::shared_ptr<VoiceRequest> find(const QString &key) const;
    // Replaces the entry of key in its place, or appends it and drops the oldest beyond the cap.
    void put(const QString &key, std::shared_ptr<VoiceRequest> entry);
    // Removes key only while it still holds entry (a newer request may have replaced it).
    void remove(const QString &key, const VoiceRequest *entry);
    int size() const { return int(m_entries.size()); }

private:
    QString m_owner;
    QList<QPair<QString, std::shared_ptr<VoiceRequest>>> m_entries;
};

} // namespace providers
