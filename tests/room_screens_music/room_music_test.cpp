/*
 * Drives the music object through a rig with a fake player, a scripted site and a draft store.
 * Most tests select or toggle a track, let the fake player load, fail or finish, and then compare
 * the state with the player's recorded calls. Operations are asynchronous: a test either waits for
 * the returned task or drops it to act while the load is still pending. Settings pass through the
 * draft, and suspensions pause playback without losing the wish to play.
 */
#include "music_fixture.h"

#include "core/failures.h"

#include <QSignalSpy>

using music_tests::MusicRig;
using music_tests::musicReply;
using music_tests::trackRow;
using room_screens::MusicPlaybackMode;
using room_screens::RoomMusic;

namespace {

// The same text is expected when the player reports an error and when a load runs out of time.
const QString kLoadFailure = QStringLiteral("音乐加载失败，检查网络后点击播放重试");

} // namespace

TEST(RoomMusicTest, TheDraftRestoresIndexModeAndVolumeWithinTheirRanges)
{
    struct Case
    {
        const char *draft;
        int index;
        MusicPlaybackMode mode;
        double volume;
        bool failed;
    };
    // Index and volume are clamped rather than refused: 99 becomes 9, the last of ten tracks, and
    // 1.5 becomes 1.0. An unknown mode falls back to loop without an error. A member of the wrong
    // type, such as the index 4.5, ends the reading with an error and leaves its default in place.
    const Case cases[] = {
        {"", 0, MusicPlaybackMode::Loop, 0.72, false},
        {R"({"index":99,"volume":1.5,"mode":"x"})", 9, MusicPlaybackMode::Loop, 1.0, false},
        {R"({"index":-4,"volume":-1,"mode":"shuffle"})", 0, MusicPlaybackMode::Shuffle, 0.0, false},
        {R"({"index":3,"mode":"single"})", 3, MusicPlaybackMode::Single, 0.72, false},
        // What was read before the broken member stays.
        {R"({"index":4,"mode":"sequence","volume":"loud"})", 4, MusicPlaybackMode::Sequence, 0.72, true},
        {R"({"index":4.5})", 0, MusicPlaybackMode::Loop, 0.72, true},
        {"not json", 0, MusicPlaybackMode::Loop, 0.72, true},
        {"[1]", 0, MusicPlaybackMode::Loop, 0.72, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.draft);
        MusicRig rig;
        if (*c.draft)
            rig.storeDraft(RoomMusic::kDraftKey, QString::fromUtf8(c.draft));
        QSignalSpy changed(rig.music.get(), &RoomMusic::changed);
        test_support::waitFor(rig.music->load());
        EXPECT_EQ(rig.music->index(), c.index);
        EXPECT_EQ(rig.music->mode(), c.mode);
        EXPECT_DOUBLE_EQ(rig.music->volume(), c.volume);
        EXPECT_EQ(rig.music->error(), c.failed ? QStringLiteral("音乐偏好读取失败，使用默认设置") : QString());
        // A load announces itself once, whether the draft was good, broken or absent.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(rig.musicPlayers.made.isEmpty()) << "loading starts nothing";
    }
}

TEST(RoomMusicTest, ASiteTrackPlaysFromTheSiteWithItsNameEncodedAndIsRemembered)
{
    MusicRig rig;
    test_support::waitFor(rig.music->setVolume(0.5));
    // Selection wraps, so -1 means the last of the ten tracks, index 9.
    test_support::waitFor(rig.music->select(-1));
    ASSERT_TRUE(rig.player());
    EXPECT_EQ(rig.player()->source().toString(QUrl::FullyEncoded), rig.trackAddress("Remember%20(Piano).flac"));
    // The player is stopped before it gets a new source, and play follows the source.
    EXPECT_EQ(rig.player()->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("source ") + rig.player()->source().toString(), QStringLiteral("play")}));
    // The volume was set before any track was selected, so it has to be handed to the player that
    // plays it.
    EXPECT_DOUBLE_EQ(rig.player()->volume(), 0.5);
    EXPECT_TRUE(rig.music->isPlaying());
    EXPECT_FALSE(rig.music->isLoading());
    EXPECT_EQ(rig.music->index(), 9);
    EXPECT_EQ(rig.music->currentTitle(), QStringLiteral("Remember（钢琴版）"));
    // Selecting a track writes the draft as well, so index, volume and mode are all stored
    // together.
    EXPECT_EQ(core::jsonDump(rig.storedDraft()), R"({"index":9,"volume":0.5,"mode":"loop"})");
}

TEST(RoomMusicTest, SequenceStopsOnlyAtTheEndOfTheLastTrackAndSingleRepeats)
{
    MusicRig rig;
    test_support::waitFor(rig.music->setMode(MusicPlaybackMode::Sequence));
    test_support::waitFor(rig.music->select(9));
    rig.player()->finish();
    ASSERT_TRUE(rig.waitUntil([&] { return !rig.music->isPlaying(); }));
    // The short wait gives a wrongly started track the time to show up before the checks.
    QTest::qWait(20);
    EXPECT_EQ(rig.music->index(), 9);
    EXPECT_EQ(rig.player()->calls.count(QStringLiteral("play")), 1) << "nothing started after the last track";

    // An explicit next goes on from the last track to the first, although sequence mode has just
    // stopped there by itself.
    test_support::waitFor(rig.music->next());
    EXPECT_EQ(rig.music->index(), 0) << "the next button wraps";
    EXPECT_TRUE(rig.music->isPlaying());

    test_support::waitFor(rig.music->setMode(MusicPlaybackMode::Single));
    const QUrl first = rig.player()->source();
    rig.player()->finish();
    // The third play is the repeat: the first came from select and the second from next.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player()->calls.count(QStringLiteral("play")) == 3; }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.music->index(), 0);
    EXPECT_EQ(rig.player()->source(), first);
    EXPECT_TRUE(rig.music->isPlaying());
    test_support::waitFor(rig.music->next());
    EXPECT_EQ(rig.music->index(), 1) << "the next button moves on in single mode";
}

TEST(RoomMusicTest, PlayWhileLoadingCancelsTheLoadAndTheNextPlaySelectsAgain)
{
    MusicRig rig;
    // The fake player now stays in the loading state until the test calls markLoaded.
    rig.musicPlayers.autoLoad = false;
    // The returned task is not waited for, since the load cannot finish yet.
    rig.music->toggle();
    ASSERT_TRUE(rig.music->isLoading());
    test_support::waitFor(rig.music->toggle());
    EXPECT_FALSE(rig.music->isLoading());
    EXPECT_FALSE(rig.music->isPlaying());

    // The load completes only after it was cancelled. The player is then paused, so the late
    // result starts nothing and is not reported as an error.
    rig.player()->markLoaded();
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player()->calls.last() == u"pause"; }));
    EXPECT_FALSE(rig.music->isPlaying()) << "the cancelled track never starts";
    EXPECT_TRUE(rig.music->error().isEmpty());
    EXPECT_FALSE(rig.music->isLoading());

    // The player already exists, so its own flag is changed and not the one of the factory.
    rig.player()->autoLoad = true;
    test_support::waitFor(rig.music->toggle());
    // One play belongs to the cancelled start and one to the new selection.
    EXPECT_EQ(rig.player()->calls.count(QStringLiteral("play")), 2);
    EXPECT_TRUE(rig.music->isPlaying());
}

TEST(RoomMusicTest, PlayAfterAnErrorRetriesTheTrackEvenWithAKnownDuration)
{
    MusicRig rig;
    rig.musicPlayers.autoLoad = false;
    rig.music->toggle();
    ASSERT_TRUE(rig.player());
    rig.player()->fail(QStringLiteral("decoder missing"));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.music->error(), kLoadFailure);
    // The duration arrives after the failure. It must not be taken as proof that the track is
    // ready to resume.
    rig.player()->markLoaded(4000);
    ASSERT_EQ(rig.music->duration(), 4000);

    rig.player()->autoLoad = true;
    test_support::waitFor(rig.music->toggle());
    EXPECT_TRUE(rig.music->error().isEmpty());
    // A second source call shows that the track was loaded afresh and not merely told to play.
    EXPECT_EQ(rig.player()->calls.filter(QStringLiteral("source ")).size(), 2);
    EXPECT_TRUE(rig.music->isPlaying());
}

TEST(RoomMusicTest, ALoadPastItsTimeLimitFailsAndDoesNotStartLater)
{
    // The limit is 60 ms while the player never reports a loaded track, so only the limit can end
    // this load and let the toggle below be waited for.
    MusicRig rig({.loadLimit = std::chrono::milliseconds(60)});
    rig.musicPlayers.autoLoad = false;
    test_support::waitFor(rig.music->toggle());
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.music->error(), kLoadFailure);
    // The player is stopped at the limit, which keeps a slow load from starting to sound
    // afterwards.
    EXPECT_EQ(rig.player()->calls.last(), u"stop");
    EXPECT_FALSE(rig.music->isPlaying());
}

TEST(RoomMusicTest, ASuspensionDuringALoadLoadsPausedAndItsEndStartsPlayback)
{
    // A suspension can arrive while the address is still being requested or after the player has
    // its source. Both must end in the same state.
    for (bool beforeTheSource : {true, false}) {
        SCOPED_TRACE(beforeTheSource ? "suspended before the source was set" : "suspended while it loads");
        MusicRig rig;
        rig.musicPlayers.autoLoad = false;
        if (beforeTheSource) {
            // The address of a library track takes a request: the suspension comes first.
            rig.site.respond("GET", "/api/music/tracks/5/playback",
                             musicReply({{"url", "https://cdn.music.example/5.mp3"}}).headDelay(100));
            rig.signInLibrary();
            // The selection is left running on purpose, with its answer delayed by 100 ms, so that
            // the suspension overtakes it.
            rig.music->selectRemote(trackRow(5, "五"), core::Json::array({trackRow(5, "五")}));
            test_support::waitFor(rig.music->suspend(true));
            ASSERT_TRUE(rig.waitUntil([&] { return rig.player() && !rig.player()->source().isEmpty(); }));
            EXPECT_FALSE(rig.player()->calls.contains(QStringLiteral("play")));
        } else {
            rig.music->toggle();
            test_support::waitFor(rig.music->suspend(true));
        }
        // Loading goes on during the suspension, but the loaded track has to stay paused.
        rig.player()->markLoaded(1000);
        ASSERT_TRUE(rig.settled());
        EXPECT_FALSE(rig.music->isPlaying());
        EXPECT_EQ(rig.player()->calls.last(), u"pause");

        // The request to play was kept, so lifting the suspension starts the track without another
        // action by the user.
        test_support::waitFor(rig.music->suspend(false));
        EXPECT_EQ(rig.player()->calls.last(), u"play");
        EXPECT_TRUE(rig.music->isPlaying());
    }
}

TEST(RoomMusicTest, ASuspensionWhileIdleStartsNothingOnResume)
{
    MusicRig rig;
    test_support::waitFor(rig.music->select(2));
    // Toggling a playing track pauses it. The pause is now the user's choice, and the end of a
    // suspension must not undo it.
    test_support::waitFor(rig.music->toggle());
    ASSERT_FALSE(rig.music->isPlaying());
    test_support::waitFor(rig.music->suspend(true));
    test_support::waitFor(rig.music->suspend(false));
    EXPECT_FALSE(rig.music->isPlaying());
    // The single play is the one from select.
    EXPECT_EQ(rig.player()->calls.count(QStringLiteral("play")), 1);
}

TEST(RoomMusicTest, UseLocalOnTheSiteTracksChangesNothing)
{
    MusicRig rig;
    test_support::waitFor(rig.music->select(4));
    QSignalSpy changed(rig.music.get(), &RoomMusic::changed);
    // The calls are copied so that an extra stop would show in the comparison below.
    const QStringList calls = rig.player()->calls;
    rig.music->useLocal();
    QTest::qWait(10);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(rig.music->index(), 4);
    EXPECT_EQ(rig.player()->calls, calls);
}

TEST(RoomMusicTest, ALibraryTrackPlaysFromItsHttpsAddressAndTheDraftKeepsIndexZero)
{
    MusicRig rig;
    const core::Json rows = core::Json::array({trackRow(11, "一"), trackRow(12, "二"), trackRow(13, "三")});
    // Library tracks need a signed-in library session. Without one the selection throws and does
    // not set an error text.
    EXPECT_THROW(test_support::waitFor(rig.music->selectRemote(rows[1], rows)), core::ApiFailure);
    rig.signInLibrary();
    try {
        // Track 99 is not in the rows passed with it, so it is refused as out of date before
        // anything plays.
        test_support::waitFor(rig.music->selectRemote(trackRow(99, "?"), rows));
        ADD_FAILURE() << "a track outside the list was played";
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("曲目已过期，请重新选择"));
    }
    EXPECT_FALSE(rig.music->isRemote());

    rig.site.respond("GET", "/api/music/tracks/12/playback", musicReply({{"url", "https://cdn.music.example/12.mp3"}}));
    test_support::waitFor(rig.music->selectRemote(rows[1], rows));
    EXPECT_TRUE(rig.music->isRemote());
    EXPECT_EQ(rig.music->index(), 1);
    EXPECT_EQ(rig.player()->source(), QUrl(QStringLiteral("https://cdn.music.example/12.mp3")));
    // The music is at index 1 of the library list, but the draft stores 0, because a restored
    // index is applied to the site's tracks.
    EXPECT_EQ(core::jsonDump(rig.storedDraft()), R"({"index":0,"volume":0.72,"mode":"loop"})");

    // The address must use https, name a host and carry no user part. Anything else sets an error
    // and ends the load, and select itself does not throw.
    for (const char *bad : {"http://cdn.music.example/13.mp3", "https://user@cdn.music.example/13.mp3", "https:///13.mp3", ""}) {
        SCOPED_TRACE(bad);
        rig.site.respond("GET", "/api/music/tracks/13/playback", musicReply({{"url", bad}}));
        // Index 2 counts within the library list and is the row with id 13.
        test_support::waitFor(rig.music->select(2));
        EXPECT_EQ(rig.music->error(), QStringLiteral("曲目播放地址无效"));
        EXPECT_FALSE(rig.music->isLoading());
    }

    rig.music->useLocal();
    EXPECT_FALSE(rig.music->isRemote());
    EXPECT_EQ(rig.music->index(), 0);
    EXPECT_EQ(rig.music->tracks().size(), 10u);
    // The stop reaches the player a little later than the switch of the list, so the test waits
    // for it.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player()->calls.last() == u"stop"; }));
}

TEST(RoomMusicTest, AfterDisposalLateWorkIsSilentAndTheStartingTrackIsPaused)
{
    MusicRig rig;
    rig.musicPlayers.autoLoad = false;
    rig.music->toggle();
    // The pointer turns null when the player is deleted, which lets the test see the release.
    QPointer<platform_fakes::FakeAudioPlayer> player = rig.player();
    // The spy starts after the toggle, so it counts only what disposal and the calls after it
    // would emit.
    QSignalSpy changed(rig.music.get(), &RoomMusic::changed);
    rig.music->dispose();
    EXPECT_EQ(player->calls.last(), u"pause");
    // The player is not deleted inside dispose but once the event loop runs.
    QTest::qWait(20);
    EXPECT_FALSE(player) << "the player is released";
    // Both calls still return tasks that finish, but they have no effect and emit nothing.
    test_support::waitFor(rig.music->toggle());
    test_support::waitFor(rig.music->select(3));
    EXPECT_EQ(changed.count(), 0);
    rig.music.reset();
}

TEST(RoomMusicTest, TheRoomControllersSuspensionsPauseAndResumeTheRegisteredMusic)
{
    MusicRig rig;
    // The owner serves as the key under which the music is registered and later removed.
    QObject owner;
    room_screens::RoomMusic *music = rig.music.get();
    rig.controller.registerBackgroundMusic(&owner, [music](bool suspended) { return music->suspend(suspended); });
    test_support::waitFor(rig.music->select(1));
    ASSERT_TRUE(rig.music->isPlaying());
    // Suspensions are counted: after two of them one resume leaves the music paused, and the
    // second resume starts it again.
    test_support::waitFor(rig.controller.suspendBackgroundMusic());
    test_support::waitFor(rig.controller.suspendBackgroundMusic());
    EXPECT_TRUE(rig.music->isSuspended());
    EXPECT_FALSE(rig.music->isPlaying());
    test_support::waitFor(rig.controller.resumeBackgroundMusic());
    EXPECT_FALSE(rig.music->isPlaying()) << "one suspension is still held";
    test_support::waitFor(rig.controller.resumeBackgroundMusic());
    EXPECT_TRUE(rig.music->isPlaying());
    // The registered function holds a plain pointer to the music, so it is removed before the rig
    // destroys that object.
    rig.controller.unregisterBackgroundMusic(&owner);
}
