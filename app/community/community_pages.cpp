/*
 * Registers three page factories by name. A factory builds a new widget when called and returns it
 * without a parent, so the caller takes ownership.
 */
#include "community/community_pages.h"

#include "community/chatroom/chatroom_page.h"
#include "community/drift/drift_page.h"
#include "community/site/site_page.h"
#include "core/clock.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"

namespace community {

void registerCommunityPages(core::PageRegistry &registry, room_engine::RoomController &room)
{
    // The room is captured by reference and must outlive this factory. A route without a path
    // passes its name instead.
    registry.add(QStringLiteral("SitePage"), [&room](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        return new SitePage(context, room, route.path.value_or(route.name));
    });
    registry.add(QStringLiteral("ChatroomPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        // Without a session there is nothing to bind the page's session reference to, so the
        // factory returns null.
        if (!context.session)
            return nullptr;
        return new ChatroomPage(context, *context.session, route.channel, core::Clock::system());
    });
    registry.add(QStringLiteral("DriftPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        return new DriftPage(context, *context.session, route.path.value_or(route.name), core::Clock::system());
    });
}

} // namespace community
