#pragma once

class QWidget;

namespace settings {

class ChatSectionState;

// The first step of the guided setup: choose the kind of chat service, or keep the current one.
QWidget *buildGuidedConnectionStep(ChatSectionState &state);
// The last step: the model to be tried, the connection test and its outcome.
QWidget *buildGuidedTestStep(ChatSectionState &state);

} // namespace settings
