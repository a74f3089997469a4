#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace core {
class SiteRepository;
class WindowLifecycle;
}

namespace room_engine {
class RoomController;
}

namespace site_pages {

// What the hub shows: the hub preview (a stored copy first), the public settings and the latest
// articles, with the error and notice lines. A newer load, an account or site change and the
// page's end drop older results. Also carries the hub's one action: entering the room with a text.
class HubPageState : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void(const QString &path)> navigate;
        std::function<void(const QString &text)> snackBar;
        // Whether the hub is the route on top; a resume reloads only then.
        std::function<bool()> isTop;
    };

    static constexpr std::chrono::milliseconds kReadLimit{8000};

    HubPageState(room_engine::RoomController &controller, Hooks hooks, QObject *parent = nullptr,
                 std::chrono::milliseconds readLimit = kReadLimit);
    ~HubPageState() override;

    // Starts listening to the controller and to lifecycle (which may be null) and loads.
    void start(core::WindowLifecycle *lifecycle);

    const core::Json &preview() const { return m_preview; }
    const core::Json &settings() const { return m_settings; }
    const core::Json &latest() const { return m_latest; }
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    bool loading() const { return m_loading; }
    int generation() const { return m_generation; }
    QString siteUrl() const;

    core::Json featured() const;
    core::Json recent() const;

    // The whole reload; ends when all three reads have ended.
    QCoro::Task<void> load();
    // Stores the trimmed text as the room's composer draft and opens "/room".
    QCoro::Task<void> enter(QString text);

signals:
    void changed();
    // The account or site changed: the message field starts empty.
    void draftCleared();

private:
    void accountChanged();
    void resumed(bool foreground);
    QString repoScope() const;
    QCoro::Task<void> loadSettings(int generation);
    QCoro::Task<void> loadLatest(int generation);

    room_engine::RoomController &m_controller;
    Hooks m_hooks;
    std::chrono::milliseconds m_readLimit;
    std::unique_ptr<core::SiteRepository> m_repo;
    core::Json m_preview = core::Json::object();
    core::Json m_settings = core::Json::object();
    core::Json m_latest = core::Json::array();
    QString m_scope;
    QString m_site;
    QString m_error;
    QString m_notice;
    bool m_loading = true;
    int m_generation = 0;
};

} // namespace site_pages
