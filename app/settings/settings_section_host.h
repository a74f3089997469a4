#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace settings {

class RoomSettingsForm;

// What a section body of the settings page uses of the page: its form, the room, its busy state
// and its one way of running an action. Section libraries stand below the page and see only this.
class SettingsSectionHost
{
public:
    virtual RoomSettingsForm &form() const = 0;
    virtual room_engine::RoomController &controller() const = 0;
    virtual bool busy() const = 0;
    // Disables control while the page is busy.
    virtual void followBusy(QWidget *control) = 0;
    // Runs an action with the page busy; a failure's message goes to the page's status line.
    virtual QCoro::Task<void> run(std::function<QCoro::Task<void>()> action) = 0;

protected:
    ~SettingsSectionHost() = default;
};

} // namespace settings
