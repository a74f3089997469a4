#pragma once

namespace core {
class AppContext;
}

namespace room_screens {

// Fills the context's showRoomMusic hook: it opens the music sheet of the context's RoomMusic
// over the widget it is given (nothing while the context has none). Start-up calls it, so that
// the site header, which sits below the room screens, can open the sheet.
void installRoomMusicOpener(core::AppContext &context);

} // namespace room_screens
