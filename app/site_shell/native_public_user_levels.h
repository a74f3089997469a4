#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace core {
class SiteClient;
}

namespace site_shell {

// Other users' public growth levels for one screen, loaded from the site in batches and kept
// for five minutes per user. The cache belongs to one site origin and empties when the site
// address moves to another.
class NativePublicUserLevels
{
public:
    static constexpr int kMaxIdsPerRequest = 60;
    static constexpr qint64 kFreshSeconds = 300;

    // siteUrl gives the current site address each time it is needed (the room controller's).
    NativePublicUserLevels(core::SiteClient &client, std::function<QString()> siteUrl,
                           const core::Clock &clock = core::Clock::system());
    ~NativePublicUserLevels();

    // Loads the levels of ids (any JSON values; their trimmed text forms) that are not fresh.
    // Identical batches share one request. Fails with the site client's ApiFailure, or
    // "无法读取公开成长等级" when the site's answer is no success; the cache keeps what it had.
    QCoro::Task<void> hydrate(QList<core::Json> ids);

    // The cached level of id's text form, 1 when there is none.
    int level(const core::Json &id) const;

private:
    struct Entry
    {
        qint64 fetchedMicros = 0;
        int level = 1;
    };
    struct PendingLoad;

    QCoro::Task<void> runLoad(QString key, QString origin, QStringList ids, std::shared_ptr<PendingLoad> pending);
    QCoro::Task<void> load(QString origin, QStringList ids);

    core::SiteClient &m_client;
    std::function<QString()> m_siteUrl;
    const core::Clock &m_clock;
    QHash<QString, Entry> m_levels;
    QHash<QString, std::shared_ptr<PendingLoad>> m_loads;
    QString m_origin;
    core::AliveGuard m_alive;
};

} // namespace site_shell
