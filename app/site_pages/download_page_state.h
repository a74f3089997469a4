#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace core {
class Clock;
class Session;
class WindowLifecycle;
}

namespace site_pages {

// What the download page shows: its copy in three languages and the valid releases, first the
// built-in catalogue, then the site's verified one, checked again on a timer and on every return
// to the foreground while the page is on top. A check started while one runs is ignored, except
// after a site change, which drops the running check's result and checks the new site.
class DownloadPageState : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kCheckInterval{300'000};

    struct Options
    {
        // The clock the periodic check waits on (the system's when null).
        const core::Clock *clock = nullptr;
        std::chrono::milliseconds interval = kCheckInterval;
        // The built-in catalogue and the copy, as application assets.
        QString catalogueAsset = QStringLiteral("assets/site/app-releases.json");
        QString copyAsset = QStringLiteral("assets/site/download-copy.json");
    };

    DownloadPageState(core::Session &controller, std::function<bool()> isTop, Options options,
                      QObject *parent = nullptr);
    ~DownloadPageState() override;

    // Reads the assets, checks the site, arms the timer and follows lifecycle (may be null).
    void start(core::WindowLifecycle *lifecycle);

    const core::Json &copy() const { return m_copy; }
    const core::Json &releases() const { return m_releases; }
    bool checking() const { return m_checking; }
    std::optional<bool> channel() const { return m_channel; }
    void setChannel(bool preview);
    // Copy keys of the source label and the status line ("" for none).
    const QString &sourceKey() const { return m_sourceKey; }
    const QString &statusKey() const { return m_statusKey; }
    int generation() const { return m_generation; }
    const QString &siteUrl() const { return m_site; }

    QCoro::Task<void> initialize();
    QCoro::Task<void> refresh();

signals:
    void changed();

private:
    void siteChanged();
    void tick();
    void arm();
    bool foreground() const;

    core::Session &m_controller;
    std::function<bool()> m_isTop;
    Options m_options;
    QPointer<core::WindowLifecycle> m_lifecycle;
    QPointer<QTimer> m_timer;
    core::Json m_copy = core::Json::object();
    core::Json m_releases = core::Json::array();
    bool m_checking = false;
    std::optional<bool> m_channel;
    QString m_sourceKey = QStringLiteral("verified");
    QString m_statusKey;
    int m_generation = 0;
    QString m_site;
    core::AliveGuard m_alive;
};

} // namespace site_pages
