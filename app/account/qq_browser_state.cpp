/*
 * Carries one browser authorisation from an empty cookie store to a grant. start() runs prepare(),
 * which clears old authorisation cookies, may seed the site session, and loads the start address.
 * attach() wires the main view and accepted pop-ups alike, so navigations reach allowNavigation(),
 * new windows reach onPopup(), and shown addresses reach check(). check() recognises the final
 * page, reads the cookies and stores the grant in m_result until takeResult(). Coroutines that
 * touch members after a suspension take a token from m_alive first and test it on resuming,
 * because the object may be gone by then.
 */
#include "account/qq_browser_state.h"

#include "account/account_logging.h"
#include "account/auth_form_rules.h"
#include "account/qq_client_login.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "services/url_launcher.h"
#include "services/web_view.h"

#include <QNetworkCookie>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

namespace account {

namespace {

constexpr int kMostPopups = 3;

// The names removed from the store before and after an authorisation. Cookies with other names
// stay.
const QStringList &oauthCookieNames()
{
    static const QStringList names = {QStringLiteral("orvessa_session"), QStringLiteral("__Host-orvessa_qq_oauth"),
                                      QStringLiteral("orvessa_qq_oauth"), QStringLiteral("orvessa_admin_session")};
    return names;
}

// A view that has not shown a page yet reports either an empty address or about:blank, and both
// count as blank.
bool isBlankPage(const QUrl &url)
{
    return url.isEmpty() || url.toString() == u"about:blank";
}

} // namespace

platform::WebViewSettings qqBrowserViewSettings()
{
    platform::WebViewSettings settings;
    settings.javaScriptCanOpenWindows = true;
    return settings;
}

QString authProviderLabel(const QString &provider)
{
    if (provider == u"github")
        return QStringLiteral("GitHub");
    if (provider == u"google")
        return QStringLiteral("Google");
    // Also the answer for an unknown provider value.
    return QStringLiteral("QQ");
}

QString oauthErrorText(const QString &provider, const QString &code)
{
    return oauthErrorMessage(code, authProviderLabel(provider) + QStringLiteral(" 登录失败，请重试"));
}

// m_label can read m_target because m_target is declared, and so initialised, before it. A view
// handed over is attached here, while one made later is attached in prepare().
QQBrowserState::QQBrowserState(QQOAuthTarget target, QString redirect, std::optional<QString> sessionCookie,
                               QQBrowserServices services, std::unique_ptr<platform::WebView> mainView,
                               QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_redirect(std::move(redirect)),
      m_sessionCookie(std::move(sessionCookie)), m_services(std::move(services)),
      m_label(authProviderLabel(m_target.provider())), m_view(std::move(mainView))
{
    if (m_view)
        attach(m_view.get(), false);
}

QQBrowserState::~QQBrowserState()
{
    // A grant nobody took still owns an open client. takeResult() empties m_result, so a client
    // already handed over is not touched here.
    if (m_result)
        m_result->http->dispose();
    if (m_view) {
        // The views go first and must not call back into a state that is half gone.
        for (const Popup &popup : std::as_const(m_popups)) {
            if (popup.view)
                disconnect(popup.view, nullptr, this, nullptr);
        }
        disconnect(m_view.get(), nullptr, this, nullptr);
        // The navigation handler is a stored callable that captures this, not a signal connection,
        // so disconnect() does not remove it and it has to be replaced.
        m_view->setNavigationHandler([](const platform::WebNavigation &) { return false; });
        m_view.reset();
    }
}

void QQBrowserState::start()
{
    core::runDetached(prepare(), core::logDroppedFailure(lcAccount(), "prepare failed"));
}

QList<platform::WebView *> QQBrowserState::popups() const
{
    QList<platform::WebView *> open;
    for (const Popup &popup : m_popups) {
        if (popup.view)
            open.append(popup.view);
    }
    return open;
}

QUrl QQBrowserState::storeAddress() const
{
    return QUrl(m_target.origin() + u'/');
}

QCoro::Task<void> QQBrowserState::prepare()
{
    const core::AliveToken alive = m_alive.token();
    // The local copy keeps the gate alive even if this object is destroyed, so a waiting
    // releaseBrowser() can still be resumed.
    auto preparation = std::make_shared<core::Gate>();
    m_preparation = preparation;
    bool failed = false;
    try {
        // A view handed over, or left from a failed attempt, is used again and is not attached a
        // second time.
        if (!m_view) {
            if (!m_services.webViews)
                throw core::ApiFailure(QStringLiteral("no web views"));
            m_view = m_services.webViews->create(qqBrowserViewSettings());
            attach(m_view.get(), false);
        }
        // Must come before seedSession(): orvessa_session is among the cleared names, so the
        // reverse order would delete the seeded cookie.
        co_await clearOAuthCookies();
    } catch (...) {
        // Only a local is set here, because members may not be touched until the token below has
        // been tested.
        failed = true;
    }
    if (!alive) {
        preparation->open();
        co_return;
    }
    // If the dialog closed during the wait, nothing is seeded or loaded, but the gate still opens.
    if (!failed && !m_closed) {
        try {
            seedSession();
            m_ready = true;
            startMain();
        } catch (...) {
            failed = true;
        }
    }
    if (failed)
        m_error = QStringLiteral("无法创建 ") + m_label + QStringLiteral(" 授权窗口");
    // Opened on failure too: releaseBrowser() waits for it, and retry() prepares again only once
    // it is open.
    preparation->open();
    emit changed();
}

QCoro::Task<void> QQBrowserState::clearOAuthCookies()
{
    // After the suspension only locals are used, so this guarded pointer takes the place of an
    // alive token.
    QPointer<platform::WebView> view(m_view.get());
    if (!view)
        co_return;
    const QUrl address = storeAddress();
    const QList<QNetworkCookie> cookies = co_await view->cookies(address);
    if (!view)
        co_return;
    for (QNetworkCookie cookie : cookies) {
        if (!oauthCookieNames().contains(QString::fromLatin1(cookie.name())))
            continue;
        // Gives the deletion a definite path when the store reported none.
        if (cookie.path().isEmpty())
            cookie.setPath(QStringLiteral("/"));
        view->deleteCookie(cookie, address);
    }
}

void QQBrowserState::seedSession()
{
    // The session is seeded only when the authorisation runs on the site's own origin, so it is
    // not handed to a different one.
    if (!m_sessionCookie || m_target.origin() != core::originOf(m_target.site()))
        return;
    // From "a=1; orvessa_session=abc.d; b=2" this captures "abc.d". The leading group requires the
    // start or a semicolon, so a longer name ending in orvessa_session does not match.
    static const QRegularExpression pattern(QStringLiteral("(?:^|;\\s*)orvessa_session=([A-Za-z0-9._~\\-]+)"));
    const QRegularExpressionMatch match = pattern.match(*m_sessionCookie);
    if (!match.hasMatch())
        return;
    // Lets the site's start endpoint recognise the signed-in user it binds to.
    QNetworkCookie cookie(QByteArrayLiteral("orvessa_session"), match.captured(1).toLatin1());
    cookie.setPath(QStringLiteral("/"));
    cookie.setHttpOnly(true);
    // Browsers keep Secure cookies off plain http, so the flag follows the scheme of the start
    // address.
    cookie.setSecure(m_target.startUri().scheme() == u"https");
    cookie.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
    m_view->setCookie(cookie, storeAddress());
}

void QQBrowserState::startMain()
{
    // Set before loading, so that mainView() already returns the view when load signals arrive.
    // From here on retry() reloads instead of preparing again.
    m_started = true;
    m_view->load(m_target.startUri());
}

void QQBrowserState::attach(platform::WebView *view, bool popup)
{
    view->setPermissionHandler([](platform::WebPermission, const QUrl &) { return false; });
    // A navigation refused here also ends as a failed load, which is no failure of the page.
    auto refused = std::make_shared<bool>(false);
    view->setNavigationHandler([this, view, popup, refused](const platform::WebNavigation &navigation) {
        const bool allow = allowNavigation(view, popup, navigation);
        // Only main frame decisions count, so a blocked subframe does not hide a real failure of
        // the page.
        if (navigation.mainFrame)
            *refused = !allow;
        return allow;
    });
    connect(view, &platform::WebView::loadProgress, this, [this](int percent) {
        // One value serves all views, so the view that reported last determines it.
        m_progress = percent;
        emit changed();
    });
    connect(view, &platform::WebView::loadFinished, this, [this, view, popup, refused](bool ok) {
        // The exchange consumes the flag: a refused navigation sets it, the failed load that
        // follows resets it without an error, and a later failure is reported. Failed pop-up loads
        // show no message.
        if (!ok && !popup && !std::exchange(*refused, false)) {
            // The web view does not describe a failed page; that it failed is all there is.
            setError(m_label + QStringLiteral(" 授权页面加载失败：") + QStringLiteral("页面无法加载"));
        }
        m_progress = 100;
        emit changed();
        checkLater(view->url());
    });
    // The address can change without a load finishing, so both signals lead to check().
    // m_completing stops a second check while the first is reading cookies.
    connect(view, &platform::WebView::urlChanged, this, [this](const QUrl &url) { checkLater(url); });
    connect(view, &platform::WebView::popupOpened, this,
            [this, view](platform::WebView *opened) { onPopup(view, opened); });
    if (popup)
        connect(view, &platform::WebView::closeRequested, this, [this, view] { dropPopup(view); });
}

// Decides for main frames and subframes alike. The client link is tested first and refused in the
// view even when accepted, because the system opens it instead. Links that openQQ() turns down
// still go through the target's own rules, and about:blank is allowed only in pop-ups.
bool QQBrowserState::allowNavigation(platform::WebView *view, bool popup, const platform::WebNavigation &navigation)
{
    const QUrl &url = navigation.url;
    bool allow = false;
    if (openQQ(url, view))
        allow = false;
    else if (url.isEmpty() || !url.isValid())
        allow = false;
    else if (m_target.permits(url))
        allow = true;
    else
        allow = popup && url.toString() == u"about:blank";
    // A pop-up whose first page is refused is a window refused; it goes once this handler returned.
    if (!allow && popup && isBlankPage(view->url())) {
        // dropPopup() replaces the handler that is still running at this point, so it has to wait
        // for the event loop. The guarded pointer covers a view that disappears before then.
        QTimer::singleShot(0, this, [this, refused = QPointer<platform::WebView>(view)] {
            if (refused)
                dropPopup(refused);
        });
    }
    return allow;
}

void QQBrowserState::onPopup(platform::WebView *opener, platform::WebView *popup)
{
    // Entries whose view was destroyed elsewhere must not use up the limit.
    m_popups.removeIf([](const Popup &known) { return !known.view; });
    const std::optional<QUrl> from = source(opener);
    // With three pop-ups open, a fourth is dropped. So is one whose opener has no known page or a
    // page the target does not permit.
    if (m_closed || !from || !m_target.permits(*from) || m_popups.size() >= kMostPopups) {
        dropPopup(popup);
        return;
    }
    // Recorded before attaching, so that source() can find the opener as soon as the pop-up's
    // handlers run.
    m_popups.append({popup, *from});
    attach(popup, true);
    emit popupAdded(popup);
    emit changed();
}

// Also takes a pop-up that onPopup() never recorded. The list then keeps its size and no change is
// announced.
void QQBrowserState::dropPopup(platform::WebView *popup)
{
    const qsizetype before = m_popups.size();
    m_popups.removeIf([popup](const Popup &known) { return !known.view || known.view == popup; });
    disconnect(popup, nullptr, this, nullptr);
    popup->setNavigationHandler([](const platform::WebNavigation &) { return false; });
    if (QWidget *widget = popup->widget())
        widget->hide();
    // Deletion is deferred because the call may come from a signal of this very view, such as
    // closeRequested.
    popup->deleteLater();
    if (m_popups.size() != before)
        emit changed();
}

void QQBrowserState::forgetPopups()
{
    // Works on a copy, since dropPopup() edits m_popups.
    const QList<platform::WebView *> open = popups();
    for (platform::WebView *popup : open)
        dropPopup(popup);
}

// The page that a view acts for. A pop-up that is still blank answers with its opener's address as
// recorded when it opened, so a pop-up going straight to a client link is judged by the page that
// opened it. A blank main view has no source.
std::optional<QUrl> QQBrowserState::source(platform::WebView *view) const
{
    const QUrl url = view->url();
    if (!isBlankPage(url))
        return url;
    for (const Popup &popup : m_popups) {
        if (popup.view == view)
            return popup.opener;
    }
    return std::nullopt;
}

bool QQBrowserState::openQQ(const QUrl &url, platform::WebView *view)
{
    if (!isQQClientScheme(url.scheme()))
        return false;
    const std::optional<QUrl> link = qqClientLoginUri(m_target, source(view), url);
    if (!link)
        return false;
    // True means the link was accepted for launching. Whether the launch worked is known only
    // later, in launchQQ().
    core::runDetached(launchQQ(*link), core::logDroppedFailure(lcAccount(), "launchQQ failed"));
    return true;
}

// Takes the link by value, because the coroutine outlives the caller's argument. A missing
// launcher, a refusal and an exception all end in the same message, and success clears an earlier
// error.
QCoro::Task<void> QQBrowserState::launchQQ(QUrl link)
{
    const core::AliveToken alive = m_alive.token();
    bool opened = false;
    if (std::shared_ptr<platform::UrlLauncher> launcher = m_services.launcher) {
        try {
            const bool asked = co_await launcher->openUrl(link);
            opened = asked;
        } catch (...) {
            opened = false;
        }
    }
    if (!alive)
        co_return;
    m_error = opened ? QString()
                     : QStringLiteral("无法打开 QQ，请确认已安装 QQ 并允许应用跳转，或在授权页使用账号密码登录。");
    emit changed();
}

void QQBrowserState::checkLater(const QUrl &url)
{
    core::runDetached(check(url), core::logDroppedFailure(lcAccount(), "check failed"));
}

QCoro::Task<void> QQBrowserState::check(QUrl url)
{
    if (m_completing || url.isEmpty() || m_closed || !url.isValid() || !m_target.permits(url) || !m_view)
        co_return;
    const QString origin = core::originOf(url);
    // Pages of the provider itself end here. Only the target's origin and the site's origin can
    // show a result.
    if (origin != m_target.origin() && origin != core::originOf(m_target.site()))
        co_return;
    const QString path = url.path();
    const QUrlQuery query(url);
    if ((path == u"/login" || path == u"/user-center") && query.hasQueryItem(QStringLiteral("oauth_error"))) {
        setError(oauthErrorText(m_target.provider(),
                                query.queryItemValue(QStringLiteral("oauth_error"), QUrl::FullyDecoded)));
        co_return;
    }
    QString ticket;
    if (path == u"/login" && query.queryItemValue(QStringLiteral("oauth"), QUrl::FullyDecoded) == m_target.provider())
        ticket = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    // Without a ticket, the page counts as final only if its path equals that of the redirect. Its
    // query is ignored.
    if (ticket.isEmpty() && path != QUrl(m_redirect).path())
        co_return;
    static const QRegularExpression ticketPattern(QStringLiteral("^[a-f0-9]{48}$"));
    // A ticket must be 48 lowercase hex digits and come from the target's origin, although other
    // results may also appear on the site's.
    if (!ticket.isEmpty() && (origin != m_target.origin() || !ticketPattern.match(ticket).hasMatch())) {
        setError(m_label + QStringLiteral(" 授权站点或票据不匹配，请重新授权"));
        co_return;
    }

    // Set before the first suspension so that overlapping checks return early. It is reset after a
    // failure or a missing session, and stays set once a grant exists, so there is no second one.
    m_completing = true;
    const core::AliveToken alive = m_alive.token();
    std::shared_ptr<QQOAuthHttp> http;
    try {
        const QList<QNetworkCookie> cookies = co_await m_view->cookies(storeAddress());
        if (!alive)
            co_return;
        QQOAuthHttp::Cookies pairs;
        for (const QNetworkCookie &cookie : cookies)
            pairs.append({QString::fromLatin1(cookie.name()), QString::fromLatin1(cookie.value())});
        http = std::make_shared<QQOAuthHttp>(m_target.origin(), m_target.provider());
        http->importCookies(pairs);
        // A ticket needs its binding cookie, while a result without a ticket needs the session
        // cookie instead.
        if (!ticket.isEmpty() && !http->hasBinding())
            throw core::ApiFailure(QStringLiteral("授权浏览器绑定已丢失，请重新授权"));
        if (ticket.isEmpty() && !http->sessionCookie()) {
            // The site may still set it with a later page.
            http->dispose();
            m_completing = false;
            co_return;
        }
        // close() may have been called while the cookies were being read.
        if (m_closed) {
            http->dispose();
            co_return;
        }
        // From here the client belongs to the grant, and whoever takes the result has to dispose
        // it.
        m_result = QQAuthGrant{m_target, http, ticket, m_redirect};
        emit completed();
    } catch (...) {
        if (http)
            http->dispose();
        if (alive) {
            m_completing = false;
            setError(core::failureMessage(std::current_exception(), QStringLiteral("操作失败，请稍后再试")));
        }
    }
}

void QQBrowserState::setError(const QString &text)
{
    m_error = text;
    emit changed();
}

void QQBrowserState::retry()
{
    m_error.clear();
    forgetPopups();
    // If the preparation is still running, neither branch applies, as it will load the start
    // address itself.
    if (m_started)
        m_view->load(m_target.startUri());
    else if (!m_preparation || m_preparation->isOpen())
        core::runDetached(prepare(), core::logDroppedFailure(lcAccount(), "prepare failed"));
    emit changed();
}

QCoro::Task<void> QQBrowserState::releaseBrowser()
{
    m_closed = true;
    const core::AliveToken alive = m_alive.token();
    const std::shared_ptr<core::Gate> preparation = m_preparation;
    // Waiting keeps this clearing from overlapping the one in prepare().
    if (preparation && !preparation->isOpen())
        co_await *preparation;
    if (!alive)
        co_return;
    try {
        co_await clearOAuthCookies();
    } catch (...) {
        // Nothing to do: the store goes with its view.
    }
}

std::optional<QQAuthGrant> QQBrowserState::takeResult()
{
    // Leaves m_result empty, so a second call returns nothing and the destructor does not dispose
    // the client.
    return std::exchange(m_result, std::nullopt);
}

} // namespace account

#include "moc_qq_browser_state.cpp"
