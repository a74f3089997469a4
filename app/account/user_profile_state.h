#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace core {
class AppContext;
class Session;
class SiteRepository;
}

namespace account {

// What the public profile of one site user shows: the profile answer, the user's growth row,
// the stale-copy notice, the error, the category filter and the follow request. Results of a
// load that a newer load, a route change, an account change or closing overtook are dropped.
class UserProfilePageState : public QObject
{
    Q_OBJECT

public:
    UserProfilePageState(core::Session &controller, QString route, QObject *parent = nullptr);
    ~UserProfilePageState() override;

    // Starts listening to the controller and loads.
    void start();
    void setRoute(const QString &route);

    // The second path segment of the route, trimmed.
    const QString &username() const { return m_username; }
    const core::Json &profile() const { return m_profile; }
    core::Json user() const;
    core::Json stats() const;
    core::Json viewer() const;
    core::Json articles() const;
    const core::Json &growthRow() const { return m_growthRow; }
    const QString &notice() const { return m_notice; }
    const QString &error() const { return m_error; }
    const QString &category() const { return m_category; }
    void setCategory(const QString &category);
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    int generation() const { return m_generation; }
    QString scope() const;

    QString displayName() const;
    bool isSelf() const;
    bool isFollowing() const;
    bool signedIn() const;
    // The user's growth level, from the growth row.
    int level() const;
    // The route of an article row.
    static QString articlePath(const core::Json &article);

    QCoro::Task<void> load();
    // Returns false when a sign-in is needed instead.
    QCoro::Task<bool> toggleFollow();

signals:
    void changed();

private:
    void accountChanged();
    void reset();

    core::Session &m_controller;
    std::unique_ptr<core::SiteRepository> m_repo;
    QString m_route;
    QString m_username;
    QString m_scope;
    core::Json m_profile = core::Json::object();
    core::Json m_growthRow = core::Json::object();
    QString m_notice;
    QString m_error;
    QString m_category;
    bool m_loading = true;
    bool m_busy = false;
    int m_generation = 0;
};

} // namespace account
