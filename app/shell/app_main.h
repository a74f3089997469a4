#pragma once

class QWidget;

namespace platform {
class Embedding;
}

#include "core/update/app_update_controller.h"

#include <functional>

namespace core {
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {
class RoomMusic;
}

namespace shell {

// The pages of this folder: the update page.
void registerShellPages(core::PageRegistry &registry);

// The application's start: builds the run's objects over the embedding's services, shows the
// root view inside host on "/room", then starts the room. Returns 0, or non-zero when start-up
// failed before the view (the preferences cannot be opened) and the failure was known at once,
// platform::kAppStartDeclined when the user chose to quit rather than set damaged preferences
// aside; a later failure ends the application with a message.
int main(QWidget *host, platform::Embedding &embedding);

// What start-up built before the pages: what their factories capture.
struct RunObjects
{
    room_engine::RoomController &room;
    room_screens::RoomMusic &music;
};

// What a start-up may change: tests reach a fake release server and register pages of their own.
struct StartOptions
{
    core::AppUpdateControllerOptions update;
    std::function<void(core::PageRegistry &registry, const RunObjects &run)> registerPages;
};

// main with options.
int startApplication(QWidget *host, platform::Embedding &embedding, StartOptions options);

} // namespace shell
