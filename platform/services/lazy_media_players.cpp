/*
 * Forwards media player requests to a factory inside a separately loaded module. Both
 * ensureInitialized() and create() go through players(), so whichever comes first loads the module
 * and the other reuses the same factory.
 */
#include "lazy_media_players.h"

namespace platform {

using CreateMediaPlayers = MediaPlayers *(*)();

LazyMediaPlayers::LazyMediaPlayers() : m_module(QStringLiteral("liborvessa_platform_mpv.so"))
{
}

LazyMediaPlayers::~LazyMediaPlayers() = default;

MediaPlayers &LazyMediaPlayers::players()
{
    if (!m_players) {
        const auto make = reinterpret_cast<CreateMediaPlayers>(m_module.resolve("orvessa_create_media_players"));
        m_players.reset(make());
    }
    return *m_players;
}

// A load failure inside this coroutine reaches the caller when the task is awaited, whereas
// create() throws directly.
QCoro::Task<void> LazyMediaPlayers::ensureInitialized()
{
    co_await players().ensureInitialized();
}

std::unique_ptr<MediaPlayer> LazyMediaPlayers::create()
{
    return players().create();
}

} // namespace platform

// The interface has no source of its own.
#include "moc_media_player.cpp"
