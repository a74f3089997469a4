#pragma once

namespace core {
class AppContext;
}

namespace room_screens {

class RoomMusic;

// Fills the context's showRoomMusic hook: it opens the music sheet of music over the widget it
// is given (nothing once music is gone, or without one). Start-up calls it, so that the site
// header, which sits below the room screens, can open the sheet.
void installRoomMusicOpener(core::AppContext &context, RoomMusic *music);

} // namespace room_screens
