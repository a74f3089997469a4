#include "agent/panel/agent_room.h"

#include "agent/panel/agent_panel.h"
#include "agent/panel/agent_panel_logging.h"
#include "core/async.h"
#include "core/failures.h"

#include <memory>

namespace agent {
namespace {

// Shuts the controller down, then lets it go: its shutdown still saves the session and stops the
// engine through its own members, so it must outlive the page that dropped it.
QCoro::Task<void> releaseAfterShutdown(DesktopAgentController *controller)
{
    try {
        co_await controller->shutdown();
    } catch (...) {
        // The shutdown logs its own failure; the controller goes either way.
    }
    controller->deleteLater();
}

class DesktopRoomAgent final : public room_screens::RoomAgent
{
public:
    DesktopRoomAgent(room_engine::RoomController &controller, DesktopAgentOptions options)
        : m_controller(std::make_unique<DesktopAgentController>(controller, std::move(options)))
    {
    }
    ~DesktopRoomAgent() override { dispose(); }

    QCoro::Task<void> restore() override
    {
        if (m_controller)
            co_await m_controller->restore();
    }
    QCoro::Task<void> shutdown() override
    {
        if (m_controller)
            co_await m_controller->shutdown();
    }
    void dispose() override
    {
        if (!m_controller)
            return;
        DesktopAgentController *controller = m_controller.release();
        core::runDetached(releaseAfterShutdown(controller),
                          core::logDroppedFailure(lcAgentPanel(), "releasing the agent failed"));
    }
    QWidget *panel(std::function<void(const QString &path)> onNavigate, QWidget *parent) override
    {
        Q_ASSERT(m_controller); // the page drops the agent with its panel
        return new AgentPanel(*m_controller, std::move(onNavigate), parent);
    }

private:
    std::unique_ptr<DesktopAgentController> m_controller;
};

} // namespace

room_screens::RoomAgentFactory roomAgentFactory(DesktopAgentOptions options)
{
    return [options = std::move(options)](room_engine::RoomController &controller) -> std::unique_ptr<room_screens::RoomAgent> {
        return std::make_unique<DesktopRoomAgent>(controller, options);
    };
}

} // namespace agent
