/*
 * Resolves a link against the site's address and sends it either to the system browser or to the
 * navigator around the context widget. An exception on the way ends in a snack bar notice, while a
 * native path without a navigator ends the call quietly.
 */
#include "shell/navigate_site.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/session.h"
#include "core/site_target.h"
#include "shell/site_navigator.h"
#include "site_shell/site_links.h"

#include <QPointer>
#include <QWidget>

namespace shell {

namespace {

void notice(const QPointer<QWidget> &context, const QString &text)
{
    if (!context)
        return;
    if (core::AppContext *app = core::AppContext::of(context))
        app->showSnackBar(core::siteTranslate(context, text));
}

bool isRoomPath(const QString &path)
{
    return core::SiteRoute{.path = path}.pathPart() == u"/room";
}

} // namespace

QCoro::Task<void> navigateSite(QWidget *contextWidget, const core::Session &session, QString link,
                               bool replace)
{
    // The widget may be destroyed while openSiteLink is awaited, so it is held by a QPointer,
    // which turns null and is tested before use.
    QPointer<QWidget> context(contextWidget);
    const QString siteUrl = session.settings().siteUrl;
    bool failed = false;
    try {
        const core::SiteTarget target = core::resolveSiteTarget(siteUrl, link);
        if (!target.route) {
            // A browser that cannot be opened is told, with the address on offer, by openSiteLink.
            co_await site_shell::openSiteLink(context, siteUrl, target.uri.toString(QUrl::FullyEncoded));
            co_return;
        }
        SiteNavigator *navigator = context ? SiteNavigator::of(context) : nullptr;
        if (!navigator)
            co_return;
        const QString path = *target.route;
        if (isRoomPath(path)) {
            navigator->popUntil([](const core::SiteRoute &route) { return isRoomPath(route.name); });
            const std::optional<core::SiteRoute> top = navigator->currentRoute();
            // With /room below /editor, popUntil uncovers the room and nothing is pushed; a room
            // is opened only when none surfaces. The replace flag plays no part here.
            if (!top || !isRoomPath(top->name))
                navigator->push(path);
            co_return;
        }
        const std::optional<core::SiteRoute> holder = navigator->routeOf(context);
        // A link to the very page it was followed from would only stack a duplicate.
        if (holder && holder->name == path)
            co_return;
        // Where the navigator cannot pop, the path is pushed even when replace is set.
        if (replace && navigator->canPop())
            navigator->replace(path);
        else
            navigator->push(path);
    } catch (...) {
        failed = true;
    }
    if (failed)
        notice(context, QStringLiteral("暂时无法打开此链接"));
}

} // namespace shell
