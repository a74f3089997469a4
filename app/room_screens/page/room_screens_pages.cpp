#include "room_screens/page/room_screens_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "room_screens/page/room_page.h"
#include "services/audio_player.h"

#include <QLabel>

namespace room_screens {

RoomPageOptions roomPageOptions(core::AppContext &context, RoomStageFactory stage, RoomAgentFactory agent)
{
    RoomPageOptions options;
    core::AppContext *shared = &context;
    options.onNavigate = [shared](const QString &path) { shared->navigate(path); };
    options.onToggleTheme = [shared] { shared->toggleTheme(); };
    options.openers.showSiteLogin = context.showSiteLogin;
    options.stage = std::move(stage);
    options.agent = std::move(agent);
    options.music = context.music;
    options.players = context.services.audioPlayers.get();
    options.lifecycle = context.lifecycle;
    options.onNotice = [shared](const QString &text) { shared->showSnackBar(text); };
    return options;
}

void registerRoomScreensPages(core::PageRegistry &registry, RoomStageFactory stage, RoomAgentFactory agent)
{
    registry.add(QStringLiteral("RoomPage"), [stage, agent](core::AppContext &context, const core::SiteRoute &) -> QWidget * {
        if (!context.roomController)
            return new QLabel(QStringLiteral("房间尚未准备好"));
        return new RoomPage(*context.roomController, roomPageOptions(context, stage, agent));
    });
}

} // namespace room_screens
