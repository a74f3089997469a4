/*
 * Installs a callback that holds music through a QPointer, so that a call after the music was
 * destroyed finds null and does nothing.
 */
#include "room_screens/music/room_music_opener.h"

#include "core/app_context.h"
#include "room_screens/music/room_music.h"
#include "room_screens/music/room_music_sheet.h"

#include <QPointer>

namespace room_screens {

void installRoomMusicOpener(core::AppContext &context, RoomMusic *music)
{
    context.showRoomMusic = [music = QPointer<RoomMusic>(music)](QWidget *widget) {
        if (music)
            showRoomMusic(widget, music);
    };
}

} // namespace room_screens
