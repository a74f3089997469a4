#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QVBoxLayout;

namespace room_engine {
class RoomController;
}

namespace settings {

class SettingsControls;

// The settings page's section "mcp": the room's tool server (switch, provider preset, connection
// fields) and a test that lists the server's tools with the form as it stands, saved or not, and
// whether the server is switched on or not. It edits only the form; nothing is stored before
// the page's Save.
class ToolServerSection final : public QWidget
{
    Q_OBJECT

public:
    ToolServerSection(SettingsControls &controls, room_engine::RoomController &controller, QWidget *parent = nullptr);

    // The tools of the last successful test, object entries only.
    const core::Json &tools() const { return m_tools; }

    // Switches the server on with the REST form and fills the fields of the chosen provider.
    void applyPreset();
    // Asks the server for its tools; the count goes to the page's status line.
    QCoro::Task<void> testTools();

private:
    void showTools();

    SettingsControls &m_controls;
    room_engine::RoomController &m_controller;
    core::Json m_tools = core::Json::array();
    QVBoxLayout *m_toolRows = nullptr;
};

} // namespace settings
