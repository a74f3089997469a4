#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace core {
class AppContext;
class Clock;
class Session;
}

namespace account {

// Binds an account of another service to the signed-in user: true when one was bound, false
// when the user closed the flow; an ApiFailure when the binding did not finish.
using AccountBinder = std::function<QCoro::Task<bool>(QWidget *context, core::Session &controller)>;

struct UserCenterBinders
{
    AccountBinder qq;
    AccountBinder github;
    AccountBinder google;
};
// Google binds through the system browser, QQ and GitHub through the in-app authorisation browser.
UserCenterBinders defaultUserCenterBinders();

// What the page's dialogs ask; the page fills them.
struct UserCenterDialogs
{
    // Yes or no: true only for "确认".
    std::function<QCoro::Task<bool>(QString title, QString message)> confirm;
    // The message editor: starts with text, reports every change, gives the text to save or none.
    std::function<QCoro::Task<std::optional<QString>>(QString text, std::function<void(const QString &)> changed)>
        editMessage;
};

// Everything the user centre holds: the account's profile, growth and content lists, the tab and
// banners, the editors' texts, and the guarded loads and writes. Every wait notes the generation
// and the account scope and applies its result only while both hold and the state lives.
class UserCenterPageState : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kResumeGapMicros = 1'500'000;

    UserCenterPageState(core::AppContext &context, core::Session &controller,
                        std::function<void(const QString &path)> onNavigate, UserCenterBinders binders,
                        const core::Clock *clock = nullptr, QObject *parent = nullptr);
    ~UserCenterPageState() override;

    // The widget binding entries and dialogs open over; the page.
    void setView(QWidget *view) { m_view = view; }
    void setDialogs(UserCenterDialogs dialogs) { m_dialogs = std::move(dialogs); }
    // Starts listening and loads.
    void start();

    // Derived values.
    QString accountScope() const;
    QString siteUrl() const;
    QString computeAccountKey() const;
    bool loggedIn() const;
    bool refreshing() const { return m_loading || !m_loadingKinds.isEmpty(); }
    QString displayName() const;
    bool profileDirty() const;
    bool canSaveProfile() const;
    bool isAdministrator() const;
    bool kindLoading(const QString &kind) const { return m_loadingKinds.contains(kind); }
    core::Json rows(const QString &kind) const { return m_rows.value(kind, core::Json::array()); }
    bool rowsLoaded(const QString &kind) const { return m_rows.contains(kind); }
    // The current kind's items matching the list search.
    core::Json filtered() const;

    const QString &accountKey() const { return m_accountKey; }
    const QString &tab() const { return m_tab; }
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    int generation() const { return m_generation; }
    int page() const { return m_page; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const core::Json &profile() const { return m_profile; }
    const core::Json &growth() const { return m_growth; }
    QString kindError(const QString &kind) const { return m_kindErrors.value(kind); }
    std::optional<qint64> lastArticlesLoad() const { return m_lastArticlesLoad; }

    // The editors, by name: "nickname", "bio", "search", "filter", "currentPassword",
    // "newPassword", "confirmPassword".
    QString editor(const QString &name) const { return m_editors.value(name); }
    void setEditor(const QString &name, const QString &text);

    void setPage(int page);

    // The operations of the page.
    QCoro::Task<void> load(bool resetEditors = false);
    QCoro::Task<void> loadContent(QString kind);
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {});
    // True when the site accepted the change.
    QCoro::Task<bool> write(QString method, QString path, std::optional<core::Json> body, QString success,
                            bool reload = true);
    void selectTab(const QString &id, bool focusContent = false);
    // Opens another screen.
    void navigate(const QString &path) const
    {
        if (m_onNavigate)
            m_onNavigate(path);
    }
    void refreshAccount();
    QCoro::Task<void> logout();
    void resetProfile(bool clearNotice = true);

    QCoro::Task<void> saveProfile();
    QCoro::Task<void> uploadAvatar();
    QCoro::Task<void> changePassword();
    QCoro::Task<void> unbind(QString provider);
    QCoro::Task<void> bindOAuth(QString provider);
    QCoro::Task<void> deleteItem(QString kind, core::Json item);
    QCoro::Task<void> editMessage(core::Json item);
    // The key of a message's draft.
    QString messageDraftKey(const core::Json &item) const;

    // The navigator's top route moved; resume of the application.
    void routeChanged(bool onTop);
    void resumed();

signals:
    void changed();
    // The editors' texts were set from here; views copy them.
    void editorsChanged();
    // Bring the content panel into view with the keyboard focus.
    void focusContentRequested();

private:
    void onControllerChanged();
    bool current(int generation, const QString &scope) const;
    void clearEditors(std::initializer_list<const char *> names);
    QString failureText(const std::exception_ptr &failure) const;
    QCoro::Task<void> fetchGrowth(int generation, QString scope);

    core::AppContext &m_context;
    core::Session &m_controller;
    std::function<void(const QString &)> m_onNavigate;
    UserCenterBinders m_binders;
    const core::Clock &m_clock;
    QPointer<QWidget> m_view;
    UserCenterDialogs m_dialogs;

    QString m_accountKey;
    QString m_tab = QStringLiteral("profile");
    QString m_error;
    QString m_notice;
    int m_generation = 0;
    int m_page = 1;
    bool m_loading = true;
    bool m_busy = false;
    bool m_resettingProfile = false;
    core::Json m_profile = core::Json::object();
    core::Json m_growth = core::Json::object();
    QSet<QString> m_loadingKinds;
    QHash<QString, QString> m_kindErrors;
    std::optional<qint64> m_lastArticlesLoad;
    std::optional<bool> m_wasCurrent;
    QHash<QString, core::Json> m_rows;
    QHash<QString, QString> m_editors;
};

} // namespace account
