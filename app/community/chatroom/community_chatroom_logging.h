#pragma once

#include <QLoggingCategory>

namespace community {

// "orvessa.chatroom": the chatroom's polls, live stream and message requests.
Q_DECLARE_LOGGING_CATEGORY(lcCommunityChatroom)

} // namespace community
