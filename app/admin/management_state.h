#pragma once

#include "admin/service/management_service.h"
#include "core/async.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {
class Session;
}

namespace admin {

// What the management page knows and does without its widgets: who is acting (moderator or
// terminal administrator), the open panel with its data, and the runner of every action. Every
// asynchronous step is applied only while its generation and account scope are still current.
class ManagementState : public QObject
{
    Q_OBJECT

public:
    ManagementState(core::Session &controller, QString path, QObject *parent = nullptr);
    ~ManagementState() override;

    core::Session &controller() const { return m_controller; }
    const QString &path() const { return m_path; }

    bool terminal() const;
    bool admin() const { return m_admin; }
    bool superAdmin() const;
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const QString &panel() const { return m_panel; }
    const QString &error() const { return m_error; }
    // Why the last terminal sign-in failed, shown with the sign-in form ("" after one that did not
    // fail): the error line above may still hold an older failure worded the same.
    const QString &loginError() const { return m_loginError; }
    const QString &notice() const { return m_notice; }
    const QString &statusFilter() const { return m_statusFilter; }
    int page() const { return m_page; }
    int totalPages() const { return m_totalPages; }
    int total() const { return m_total; }
    qint64 generation() const { return m_generation; }
    const core::Json &me() const { return m_me; }
    const core::Json &result() const { return m_result; }
    core::Json &result() { return m_result; }
    const core::Json &summary() const { return m_summary; }
    const core::Json &preferences() const { return m_preferences; }
    core::Json &preferences() { return m_preferences; }
    const core::Json &rows() const { return m_rows; }
    const core::Json &categories() const { return m_categories; }

    // The list search and the terminal sign-in, as typed.
    QString search;
    QString username;
    QString password;
    // The account and settings fields by key; created on first use.
    QString &field(const QString &key) { return m_fields[key]; }
    QString fieldText(const QString &key) const { return m_fields.value(key); }

    // A fresh service for the current session and site.
    ManagementService api() const;
    QStringList panels() const;
    // The site origin and account id ("guest" without one); kept across an expired session.
    QString accountScope() const;
    QString accountKey() const;
    // The account may use the terminal's own sign-in: an administrator with a live session.
    bool canUseTerminalSignIn() const;

    QCoro::Task<void> verify();
    QCoro::Task<void> load();
    QCoro::Task<void> login();
    QCoro::Task<void> signOut();
    // "验证终端账号": back to the sign-in section.
    void dropVerification();
    void choosePanel(const QString &key);
    void chooseStatus(const QString &key);
    void goToPage(int page);
    void runSearch();
    // The retry and pull-to-refresh: verifies while nobody is verified, else reloads.
    QCoro::Task<void> refresh();

    // Runs one action that changes the site; does nothing while busy or loading. On success the
    // notice becomes message unless the action set one; with reload the panel loads again.
    QCoro::Task<void> mutate(std::function<QCoro::Task<void>()> action, QString message, bool reload = true);
    void setNotice(const QString &notice);
    // The values of the open panel changed on the device (switches).
    void touch() { emit changed(); }

    // Ends every pending step and empties the password.
    void dispose();

signals:
    void changed();
    // The password field is to be emptied.
    void passwordCleared();

private:
    bool valid(qint64 generation, const QString &scope) const;
    void accountChanged();
    void apply(const core::Json &data, const core::Json &summary, const core::Json &categories, int page);
    void fail(const std::exception_ptr &failure);
    QString openFirst() const;

    core::Session &m_controller;
    QString m_path;
    bool m_admin = false;
    bool m_loading = true;
    bool m_busy = false;
    bool m_disposed = false;
    QString m_panel = QStringLiteral("articles");
    QString m_error;
    QString m_loginError;
    QString m_notice;
    QString m_statusFilter = QStringLiteral("all");
    QString m_accountKey;
    qint64 m_generation = 0;
    int m_page = 1;
    int m_totalPages = 1;
    int m_total = 0;
    core::Json m_me = core::Json::object();
    core::Json m_result = core::Json::object();
    core::Json m_summary = core::Json::object();
    core::Json m_preferences = core::Json::object();
    core::Json m_rows = core::Json::array();
    core::Json m_categories = core::Json::array();
    QMap<QString, QString> m_fields;
    core::AliveGuard m_alive;
};

} // namespace admin
