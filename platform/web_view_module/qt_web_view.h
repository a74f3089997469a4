/*
 * Shows web pages through Qt WebEngine, one page and widget per view, with navigation and
 * permission questions passed to handlers the caller sets. A view given no profile makes its own
 * and builds its cookie list from that store's signals. A pop-up becomes its opener's child,
 * borrows the profile and starts with copies of the handlers.
 */
#pragma once

#include "services/web_view.h"

#include <QPointer>

class QWebEngineProfile;
class QWebEngineView;

namespace platform {

class WebPage;

// A QWebEngineView over an off-the-record profile of its own (pop-ups share their opener's).
class QtWebView final : public WebView
{
    Q_OBJECT
public:
    explicit QtWebView(WebViewSettings settings, QWebEngineProfile *sharedProfile = nullptr);
    ~QtWebView() override;

    QWidget *widget() override;
    void load(const QUrl &url) override;
    void setHtml(const QString &html, const QUrl &baseUrl) override;
    QUrl url() const override;
    QString title() const override;
    void setNavigationHandler(std::function<bool(const WebNavigation &)> allow) override;
    void setPermissionHandler(std::function<bool(WebPermission, const QUrl &)> grant) override;
    QCoro::Task<QList<QNetworkCookie>> cookies(QUrl url) override;
    void setCookie(const QNetworkCookie &cookie, const QUrl &origin) override;
    void deleteCookie(const QNetworkCookie &cookie, const QUrl &origin) override;
    void deleteAllCookies() override;

private:
    friend class WebPage;
    QtWebView *openPopup();

    WebViewSettings m_settings;
    QWebEngineProfile *m_profile;
    // True only when the constructor received no profile; cookies() climbs from a pop-up through
    // its parents to the view where this holds.
    bool m_ownsProfile;
    QPointer<QWebEngineView> m_view;
    WebPage *m_page;
    // The store's contents as it reported them; the store has no query of its own.
    QList<QNetworkCookie> m_cookies;
    // While empty, every navigation is allowed.
    std::function<bool(const WebNavigation &)> m_allowNavigation;
    // While empty, every permission is denied.
    std::function<bool(WebPermission, const QUrl &)> m_grantPermission;
};

class QtWebViews final : public WebViews
{
public:
    std::unique_ptr<WebView> create(WebViewSettings settings) override;
    bool isLoaded() const override { return true; }
};

} // namespace platform
