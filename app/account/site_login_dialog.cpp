/*
 * Shows the sign-in page as a modal card over a screen and lets the caller await its closing.
 * installSiteLogin puts a hook on the application context; calling the hook runs showSiteLogin,
 * which builds a layer and a SiteLoginDialog and suspends until the layer closes. Inside the
 * dialog, the page's links all arrive at go, which either switches the embedded page or closes the
 * dialog. The m_authenticated flag, set by the page's callback, decides whether a closing link is
 * also followed.
 */
#include "account/site_login_dialog.h"

#include "account/account_pages.h"
#include "account/auth_dialog_frame.h"
#include "account/auth_redirect.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/session.h"
#include "core/uri_components.h"
#include "site_shell/site_modal_layer.h"

#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace account {

SiteLoginDialog::SiteLoginDialog(core::AppContext &appContext, QWidget *context, core::Session &controller,
                                 const SiteLoginSetup &setup, QWidget *parent)
    : QDialog(parent), m_appContext(appContext), m_context(context)
{
    setObjectName(QStringLiteral("site-login-dialog"));
    clearDialogRectangle(this);
    // Both tests are needed: calling an empty std::function throws, and the calling screen may be
    // null.
    QString redirect = setup.routeNameOf && context ? setup.routeNameOf(context) : QString();
    if (redirect.isEmpty())
        redirect = QStringLiteral("/hub");
    m_path = QStringLiteral("/login?redirect=") + core::queryComponent(sanitizeAuthRedirect(redirect));

    NativeAuthPageConfig config;
    config.route = m_path;
    config.onNavigate = [this](const QString &target) { go(target); };
    config.onQQAuthorize = setup.qq;
    config.onGitHubAuthorize = setup.github;
    config.onGoogleAuthorize = setup.google;
    config.autoStartQQ = false;
    // Only records the success; the dialog stays open until go or something else closes it.
    config.onAuthenticated = [this] { m_authenticated = true; };
    config.clock = setup.clock;
    m_page = new NativeAuthPage(appContext, controller, std::move(config), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_page);

    m_close = addDialogCloseButton(this, QStringLiteral("auth-dialog-close"),
                                   core::siteTranslate(this, QStringLiteral("关闭")));
}

void SiteLoginDialog::go(const QString &target)
{
    // After a sign-in every target closes the dialog, even /login. Before it, a path of /login or
    // /register stays inside whatever its query, since url.path() leaves the query out.
    if (!m_authenticated) {
        const QUrl url(target);
        if (url.isValid() && (url.path() == u"/login" || url.path() == u"/register")) {
            m_path = target;
            // Switch after the click that asked for it has ended.
            QTimer::singleShot(0, m_page, [page = QPointer<NativeAuthPage>(m_page), target] {
                if (page)
                    page->setRoute(target);
            });
            return;
        }
    }
    const bool follow = !m_authenticated;
    accept();
    // m_context is a QPointer, so a calling screen destroyed in the meantime reads as null and the
    // link is dropped.
    if (follow && m_context) {
        if (core::AppContext *context = core::AppContext::of(m_context))
            context->navigate(target);
    }
}

void SiteLoginDialog::paintEvent(QPaintEvent *event)
{
    // The card goes first so that it lies beneath the rest; the layout's one-pixel margin keeps
    // the page off its edge.
    site_shell::paintSiteDialogCard(this);
    QDialog::paintEvent(event);
}

void SiteLoginDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    clipToDialogCard(m_page);
    placeDialogCloseButton(m_close);
}

// The setup is taken by value so that it lives in the coroutine frame, while controller is a
// reference and must outlive the wait.
QCoro::Task<void> showSiteLogin(QWidget *context, core::Session &controller, SiteLoginSetup setup)
{
    if (!context)
        co_return;
    core::AppContext *appContext = core::AppContext::of(context);
    if (!appContext)
        co_return;
    // The layer can be destroyed while this coroutine is suspended, so it is checked again before
    // deleteLater.
    QPointer<site_shell::SiteModalLayer> layer =
        new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 110), false);
    auto *dialog = new SiteLoginDialog(*appContext, context, controller, setup, layer);
    layer->hold(dialog, authDialogPlace(0.9));
    co_await layer->closed();
    if (layer)
        layer->deleteLater();
}

void installSiteLogin(core::AppContext &context, SiteLoginSetup setup)
{
    const Authorisers authorisers = defaultAuthorisers();
    if (!setup.qq)
        setup.qq = authorisers.qq;
    if (!setup.github)
        setup.github = authorisers.github;
    if (!setup.google)
        setup.google = authorisers.google;
    // The session is looked up at each call, so a later change of owner->session is picked up.
    // This lambda is no coroutine itself: it returns a task that holds its own copy of the setup
    // and needs none of the captures afterwards.
    context.showSiteLogin = [owner = QPointer<core::AppContext>(&context), setup](QWidget *widget) -> QCoro::Task<void> {
        core::Session *session = owner ? owner->session : nullptr;
        if (!session)
            return []() -> QCoro::Task<void> { co_return; }();
        return showSiteLogin(widget, *session, setup);
    };
}

} // namespace account

#include "moc_site_login_dialog.cpp"
