#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace platform {

struct WebViewSettings
{
    // Page scripts may open pop-up windows (each becomes a WebView of its own).
    bool javaScriptCanOpenWindows = false;
    bool transparentBackground = false;
    bool mediaPlaybackRequiresGesture = true;
};

struct WebNavigation
{
    QUrl url;
    bool mainFrame = true;
    bool userInitiated = false;
};

enum class WebPermission { Geolocation, Camera, Microphone, Notifications, ScreenCapture, Other };

// One embedded web page with its own cookie store. Nothing is kept after it goes: each view
// starts with an empty, in-memory profile. The view answers on the UI thread.
class WebView : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The view to lay out; owned by this object.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl = {}) = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;

    // Decides every navigation before it happens; without one every navigation goes ahead.
    virtual void setNavigationHandler(std::function<bool(const WebNavigation &)> allow) = 0;
    // Answers the page's requests for devices and notifications; without one all are refused.
    virtual void setPermissionHandler(std::function<bool(WebPermission, const QUrl &origin)> grant) = 0;

    // Cookies of the view's store that would be sent to url (all of them for an empty url).
    virtual QCoro::Task<QList<QNetworkCookie>> cookies(QUrl url) = 0;
    virtual void setCookie(const QNetworkCookie &cookie, const QUrl &origin) = 0;
    virtual void deleteCookie(const QNetworkCookie &cookie, const QUrl &origin) = 0;
    virtual void deleteAllCookies() = 0;

signals:
    void loadStarted();
    void loadProgress(int percent);
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    void titleChanged(const QString &title);
    // A page script opened a window; the pop-up is owned by this view until it closes.
    void popupOpened(platform::WebView *popup);
    // The page asked to close its window.
    void closeRequested();
};

// Whether a cookie from a view's store would be sent to url: domain and path match, secure
// cookies only over https, expired ones never.
bool cookieAppliesTo(const QNetworkCookie &cookie, const QUrl &url);

// Makes web views. The web engine loads with the first view, never before.
class WebViews
{
public:
    virtual ~WebViews() = default;
    // Throws PlatformError when the web engine cannot be loaded.
    virtual std::unique_ptr<WebView> create(WebViewSettings settings) = 0;
    virtual bool isLoaded() const = 0;
};

} // namespace platform
