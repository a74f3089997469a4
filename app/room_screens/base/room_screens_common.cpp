/*
 * Runs a task detached from its caller and logs the exception it ends with as a warning in the
 * room_screens category.
 */
#include "room_screens/base/room_screens_common.h"

#include "core/async.h"
#include "core/failures.h"
#include "room_screens/base/room_screens_logging.h"

namespace room_screens {

void runFromView(QCoro::Task<void> task)
{
    core::runDetached(std::move(task), [](std::exception_ptr failure) {
        core::logFailure(lcRoomScreens(), QtWarningMsg, "view task failed", failure);
    });
}

} // namespace room_screens
