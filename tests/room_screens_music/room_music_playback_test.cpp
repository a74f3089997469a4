/*
 * Runs the music object against Qt's real audio player instead of a fake one. Bundled FLAC files
 * are served by the rig's local site, track 8 is selected, and its end must bring on track 9
 * without another call. It needs a sound server and waits in real time.
 */
#include "music_fixture.h"

#include "core/bundle_assets.h"
#include "services/qt_audio_player.h"

#include <QFile>

using music_tests::MusicRig;
using test_support::ScriptedResponse;

namespace {

// The whole file is read into memory as the response body. A missing file is reported here by name
// but does not stop the test at this point.
ScriptedResponse trackFile(const QString &name)
{
    QFile file(core::bundleAssetPath(QStringLiteral("assets/music/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return ScriptedResponse(200).header("Content-Type", "audio/flac").body(file.readAll());
}

} // namespace

// Qt's own player (GStreamer) fetches the site track from the loopback site, plays it to its end,
// and the next track follows by itself.
TEST(RoomMusicPlaybackTest, ASiteTrackPlaysToItsEndAndTheNextOneStarts)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run under scripts/with-pulse";
    platform::QtAudioPlayers qtPlayers;
    MusicRig rig;
    // This replaces the rig's own music object. The Qt players are declared before the rig, so
    // they outlive the music that uses them.
    rig.music = std::make_unique<room_screens::RoomMusic>(rig.controller.session(), qtPlayers,
                                                         room_screens::RoomMusicOptions{.loadLimit = std::chrono::seconds(10)});
    // The paths are registered in encoded form, with spaces as %20 and the parentheses unchanged,
    // as the player requests them.
    rig.site.respond("GET", "/assets/music/After%20the%20Curtain.flac", trackFile(QStringLiteral("After the Curtain.flac")));
    rig.site.respond("GET", "/assets/music/Remember%20(Piano).flac", trackFile(QStringLiteral("Remember (Piano).flac")));

    test_support::waitFor(rig.music->select(8));
    ASSERT_TRUE(rig.music->error().isEmpty()) << rig.music->error().toStdString();
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->isPlaying(); }, 5000));
    EXPECT_TRUE(rig.waitUntil([&] { return rig.music->duration() > 3000; }, 5000)) << rig.music->duration();

    // Nothing is called between the start and this wait, so only the end of track 8 can move the
    // index.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->index() == 9; }, 10000)) << "the first track never ended";
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->isPlaying() && rig.music->position() > 0; }, 10000));
    EXPECT_TRUE(rig.music->error().isEmpty());
    EXPECT_FALSE(rig.site.requests("/assets/music/Remember%20(Piano).flac").isEmpty());
    rig.music->dispose();
}
