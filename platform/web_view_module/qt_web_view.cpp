#include "qt_web_view.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QOpenGLContext>
#include <QtGui/private/qopenglcontext_p.h>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace platform {

class WebPage final : public QWebEnginePage
{
public:
    WebPage(QWebEngineProfile *profile, QtWebView *owner) : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!m_owner->m_allowNavigation)
            return true;
        return m_owner->m_allowNavigation({url, isMainFrame, type == NavigationTypeLinkClicked});
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (!m_owner->m_settings.javaScriptCanOpenWindows)
            return nullptr;
        return m_owner->openPopup()->m_page;
    }

private:
    QtWebView *m_owner;
};

namespace {

WebPermission permissionOf(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Geolocation:
        return WebPermission::Geolocation;
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
        return WebPermission::Camera;
    case QWebEnginePage::MediaAudioCapture:
        return WebPermission::Microphone;
    case QWebEnginePage::Notifications:
        return WebPermission::Notifications;
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return WebPermission::ScreenCapture;
    default:
        return WebPermission::Other;
    }
}

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.hasSameIdentifier(b);
}

} // namespace

QtWebView::QtWebView(WebViewSettings settings, QWebEngineProfile *sharedProfile)
    : m_settings(settings),
      m_profile(sharedProfile ? sharedProfile : new QWebEngineProfile(this)), // no storage name: off the record
      m_ownsProfile(!sharedProfile),
      m_view(new QWebEngineView),
      m_page(new WebPage(m_profile, this))
{
    m_view->setPage(m_page);
    QWebEngineSettings *web = m_page->settings();
    web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, settings.javaScriptCanOpenWindows);
    web->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, settings.mediaPlaybackRequiresGesture);
    web->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    web->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    if (settings.transparentBackground)
        m_page->setBackgroundColor(Qt::transparent);

    connect(m_page, &QWebEnginePage::loadStarted, this, &WebView::loadStarted);
    connect(m_page, &QWebEnginePage::loadProgress, this, &WebView::loadProgress);
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebView::loadFinished);
    connect(m_page, &QWebEnginePage::urlChanged, this, &WebView::urlChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, &WebView::titleChanged);
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &WebView::closeRequested);
    connect(m_page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                const bool granted = m_grantPermission && m_grantPermission(permissionOf(feature), origin);
                m_page->setFeaturePermission(origin, feature,
                                             granted ? QWebEnginePage::PermissionGrantedByUser
                                                     : QWebEnginePage::PermissionDeniedByUser);
            });

    if (m_ownsProfile) {
        QWebEngineCookieStore *store = m_profile->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
            m_cookies.removeIf([&cookie](const QNetworkCookie &known) { return sameCookie(known, cookie); });
            m_cookies.append(cookie);
        });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
            m_cookies.removeIf([&cookie](const QNetworkCookie &known) { return sameCookie(known, cookie); });
        });
    }
}

QtWebView::~QtWebView()
{
    // Pages must go before the profile they use: pop-ups first, then the view and this page.
    qDeleteAll(findChildren<QtWebView *>(Qt::FindDirectChildrenOnly));
    delete m_view; // unless the layout it went into has already deleted it
    delete m_page;
}

QtWebView *QtWebView::openPopup()
{
    auto *popup = new QtWebView(m_settings, m_profile);
    popup->setParent(this);
    popup->m_allowNavigation = m_allowNavigation;
    popup->m_grantPermission = m_grantPermission;
    connect(popup, &WebView::closeRequested, popup, &QObject::deleteLater);
    emit popupOpened(popup);
    return popup;
}

QWidget *QtWebView::widget()
{
    return m_view;
}

void QtWebView::load(const QUrl &url)
{
    m_page->load(url);
}

void QtWebView::setHtml(const QString &html, const QUrl &baseUrl)
{
    m_page->setHtml(html, baseUrl);
}

QUrl QtWebView::url() const
{
    return m_page->url();
}

QString QtWebView::title() const
{
    return m_page->title();
}

void QtWebView::setNavigationHandler(std::function<bool(const WebNavigation &)> allow)
{
    m_allowNavigation = std::move(allow);
}

void QtWebView::setPermissionHandler(std::function<bool(WebPermission, const QUrl &)> grant)
{
    m_grantPermission = std::move(grant);
}

QCoro::Task<QList<QNetworkCookie>> QtWebView::cookies(QUrl url)
{
    // Pop-ups share their opener's store; the opener keeps the record.
    QtWebView *owner = this;
    while (!owner->m_ownsProfile && qobject_cast<QtWebView *>(owner->parent()))
        owner = static_cast<QtWebView *>(owner->parent());
    QPointer<QtWebView> alive(owner);
    // Store changes arrive as queued notifications: let those already sent land first.
    QTimer settle;
    settle.start(std::chrono::milliseconds(50));
    co_await settle;
    QList<QNetworkCookie> matching;
    if (!alive)
        co_return matching;
    for (const QNetworkCookie &cookie : std::as_const(alive->m_cookies)) {
        if (url.isEmpty() || cookieAppliesTo(cookie, url))
            matching.append(cookie);
    }
    co_return matching;
}

void QtWebView::setCookie(const QNetworkCookie &cookie, const QUrl &origin)
{
    m_profile->cookieStore()->setCookie(cookie, origin);
}

void QtWebView::deleteCookie(const QNetworkCookie &cookie, const QUrl &origin)
{
    m_profile->cookieStore()->deleteCookie(cookie, origin);
}

void QtWebView::deleteAllCookies()
{
    m_profile->cookieStore()->deleteAllCookies();
}

std::unique_ptr<WebView> QtWebViews::create(WebViewSettings settings)
{
    return std::make_unique<QtWebView>(settings);
}

} // namespace platform

namespace {

// The web engine shares one OpenGL context with the views that show its pages. Qt makes that
// context at start-up only when asked to, which costs every start on X11 more than half a
// second; the web engine arrives much later, so it gets its context now, before its first page.
void provideSharedOpenGLContext()
{
    if (qt_gl_global_share_context())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // As Qt does at start-up: the context is shared even when it could not be made (no OpenGL,
    // as on the offscreen platform), and the engine then draws in software.
    auto *context = new QOpenGLContext(qApp);
    context->create();
    qt_gl_set_global_share_context(context);
}

} // namespace

extern "C" Q_DECL_EXPORT platform::WebViews *orvessa_create_web_views()
{
    provideSharedOpenGLContext();
    return new platform::QtWebViews;
}

#include "moc_qt_web_view.cpp"
