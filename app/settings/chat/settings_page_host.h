#pragma once

#include "core/async.h"
#include "core/failures.h"
#include "settings/form/settings_logging.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace room_engine {
class RoomController;
}

namespace settings {

class RoomSettingsForm;
class SettingsControls;

// What a section body needs of the settings page that holds it. The page library links the
// section libraries, not the other way round, so the page hands itself over through
// settingsPageHost() below, which is compiled where the page is known.
struct SettingsPageHost
{
    using Action = std::function<QCoro::Task<void>()>;

    QPointer<QWidget> page;
    RoomSettingsForm *form = nullptr;
    // The page's shared controls: fields, switches and choices bound to the form.
    SettingsControls *controls = nullptr;
    room_engine::RoomController *controller = nullptr;
    std::function<bool()> busy;
    // Disables the control while the page is busy.
    std::function<void(QWidget *)> followBusy;
    // Runs the action with the page busy; its failure's message goes to the status line.
    std::function<QCoro::Task<void>(Action)> run;
    std::function<bool()> guided;
    std::function<int()> step;
    std::function<void(int)> setupStep;
    // Follows a site link from the page, asking first when the form has changes.
    std::function<void(const QString &link)> go;
};

template<typename Page>
SettingsPageHost settingsPageHost(Page &page)
{
    SettingsPageHost host;
    host.page = &page;
    host.form = &page.form();
    host.controls = &page.controls();
    host.controller = &page.controller();
    host.busy = [&page] { return page.busy(); };
    host.followBusy = [&page](QWidget *control) { page.followBusy(control); };
    host.run = [&page](SettingsPageHost::Action action) { return page.run(std::move(action)); };
    host.guided = [&page] { return page.guided(); };
    host.step = [&page] { return page.step(); };
    host.setupStep = [&page](int step) { page.setupStep(step); };
    host.go = [&page](const QString &link) { core::runDetached(page.go(link),
                                                               core::logDroppedFailure(lcSettings(), "go failed")); };
    return host;
}

} // namespace settings
