/*
 * Runs provider authorisation in a modal browser and turns the outcome into a grant, an adopted
 * session or a completed binding. showQQAuthorization() does the main work: it starts the web
 * engine, reads the site's settings, builds the target, shows the browser and collects the grant
 * once the layer has closed. The site origin and account id noted on the way are compared again
 * after the waits, because the user may switch either meanwhile. The GitHub functions build on
 * that flow, while the QQ binding opens the sign-in page in a dialog.
 */
#include "account/web_authorization.h"

#include "account/auth_dialog_frame.h"
#include "account/auth_redirect.h"
#include "account/native_auth_page.h"
#include "account/qq_browser.h"
#include "core/app_context.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "services/web_view.h"

#include <QDialog>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace account {

namespace {

const QString kSwitched = QStringLiteral("账号或站点已切换，请重新授权");

// No account gives nullopt, so signing in or out during a wait shows up as a difference just as a
// change of id does.
std::optional<QString> accountIdOf(const core::Session &controller)
{
    return controller.account() ? std::optional<QString>(controller.account()->id) : std::nullopt;
}

QString siteOriginOf(const core::Session &controller)
{
    // A site address that cannot be parsed gives an empty string rather than an exception, so the
    // callers' comparison decides what happens.
    try {
        return core::originOf(core::endpointUri(controller.settings().siteUrl));
    } catch (...) {
        return {};
    }
}

// The browser's main view, made before anything is sent: where the web engine cannot start
// there is no container that binds the site's cookies.
std::unique_ptr<platform::WebView> startWebEngine(const platform::PlatformServices &services)
{
    // A platform without web views, a platform::Failure and a null view all leave this empty and
    // end in the same ApiFailure below; other exceptions pass through.
    std::unique_ptr<platform::WebView> view;
    try {
        if (services.webViews)
            view = services.webViews->create(qqBrowserViewSettings());
    } catch (const platform::Failure &) {
        view.reset();
    }
    if (!view)
        throw core::ApiFailure(
            QStringLiteral("当前平台没有支持 OAuth 浏览器绑定 Cookie 的授权容器，请使用密码或邮箱验证码登录"));
    return view;
}

// The sign-in page in a dialog that binds QQ to the signed-in account.
class QQBindingDialog : public QDialog
{
public:
    QQBindingDialog(core::AppContext &context, core::Session &controller, const Authorisers &authorisers,
                    std::shared_ptr<bool> bound, QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("qq-binding-dialog"));
        clearDialogRectangle(this);
        NativeAuthPageConfig config;
        config.route = QStringLiteral("/login?redirect=%2Fuser-center");
        config.onQQAuthorize = authorisers.qq;
        config.onGitHubAuthorize = authorisers.github;
        config.onGoogleAuthorize = authorisers.google;
        config.autoStartQQ = true;
        // The flag is shared with showNativeQQBinding(), which reads it after the layer has
        // closed, when this dialog may be gone.
        config.onAuthenticated = [bound] { *bound = true; };
        // The page's wish to go elsewhere only closes the dialog; the path is ignored.
        config.onNavigate = [this](const QString &) { accept(); };
        m_page = new NativeAuthPage(context, controller, std::move(config), this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(m_page);
        m_close = addDialogCloseButton(this, QStringLiteral("qq-binding-close"), QStringLiteral("关闭绑定"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        site_shell::paintSiteDialogCard(this);
        QDialog::paintEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The close button is not in the layout, which holds only the page, so it has to be placed
        // again at each new size.
        QDialog::resizeEvent(event);
        clipToDialogCard(m_page);
        placeDialogCloseButton(m_close);
    }

private:
    NativeAuthPage *m_page = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace

QCoro::Task<std::optional<QQAuthGrant>> showQQAuthorization(QWidget *context, core::Session &controller,
                                                            QString redirect, bool bindCurrentAccount, QString provider)
{
    // Both can be destroyed while this coroutine waits, so after a wait they are reached through
    // these pointers and not through the parameters.
    QPointer<QWidget> screen(context);
    QPointer<core::Session> guarded(&controller);
    const core::AppContext *app = context ? core::AppContext::of(context) : nullptr;
    if (!app)
        co_return std::nullopt;
    // Copied because it is needed again after the request, when the screen that led to the context
    // may be gone.
    const platform::PlatformServices services = app->services;
    std::unique_ptr<platform::WebView> view = startWebEngine(services);

    const std::optional<QString> noted = accountIdOf(controller);
    const QString siteUrl = controller.settings().siteUrl;
    const core::Json answer =
        co_await controller.siteClient().request(siteUrl, QStringLiteral("GET"), QStringLiteral("/api/settings"));
    if (!guarded)
        throw core::ApiFailure(kSwitched);
    const core::Json &data = core::jsonMember(answer, "data");
    const QQOAuthTarget target = QQOAuthTarget::fromSettings(siteUrl, data.is_object() ? data : core::Json::object(),
                                                             redirect, bindCurrentAccount, provider);
    const QString siteOrigin = core::originOf(target.site());
    // The settings were requested for the site noted before the wait; a target built from them
    // must not be used for another site or account.
    if (siteOriginOf(*guarded) != siteOrigin || accountIdOf(*guarded) != noted)
        throw core::ApiFailure(kSwitched);
    // Binding hands the site's session cookie to the browser, so the authorisation entry has to
    // share the site's origin.
    if (bindCurrentAccount && target.origin() != siteOrigin)
        throw core::ApiFailure(
            QStringLiteral("绑定 QQ 需要当前站点与授权入口同源；请在授权入口对应站点登录后绑定"));
    // A vanished screen counts as a cancel and not as a failure.
    if (!screen)
        co_return std::nullopt;

    QPointer<site_shell::SiteModalLayer> layer =
        new site_shell::SiteModalLayer(screen->window(), QColor(0, 0, 0, 110), false);
    // Only a binding starts from the current session; a plain sign-in gets no cookie.
    const std::optional<QString> seed = bindCurrentAccount ? guarded->siteClient().cookie() : std::nullopt;
    QPointer<QQBrowser> dialog = new QQBrowser(target, sanitizeAuthRedirect(redirect), seed,
                                               {services.webViews, services.urlLauncher}, std::move(view), layer);
    layer->hold(dialog, authDialogPlace(0.88));
    co_await layer->closed();
    std::optional<QQAuthGrant> result;
    // The grant is taken out before the state is closed, and the browser is released before the
    // layer is deleted. If the dialog is already gone, the result stays empty as for a cancel.
    if (dialog) {
        result = dialog->state().takeResult();
        dialog->state().close();
        co_await dialog->state().releaseBrowser();
    }
    if (layer)
        layer->deleteLater();
    // Compared once more, as the user may have spent a long time in the browser. A grant that no
    // longer fits is disposed here because the exception keeps it from reaching the caller.
    if (!guarded || siteOriginOf(*guarded) != siteOrigin || accountIdOf(*guarded) != noted) {
        if (result)
            result->http->dispose();
        throw core::ApiFailure(kSwitched);
    }
    co_return result;
}

QCoro::Task<std::optional<QQAuthGrant>> showGitHubAuthorization(QWidget *context,
                                                                core::Session &controller,
                                                                QString redirect, bool bindCurrentAccount)
{
    return showQQAuthorization(context, controller, std::move(redirect), bindCurrentAccount,
                               QStringLiteral("github"));
}

QCoro::Task<bool> showNativeGitHubBinding(QWidget *context, core::Session &controller)
{
    QPointer<core::Session> guarded(&controller);
    std::optional<QQAuthGrant> grant =
        co_await showGitHubAuthorization(context, controller, QStringLiteral("/user-center"), true);
    if (!grant)
        co_return false;
    // Whoever receives a grant has to dispose its http object. This copy lets the failure path and
    // the normal path both do so.
    const std::shared_ptr<QQOAuthHttp> http = grant->http;
    try {
        const std::optional<QString> cookie = http->sessionCookie();
        // A finished binding shows as an empty ticket together with a session cookie; any other
        // combination is reported as incomplete.
        if (!grant->ticket.isEmpty() || !cookie)
            throw core::ApiFailure(QStringLiteral("GitHub 绑定未完成，请重新授权"));
        if (!guarded)
            throw core::ApiFailure(kSwitched);
        // The cookie is adopted for the site the grant was made for, not for whatever site the
        // settings name by now.
        co_await guarded->acceptSiteSession(grant->target.site().toString(), *cookie);
    } catch (...) {
        http->dispose();
        throw;
    }
    http->dispose();
    co_return true;
}

QCoro::Task<bool> showNativeQQBinding(QWidget *context, core::Session &controller,
                                      std::optional<Authorisers> authorisers)
{
    core::AppContext *app = context ? core::AppContext::of(context) : nullptr;
    if (!app)
        co_return false;
    // Stays false unless the page reports a completed sign-in, so closing the dialog early returns
    // false.
    auto bound = std::make_shared<bool>(false);
    QPointer<site_shell::SiteModalLayer> layer =
        new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 110), false);
    auto *dialog = new QQBindingDialog(*app, controller, authorisers ? *authorisers : defaultAuthorisers(), bound,
                                       layer);
    layer->hold(dialog, authDialogPlace(0.9));
    co_await layer->closed();
    if (layer)
        layer->deleteLater();
    co_return *bound;
}

} // namespace account
