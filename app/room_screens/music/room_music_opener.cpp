#include "room_screens/music/room_music_opener.h"

#include "core/app_context.h"
#include "room_screens/music/room_music.h"
#include "room_screens/music/room_music_sheet.h"

#include <QPointer>

namespace room_screens {

void installRoomMusicOpener(core::AppContext &context)
{
    context.showRoomMusic = [owner = QPointer<core::AppContext>(&context)](QWidget *widget) {
        if (RoomMusic *music = owner ? roomMusic(*owner) : nullptr)
            showRoomMusic(widget, music);
    };
}

} // namespace room_screens
