#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace settings {

class ChatSectionState;

// Sends one short message with the form's settings (never in demo mode) and shows how the model
// answered: the status and the first 300 characters of the reply. Bounded by limit; the test's
// client is cancelled on every path. A failure passes on with its message after the status is set.
QCoro::Task<void> testChatConnection(ChatSectionState &state,
                                     std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

} // namespace settings
