#pragma once

#include "app_library.h"
#include "main_window.h"

#include <memory>

namespace platform {
class Embedding;
}

namespace runner {

struct RunnerOptions
{
    QString appLibraryPath = AppLibrary::defaultPath();
    QList<platform::PluginEntry> plugins;
};

// One run of the application: the engine's embedding, the main window and App.
class RunnerSession
{
public:
    // Without plug-ins in the options, the generated list is registered.
    explicit RunnerSession(RunnerOptions options = {});
    ~RunnerSession();

    // Wakes the window, registering the plug-ins through registry (the embedding when null),
    // then loads App and runs its entry. False, with errorText(), when App could not start;
    // false with no errorText() when the user declined the start.
    bool start(platform::PluginRegistry *registry = nullptr);

    MainWindow &window() { return *m_window; }
    platform::Embedding &embedding() { return *m_embedding; }
    const QString &errorText() const { return m_app.errorText(); }

private:
    RunnerOptions m_options;
    // Declared first so it goes last: App's objects in the window still use its services.
    std::unique_ptr<platform::Embedding> m_embedding;
    std::unique_ptr<MainWindow> m_window;
    AppLibrary m_app;
};

// The executable's main: the application object, the session, the event loop. afterShow (for
// measurements) runs once the window is shown.
int runApplication(int argc, char *argv[], const std::function<void(MainWindow &)> &afterShow = {});

} // namespace runner
