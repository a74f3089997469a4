#pragma once

#include "account/qq_auth_grant.h"
#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace platform {
class UrlLauncher;
class WebView;
class WebViews;
struct WebNavigation;
struct WebViewSettings;
} // namespace platform

namespace account {

// "GitHub", "Google" or "QQ": how the authorisation dialog names the provider.
QString authProviderLabel(const QString &provider);
// The dialog's text for an "oauth_error" code the site appended.
QString oauthErrorText(const QString &provider, const QString &code);

// How the authorisation browser's views are made: page scripts may open pop-ups.
platform::WebViewSettings qqBrowserViewSettings();

// What the authorisation browser works with besides its target.
struct QQBrowserServices
{
    // Makes the main web view when none was handed over (and again after a failed start).
    std::shared_ptr<platform::WebViews> webViews;
    // Hands the QQ desktop login over to the system.
    std::shared_ptr<platform::UrlLauncher> launcher;
};

// The web views of one authorisation through another service and what they have shown: it
// prepares the main view's private cookie store, decides every navigation and pop-up, and watches
// the loaded pages until the site shows that the authorisation ended, then holds the grant.
class QQBrowserState : public QObject
{
    Q_OBJECT

public:
    // The main view may be handed over already made (its engine is known to start); its cookie
    // store is then the one prepared. sessionCookie: the site session to seed, only when binding.
    QQBrowserState(QQOAuthTarget target, QString redirect, std::optional<QString> sessionCookie,
                   QQBrowserServices services, std::unique_ptr<platform::WebView> mainView = nullptr,
                   QObject *parent = nullptr);
    ~QQBrowserState() override;

    // Runs the preparation; the owner calls it once it listens.
    void start();

    const QQOAuthTarget &target() const { return m_target; }
    const QString &label() const { return m_label; }
    const QString &errorText() const { return m_error; }
    int progress() const { return m_progress; }
    bool ready() const { return m_ready; }
    // The main view once it started on the start address, else null.
    platform::WebView *mainView() const { return m_started ? m_view.get() : nullptr; }
    // The open pop-ups, oldest first.
    QList<platform::WebView *> popups() const;

    // "重新授权": the error goes, the pop-ups close, and the start address loads again (or the
    // preparation runs again when it failed).
    void retry();
    // The dialog closed: no page is checked any more and a late completion disposes its client.
    void close() { m_closed = true; }
    // After close: once the preparation has ended, the authorisation cookies leave the store.
    QCoro::Task<void> releaseBrowser();
    // The grant of a completed authorisation, handed over once.
    std::optional<QQAuthGrant> takeResult();

signals:
    void changed();
    // A pop-up was accepted; it is among popups() now.
    void popupAdded(platform::WebView *popup);
    // A grant is ready: the dialog closes with it.
    void completed();

private:
    QCoro::Task<void> prepare();
    QCoro::Task<void> clearOAuthCookies();
    void seedSession();
    void startMain();
    void attach(platform::WebView *view, bool popup);
    bool allowNavigation(platform::WebView *view, bool popup, const platform::WebNavigation &navigation);
    void onPopup(platform::WebView *opener, platform::WebView *popup);
    void dropPopup(platform::WebView *popup);
    void forgetPopups();
    std::optional<QUrl> source(platform::WebView *view) const;
    bool openQQ(const QUrl &url, platform::WebView *view);
    QCoro::Task<void> launchQQ(QUrl link);
    void checkLater(const QUrl &url);
    QCoro::Task<void> check(QUrl url);
    void setError(const QString &text);
    QUrl storeAddress() const;

    struct Popup
    {
        QPointer<platform::WebView> view;
        QUrl opener;
    };

    QQOAuthTarget m_target;
    QString m_redirect;
    std::optional<QString> m_sessionCookie;
    QQBrowserServices m_services;
    QString m_label;
    std::unique_ptr<platform::WebView> m_view;
    bool m_started = false;
    QList<Popup> m_popups;
    QString m_error;
    int m_progress = 0;
    bool m_ready = false;
    bool m_completing = false;
    bool m_closed = false;
    std::shared_ptr<core::Gate> m_preparation;
    std::optional<QQAuthGrant> m_result;
    core::AliveGuard m_alive;
};

} // namespace account
