/*
 * Builds the options a room page runs with and registers the factories that create the plain and
 * the shared room page. The factories hold the room and the music by reference and copies of the
 * stage and agent factories, so room and music must outlive the registry's use of them. The
 * context is passed in at each call, and fresh options are built from it for that page.
 */
#include "room_screens/page/room_screens_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "room_engine/room_controller.h"
#include "room_screens/music/room_music.h"
#include "room_screens/page/room_page.h"
#include "room_screens/page/shared_room_page.h"
#include "services/audio_player.h"

namespace room_screens {

RoomPageOptions roomPageOptions(core::AppContext &context, RoomMusic *music, RoomStageFactory stage,
                                RoomAgentFactory agent)
{
    RoomPageOptions options;
    // The callbacks below keep this pointer, so the context must outlive the options and the page
    // holding them.
    core::AppContext *shared = &context;
    options.onNavigate = [shared](const QString &path) { shared->navigate(path); };
    options.openers.showSiteLogin = context.showSiteLogin;
    // Read when pressed: the settings screen is installed by start-up, which may come later.
    options.openers.showRoomSettings = [shared](QWidget *page, room_engine::RoomController &, bool guidedSetup)
        -> QCoro::Task<void> {
        // With no settings screen installed, the task ends without doing anything.
        if (shared->showRoomSettings)
            co_await shared->showRoomSettings(page, guidedSetup, QStringLiteral("overview"));
    };
    options.stage = std::move(stage);
    options.agent = std::move(agent);
    options.music = music;
    // Borrowed pointer: the context's services keep ownership.
    options.players = context.services.audioPlayers.get();
    options.lifecycle = context.lifecycle;
    options.onNotice = [shared](const QString &text) { shared->showSnackBar(text); };
    return options;
}

void registerRoomScreensPages(core::PageRegistry &registry, room_engine::RoomController &room, RoomMusic &music,
                              RoomStageFactory stage, RoomAgentFactory agent)
{
    registry.add(QStringLiteral("RoomPage"),
                 [&room, &music, stage, agent](core::AppContext &context, const core::SiteRoute &) -> QWidget * {
                     return new RoomPage(room, roomPageOptions(context, &music, stage, agent), context.pageParent);
                 });
    registry.add(QStringLiteral("SharedRoomPage"),
                 [&room, &music, stage, agent](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
                     // The key comes from the route being opened, so one registration serves any
                     // share link.
                     return new SharedRoomPage(room, route.shareKey, roomPageOptions(context, &music, stage, agent),
                                               context.pageParent);
                 });
}

} // namespace room_screens
