#include "room_screens/base/room_screens_common.h"

#include "core/async.h"
#include "failure.h"

namespace room_screens {

Q_LOGGING_CATEGORY(lcRoomScreens, "orvessa.room_screens")

void runFromView(QCoro::Task<void> task)
{
    core::runDetached(std::move(task), [](std::exception_ptr failure) {
        qCWarning(lcRoomScreens) << "view task failed:" << platform::failureSummary(failure);
    });
}

} // namespace room_screens
