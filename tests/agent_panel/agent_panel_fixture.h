#pragma once

#include "agent/controller/desktop_agent_controller.h"
#include "agent/panel/agent_panel.h"
#include "agent/panel/agent_timeline_view.h"
#include "core/json.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace agent {

// A panel over a real controller whose workspace is chosen. Without settings the model is not
// set, so that no engine starts and the test scripts the timeline through the controller's event
// sink; settings, when given, change the room's settings before the folder is chosen.
struct PanelRig
{
    explicit PanelRig(const std::function<void(core::RoomSettings &)> &settings = {}, DesktopAgentOptions options = {})
        : agent(rig.controller, withClock(std::move(options), rig.clock))
        , panel(agent, [this](const QString &path) { navigated.append(path); })
    {
        test_support::waitFor(rig.controller.initialize());
        if (settings) {
            core::RoomSettings changed = rig.controller.settings();
            settings(changed);
            test_support::waitFor(rig.storage.saveSettings(changed));
            test_support::waitFor(rig.controller.configure(changed));
            EXPECT_TRUE(QTest::qWaitFor([this] { return !rig.controller.isLoading(); }, 5000));
        }
        test_support::waitFor(agent.selectWorkspace(folder.path()));
        panel.resize(420, 800);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    void receive(const char *type, const QString &text, const char *id = "", core::Json data = core::Json::object())
    {
        // Events without an id are told apart by their time.
        rig.clock.advanceMilliseconds(1);
        agent.receive(AgentEvent(QString::fromLatin1(type), text, QString::fromLatin1(id), std::move(data), rig.clock));
    }
    // The engine goes with the rig, as the application stops it before quitting.
    ~PanelRig()
    {
        try {
            test_support::waitFor(agent.shutdown());
        } catch (...) {
            ADD_FAILURE() << "the agent's shutdown failed";
        }
    }
    QWidget *row(const QString &key) const { return panel.timeline()->rowWidget(key); }
    QString labelText(const QWidget *row, const char *name) const
    {
        const auto *label = row ? row->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }

    static DesktopAgentOptions withClock(DesktopAgentOptions options, const core::Clock &clock)
    {
        options.clock = &clock;
        return options;
    }

    test_support::RoomControllerRig rig;
    QTemporaryDir folder;
    DesktopAgentController agent;
    QStringList navigated;
    AgentPanel panel;
};

} // namespace agent
