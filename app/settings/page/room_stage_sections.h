#pragma once

class QWidget;

namespace settings {

class RoomSettingsPage;

// How the character is drawn and where it stands: choices and sliders on the stage's options.
QWidget *buildStageSection(RoomSettingsPage &page);

// The room animation's live state and buttons that queue test plans on it at once; stores nothing.
QWidget *buildAnimationDebugSection(RoomSettingsPage &page);

} // namespace settings
