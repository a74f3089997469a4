#pragma once

#include "account/qq_auth_grant.h"
#include "core/http_exchange.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QTimer;

namespace core {
class Clock;
class Session;
}

namespace platform {
class UrlLauncher;
}

namespace account {

// Timings and services of the Google sign-in; tests shorten and replace them.
struct GoogleSignInSettings
{
    std::chrono::milliseconds pollInterval{2000};
    std::chrono::milliseconds lifetime{300000};
    // To the head of an answer and between chunks of its body.
    std::chrono::milliseconds idleLimit{15000};
    // The system browser; the application's own when empty.
    std::shared_ptr<platform::UrlLauncher> launcher;
    const core::Clock *clock = nullptr;
};

// The site's own Google sign-in through the system browser: the dialog shows the confirmation
// code and polls the site until the attempt completes, then closes with a grant.
class GoogleLoginDialog : public QDialog
{
    Q_OBJECT

public:
    GoogleLoginDialog(core::Session &controller, bool bind, GoogleSignInSettings settings,
                      std::shared_ptr<platform::UrlLauncher> launcher, QWidget *parent = nullptr);
    ~GoogleLoginDialog() override;

    const QString &code() const { return m_code; }
    const QString &errorText() const { return m_error; }
    const QUrl &authorizeUrl() const { return m_authorize; }
    // The grant of a completed attempt, handed over once.
    std::optional<QQAuthGrant> takeResult();

    void done(int result) override;

private:
    struct Answer
    {
        core::Json data;
        QString setCookie;
    };

    QCoro::Task<void> start();
    QCoro::Task<Answer> request(QString kind, core::Json body);
    void poll();
    QCoro::Task<void> runPoll();
    void stopTimer();
    void openBrowser();
    void refresh();
    void onControllerChanged();

    QPointer<core::Session> m_controller;
    bool m_bind;
    GoogleSignInSettings m_settings;
    const core::Clock &m_clock;
    std::shared_ptr<platform::UrlLauncher> m_launcher;
    std::shared_ptr<QNetworkAccessManager> m_network;
    QUrl m_site;
    QString m_owner;
    QString m_secret;
    QString m_id;
    QString m_code;
    QString m_error;
    QUrl m_authorize;
    QPointer<QTimer> m_timer;
    bool m_polling = false;
    bool m_done = false;
    bool m_closed = false;
    qint64 m_deadline = 0;
    std::optional<QQAuthGrant> m_result;

    QProgressBar *m_progress = nullptr;
    QLabel *m_prompt = nullptr;
    QLabel *m_codeLabel = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_open = nullptr;
};

// The Google authoriser: a grant, or none when the dialog closed without one. Throws ApiFailure
// "账号已切换，请重新登录" when the account or site changed while it was open.
QCoro::Task<std::optional<QQAuthGrant>> showGoogleAuthorization(QWidget *context,
                                                                core::Session &controller,
                                                                QString redirect = QStringLiteral("/hub"),
                                                                bool bindCurrentAccount = false,
                                                                GoogleSignInSettings settings = {});

// Binds a Google account to the signed-in user and adopts the session the binding produced.
// False when the user closed the dialog; ApiFailure "绑定账号不匹配" for another account.
QCoro::Task<bool> showNativeGoogleBinding(QWidget *context, core::Session &controller,
                                          GoogleSignInSettings settings = {});

} // namespace account
