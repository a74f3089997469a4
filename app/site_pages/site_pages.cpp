/*
 * Fills the registry with one factory per page name; a page widget is created only when its
 * factory is called. The hub is bound to the room given at registration, while the other pages go
 * through withSession and get the session found in the context at that moment. Each page also
 * receives route.go, its way to move on to another route.
 */
#include "site_pages/site_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/session.h"
#include "core/site_route.h"
#include "site_pages/download_page.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/hub_page.h"
#include "site_shell/frame/pixel_art_preview.h"
#include "site_pages/reality_page.h"
#include "site_pages/wiki_page.h"
#include "site_pages/pelluc_connect_page.h"
#include "site_pages/play_apply_page.h"
#include "site_pages/privacy_page.h"

namespace site_pages {

namespace {

// Every site page needs the session; without one (no room yet) there is no page.
template <typename Make>
core::PageFactory withSession(Make make)
{
    // The session is looked up on every call and not at registration. The same factory therefore
    // returns null while context.session is unset and a page once it is set, and callers have to
    // accept null.
    return [make](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        return context.session ? make(context, *context.session, route) : nullptr;
    };
}

} // namespace

void registerSitePages(core::PageRegistry &registry, room_engine::RoomController &room)
{
    using Session = core::Session;
    using Context = core::AppContext;
    using Route = core::SiteRoute;
    // The hub's composer writes the room's draft, so the hub takes the room itself.
    registry.add(QStringLiteral("HubPage"), [&room](Context &context, const Route &route) -> QWidget * {
        // The room is captured by reference, so it must outlive the registered factory. No session
        // check is made on this path.
        return new HubPage(context, room, route.go);
    });
    registry.add(QStringLiteral("FriendLinksPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        // A route without a path passes its name instead, so the page still gets a text to work
        // from.
        return new FriendLinksPage(context, session, route.path.value_or(route.name), route.go);
    }));
    registry.add(QStringLiteral("DownloadPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        return new DownloadPage(context, session, route.go);
    }));
    registry.add(QStringLiteral("RealityPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        // The path matters here because the page reads the anchor to scroll to from its route.
        return new RealityPage(context, session, route.path.value_or(route.name), route.go);
    }));
    registry.add(QStringLiteral("WikiPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        return new WikiPage(context, session, route.path.value_or(route.name), route.go);
    }));
    registry.add(QStringLiteral("PlayApplyPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        return new PlayApplyPage(context, session, route.go);
    }));
    registry.add(QStringLiteral("PrivacyPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        return new PrivacyPage(context, session, route.path.value_or(route.name), route.go);
    }));
    registry.add(QStringLiteral("PellucConnectPage"), withSession([](Context &context, Session &session, const Route &route) -> QWidget * {
        // This page is given the route's address where others get the path or nothing.
        return new PellucConnectPage(context, session, route.address, route.go);
    }));
}

} // namespace site_pages
