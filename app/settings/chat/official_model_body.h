#pragma once

class QWidget;

namespace settings {

class ChatSectionState;

// The chat model section's body while the form's endpoint is the site's official one: the site's
// hosted models for the signed-in account, paid from the site wallet, and the way back to the
// other connections.
QWidget *buildOfficialModelBody(ChatSectionState &state);

} // namespace settings
