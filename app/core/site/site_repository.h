#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace core {

class DeviceRoomStorage;
class SiteClient;

// A read of site JSON: the whole reply envelope, and whether it is a stored copy with a notice.
struct SiteDocument
{
    Json json;
    bool stale = false;
    QString notice;

    Json data() const { return jsonMember(json, "data"); }
};

// Reads and writes site JSON for one page: shares identical reads in flight, keeps a copy of
// every successful read per account, site and language, offers it when the site cannot be
// reached, and refuses (409) to return or store data across an account or site change.
class SiteRepository
{
public:
    SiteRepository(std::function<std::optional<QString>()> accountId, SiteClient &client,
                   std::function<QString()> siteUrl, DeviceRoomStorage &storage, const Clock &clock = Clock::system());
    ~SiteRepository();

    // origin ":" account id or "guest", plus ":en" while the English mirror is in use.
    QString scope() const;
    // The same without the language part.
    QString identityScope() const;

    QCoro::Task<SiteDocument> read(QString path, bool isPrivate = false);
    QCoro::Task<std::optional<SiteDocument>> cached(QString path, bool isPrivate = false);
    QCoro::Task<Json> write(QString method, QString path, std::optional<Json> body = {});

    // Pause before the second attempt of a read; tests shorten it.
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

private:
    struct PendingRead;
    QCoro::Task<void> runRead(QString key, QString path, bool isPrivate, std::shared_ptr<PendingRead> pending);
    QCoro::Task<SiteDocument> readFresh(QString path, bool isPrivate);

    std::function<std::optional<QString>()> m_accountId;
    SiteClient &m_client;
    std::function<QString()> m_siteUrl;
    DeviceRoomStorage &m_storage;
    const Clock &m_clock;
    std::chrono::milliseconds m_retryDelay{400};
    QHash<QString, std::shared_ptr<PendingRead>> m_inFlight;
    AliveGuard m_alive;
};

} // namespace core
