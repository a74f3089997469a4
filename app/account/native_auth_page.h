#pragma once

#include "account/auth_form_rules.h"
#include "account/qq_auth_grant.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace core {
class AppContext;
class Clock;
class Session;
class SiteText;
}

namespace site_shell {
class SiteAvatar;
}

namespace account {

// Asks the user to authorise through another service: (context, controller, return path, bind
// the signed-in account) → a grant, or none when the user cancelled.
using Authoriser = std::function<QCoro::Task<std::optional<QQAuthGrant>>(
    QWidget *context, core::Session &controller, QString redirect, bool bindCurrentAccount)>;

struct NativeAuthPageConfig
{
    // The route text, query included ("/login?redirect=%2Fuser").
    QString route = QStringLiteral("/login");
    std::function<void(const QString &path)> onNavigate;
    Authoriser onQQAuthorize;
    Authoriser onGitHubAuthorize;
    Authoriser onGoogleAuthorize;
    // Start the QQ authorisation once, after the first frame.
    bool autoStartQQ = false;
    // Runs after a sign-in, just before the redirect is asked for.
    std::function<void()> onAuthenticated;
    // The clock of the code cooldowns; the system's when null.
    const core::Clock *clock = nullptr;
};

// The page on which a user signs in, registers, resets a password or finishes a sign-in through
// another service. Every sign-in ends in the controller's login or acceptSiteSession.
class NativeAuthPage : public QWidget
{
    Q_OBJECT

public:
    NativeAuthPage(core::AppContext &context, core::Session &controller, NativeAuthPageConfig config,
                   QWidget *parent = nullptr);
    ~NativeAuthPage() override;

    // A new route text for the page: sign-in and registration switch in place.
    void setRoute(const QString &route);
    const QString &route() const { return m_config.route; }

    AuthMode mode() const { return m_mode; }
    // "", "email", "bind" or "create" while a provider sign-in is finished.
    const QString &step() const { return m_step; }
    const QString &provider() const { return m_provider; }
    bool busy() const { return m_busy; }
    const QString &message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    bool hasGrant() const { return m_grant.has_value(); }
    // Whole seconds until another code may go to the address and purpose the fields show.
    int cooldown() const;
    // The return path of the route.
    QString redirect() const;
    // The title the card shows (untranslated).
    QString title() const;

    void changeMode(AuthMode mode);
    void submit();
    void sendCode();
    void startProvider(const QString &provider);

signals:
    // The state was redrawn.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum Field { Name, QQName, Email, Code, Password, Confirm, FieldCount };
    struct FieldRow
    {
        QWidget *row = nullptr;
        core::SiteText *label = nullptr;
        QLineEdit *edit = nullptr;
        QLabel *error = nullptr;
    };

    void build();
    QWidget *buildCard();
    QWidget *buildBrand();
    FieldRow makeField(const QString &name, const QString &icon, QWidget *parent);
    void refresh();
    void refreshTexts();
    void showMessage(const QString &message, bool error);
    void readRoute();
    void captureInvite();
    void onControllerChanged();
    void clearProvider();
    void setBusy(bool busy);
    void emptyFields(std::initializer_list<Field> fields);
    void chooseStep(const QString &step);
    void chooseLoginMethod(const QString &method);
    bool validate();
    void navigate(const QString &path);

    QString purpose() const;
    QString codeEmail() const;
    QString cooldownKey() const;
    // The existing account is proven by an e-mail code.
    bool codeMethod() const;
    bool nameShown() const;
    bool emailShown() const;
    bool needsCode() const;
    bool needsPassword() const;
    bool newPassword() const;
    bool githubExisting() const;
    QString referralKey() const;
    // The route's "invite" value as given.
    std::optional<QString> queryInvite() const;
    QString providerName() const;
    std::optional<QString> accountId() const;
    bool originsMatch(const QQAuthGrant &grant) const;
    QString text(Field field) const;
    void tick();

    QCoro::Task<void> runSubmit();
    QCoro::Task<void> runSendCode();
    QCoro::Task<void> runProvider(QString provider);
    QCoro::Task<void> finishProvider(QQAuthGrant grant, core::Json data);
    QCoro::Task<void> claimInvite();

    core::AppContext &m_context;
    core::Session &m_controller;
    NativeAuthPageConfig m_config;
    const core::Clock &m_clock;

    AuthMode m_mode = AuthMode::Password;
    QString m_step;
    QString m_provider = QStringLiteral("qq");
    QString m_loginMethod = QStringLiteral("password");
    bool m_busy = false;
    QString m_message;
    bool m_messageIsError = false;
    bool m_showPasswords = false;
    int m_generation = 0;
    QString m_origin;
    std::optional<QQAuthGrant> m_grant;
    core::Json m_pending = core::Json::object();
    QHash<QString, qint64> m_cooldowns; // key -> end, microseconds since the epoch
    QPointer<QTimer> m_countdown;

    QWidget *m_brand = nullptr;
    QWidget *m_cardColumn = nullptr;
    QLabel *m_gateLabel = nullptr;
    core::SiteText *m_title = nullptr;
    core::SiteText *m_subtitle = nullptr;
    QWidget *m_messageHost = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_providerPanel = nullptr;
    site_shell::SiteAvatar *m_providerAvatar = nullptr;
    QLabel *m_providerNickname = nullptr;
    core::SiteText *m_providerExplanation = nullptr;
    QWidget *m_stepChoice = nullptr;
    QPushButton *m_stepCreate = nullptr;
    QPushButton *m_stepBind = nullptr;
    QWidget *m_methodChoice = nullptr;
    QPushButton *m_methodPassword = nullptr;
    QPushButton *m_methodCode = nullptr;
    FieldRow m_fields[FieldCount];
    QPushButton *m_sendCode = nullptr;
    QAction *m_eyes[2] = {nullptr, nullptr};
    QPushButton *m_forgot = nullptr;
    QPushButton *m_submit = nullptr;
    QWidget *m_providers = nullptr;
    QPushButton *m_providerButtons[3] = {nullptr, nullptr, nullptr};
    QPushButton *m_privacy = nullptr;
    QPushButton *m_backToRegular = nullptr;
    QPushButton *m_switch = nullptr;
    QPushButton *m_home = nullptr;
};

} // namespace account
