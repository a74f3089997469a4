/*
 * Connects the account pages to the page registry. Each registered factory builds a new page for a
 * SiteRoute and hands it the route's go callback for navigation. A factory returns nullptr when
 * the context has no session, because the pages take the session by reference and cannot exist
 * without one. The sign-in page also receives the authorisers, which it can call without knowing
 * the dialogs behind them.
 */
#include "account/account_pages.h"

#include "account/google_sign_in.h"
#include "account/user_center_page.h"
#include "account/user_profile_page.h"
#include "account/web_authorization.h"
#include "core/session.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"

namespace account {

// Each entry is a lambda with the same four parameters. Google's function has a fifth one for its
// settings, so its address alone would not fit; the call inside the lambda leaves those settings
// at their default.
Authorisers defaultAuthorisers()
{
    Authorisers authorisers;
    authorisers.qq = [](QWidget *context, core::Session &controller, QString redirect, bool bind) {
        return showQQAuthorization(context, controller, std::move(redirect), bind);
    };
    authorisers.github = [](QWidget *context, core::Session &controller, QString redirect, bool bind) {
        return showGitHubAuthorization(context, controller, std::move(redirect), bind);
    };
    authorisers.google = [](QWidget *context, core::Session &controller, QString redirect, bool bind) {
        return showGoogleAuthorization(context, controller, std::move(redirect), bind);
    };
    return authorisers;
}

void registerAccountPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("NativeAuthPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        const Authorisers authorisers = defaultAuthorisers();
        NativeAuthPageConfig config;
        // A route without a path passes its name instead, so the page still gets a text to read
        // its form from.
        config.route = route.path.value_or(route.name);
        config.onNavigate = route.go;
        config.onQQAuthorize = authorisers.qq;
        config.onGitHubAuthorize = authorisers.github;
        config.onGoogleAuthorize = authorisers.google;
        return new NativeAuthPage(context, *context.session, std::move(config));
    });
    registry.add(QStringLiteral("UserCenterPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        UserCenterConfig config;
        config.onNavigate = route.go;
        return new UserCenterPage(context, *context.session, std::move(config));
    });
    registry.add(QStringLiteral("UserProfilePage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        return new UserProfilePage(context, *context.session, route.path.value_or(route.name), route.go);
    });
}

} // namespace account
