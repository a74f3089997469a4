#pragma once

#include "agent/controller/desktop_agent_controller.h"
#include "room_screens/page/room_page_hooks.h"

namespace agent {

// The room page's "Agent" tab: one DesktopAgentController per page, shown through AgentPanel.
// options reach the controller unchanged (tests point them at a bundle of their own).
room_screens::RoomAgentFactory roomAgentFactory(DesktopAgentOptions options = {});

} // namespace agent
