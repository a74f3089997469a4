#pragma once

#include "lazy_module.h"
#include "media_player.h"

namespace platform {

// Media players from the libmpv module, loaded when first asked for.
class LazyMediaPlayers final : public MediaPlayers
{
public:
    LazyMediaPlayers();
    ~LazyMediaPlayers() override;
    QCoro::Task<void> ensureInitialized() override;
    std::unique_ptr<MediaPlayer> create() override;
    bool isLoaded() const override { return m_module.isLoaded(); }

private:
    MediaPlayers &players();

    LazyModule m_module;
    std::unique_ptr<MediaPlayers> m_players;
};

} // namespace platform
