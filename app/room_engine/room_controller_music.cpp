// The application's background music, paused while any screen asks for quiet: members of
// RoomController.
#include "core/failures.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_engine_logging.h"

#include "failure.h"

namespace room_engine {

// Registering an owner again replaces its callback instead of adding a second one. Entries whose
// owner was destroyed are dropped on the way.
void RoomController::registerBackgroundMusic(QObject *owner, MusicSuspender suspend)
{
    m_musicOwners.removeIf([](const MusicOwner &entry) { return entry.owner.isNull(); });
    const auto it = std::find_if(m_musicOwners.begin(), m_musicOwners.end(),
                                 [owner](const MusicOwner &entry) { return entry.owner == owner; });
    if (it != m_musicOwners.end())
        it->suspend = suspend;
    else
        m_musicOwners.append({owner, suspend});
    // An owner that joins during a suspension missed the call to the others, so it is paused at
    // once.
    if (m_musicSuspensions > 0)
        core::runDetached(suspend(true), [](std::exception_ptr failure) {
            core::logFailure(lcRoomEngine(), QtWarningMsg, "music not paused", failure);
        });
}

void RoomController::unregisterBackgroundMusic(QObject *owner)
{
    m_musicOwners.removeIf([owner](const MusicOwner &entry) { return entry.owner.isNull() || entry.owner == owner; });
}

QCoro::Task<void> RoomController::suspendBackgroundMusic()
{
    // Only the first suspension reaches the owners. After two suspensions and one resume the count
    // is 1 and the music stays paused.
    if (m_musicSuspensions++ > 0)
        co_return;
    co_await callMusicOwners(true);
}

QCoro::Task<void> RoomController::resumeBackgroundMusic()
{
    // A surplus resume is ignored; a negative count would make the next suspension miss its call
    // to the owners.
    if (m_musicSuspensions == 0)
        co_return;
    if (--m_musicSuspensions > 0)
        co_return;
    co_await callMusicOwners(false);
}

QCoro::Task<void> RoomController::callMusicOwners(bool suspend)
{
    // The players registered now; one that goes away meanwhile is skipped.
    const QList<MusicOwner> owners = m_musicOwners;
    for (const MusicOwner &entry : owners) {
        if (entry.owner)
            co_await entry.suspend(suspend);
    }
}

} // namespace room_engine
