#pragma once

#include "room_screens/base/room_stage_hooks.h"


#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The desktop coding agent of the page's "Agent" tab.
class RoomAgent
{
public:
    virtual ~RoomAgent() = default;
    // Reopens the owner's saved workspace folder.
    virtual QCoro::Task<void> restore() = 0;
    // Stops the agent once; later calls complete with the first.
    virtual QCoro::Task<void> shutdown() = 0;
    // Starts the shutdown, ignoring its failure, and releases the agent.
    virtual void dispose() = 0;
    virtual QWidget *panel(std::function<void(const QString &path)> onNavigate, QWidget *parent) = 0;
};

using RoomAgentFactory = std::function<std::unique_ptr<RoomAgent>(room_engine::RoomController &controller)>;

} // namespace room_screens
