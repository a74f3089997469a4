/*
 * Defines the logging category that the chatroom's messages are filed under.
 */
#include "community/chatroom/community_chatroom_logging.h"

namespace community {

Q_LOGGING_CATEGORY(lcCommunityChatroom, "orvessa.chatroom")

} // namespace community
