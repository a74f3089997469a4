#pragma once

#include "core/json.h"
#include "fake_media_services.h"
#include "room_controller_fixture.h"
#include "room_screens/music/room_music.h"

#include <QTest>

#include <memory>

namespace music_tests {

// A reply of the site's music proxy: the envelope with the members at its top.
inline test_support::ScriptedResponse musicReply(core::Json members = core::Json::object())
{
    core::Json body{{"success", true}, {"message", ""}};
    for (auto it = members.begin(); it != members.end(); ++it)
        body[it.key()] = it.value();
    return test_support::ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(body)));
}

inline core::Json profileOf(int id, const char *nickname = "听众")
{
    return core::Json{{"id", id}, {"nickname", nickname}, {"avatar", ""}};
}

inline core::Json trackRow(int id, const char *title)
{
    return core::Json{{"id", id}, {"title", title}, {"artist", "歌手"}, {"cover", ""}};
}

// The room rig signed out (guest) with one RoomMusic over the fake players, the fake clock
// driving the library's timers.
struct MusicRig : room_engine_tests::RoomRig
{
    // The music's own, apart from the voice's.
    platform_fakes::FakeAudioPlayers musicPlayers;
    std::unique_ptr<room_screens::RoomMusic> music;

    explicit MusicRig(room_screens::RoomMusicOptions options = {})
    {
        initialize();
        if (!options.random)
            options.random = QRandomGenerator(3);
        if (!options.library.clock)
            options.library.clock = &clock;
        music = std::make_unique<room_screens::RoomMusic>(controller.session(), musicPlayers, options);
    }

    platform_fakes::FakeAudioPlayer *player() const { return musicPlayers.made.isEmpty() ? nullptr : musicPlayers.made.last().data(); }
    QString trackAddress(const char *encodedFile) const { return origin() + QStringLiteral("/assets/music/") + QString::fromUtf8(encodedFile); }
    bool waitUntil(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
    bool settled() { return waitUntil([this] { return !music->isLoading(); }); }
    core::Json storedDraft()
    {
        return core::Json::parse(core::toUtf8(draft(room_screens::RoomMusic::kDraftKey)), nullptr, false);
    }
    // Signs the library in: the status answers with profile while the panel is open.
    void signInLibrary(const core::Json &profile = profileOf(1))
    {
        site.respond("GET", "/api/music/status", musicReply({{"enabled", true}, {"profile", profile}}));
        music->library().setOpen(true);
        waitUntil([this] { return music->library().profile().has_value(); });
    }
};

} // namespace music_tests
