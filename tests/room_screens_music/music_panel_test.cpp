/*
 * Puts the music sheet over a scripted site and fake players and works it through its widgets,
 * found by type and object name, comparing what they show with the state of the library and the
 * player. Creating the sheet opens the library, which asks for the status, and destroying it
 * closes the library again, so the status reply is scripted before the sheet opens. The checks of
 * cover addresses and of the QR image use their functions directly and need no sheet. The last two
 * tests go through the application's opener and through showRoomMusic, where the sheet ends by a
 * click or because its player is destroyed.
 */
#include "music_fixture.h"

#include "core/app_context.h"
#include "core/appearance/site_theme.h"
#include "room_screens/music/music_addresses.h"
#include "room_screens/music/music_cover.h"
#include "room_screens/music/music_library_panel.h"
#include "room_screens/music/music_qr_code.h"
#include "room_screens/music/room_music_opener.h"
#include "room_screens/music/room_music_sheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

using music_tests::MusicRig;
using music_tests::musicReply;
using music_tests::profileOf;
using music_tests::trackRow;
using room_screens::MusicLibraryPanel;
using room_screens::MusicLibraryRow;
using room_screens::RoomMusicSheet;

namespace {

// The sheet at its size in a window of 1280 x 820, themed as the application is.
struct SheetRig : MusicRig
{
    // Parent and owner of the sheet. As a member of the derived rig it is destroyed before the
    // music in the base, so a sheet still open at the end of a test goes before the player it was
    // given.
    QWidget window;
    // Not owned here: null until open(), and no longer valid once the sheet has been deleted.
    RoomMusicSheet *sheet = nullptr;

    SheetRig()
    {
        core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
        window.resize(1280, 820);
    }
    // Sets the size by hand from the window's 820 pixels, as the opener is not involved. The pass
    // through the event loop lets the show and layout events run before a test reads the widgets.
    void open()
    {
        sheet = new RoomMusicSheet(*music, &window);
        sheet->resize(RoomMusicSheet::kWidth, int(820 * RoomMusicSheet::kHeightShare));
        sheet->show();
        QCoreApplication::processEvents();
    }
    // Both the type and the name must match. Since the function returns a value it cannot use
    // ASSERT, so a wrong name is reported and null is returned to the caller.
    template<typename T>
    T *find(const char *name) const
    {
        T *found = sheet->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    MusicLibraryPanel &panel() const { return *sheet->panel(); }
    // Searched afresh on every call, since the rows change with the page: a list kept from a page
    // of 20 does not fit the next page of 5.
    QList<MusicLibraryRow *> rows() const { return sheet->findChildren<MusicLibraryRow *>(); }
    // Saves what the sheet shows when ORVESSA_SHOTS names a folder.
    void shoot(const char *name) const
    {
        const QString folder = qEnvironmentVariable("ORVESSA_SHOTS");
        // The wait gives pending painting time to finish, and runs whether or not a picture is
        // saved.
        QTest::qWait(20);
        if (!folder.isEmpty())
            sheet->grab().save(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
    }
    // Leaves the sheet on the library tab, signed in and showing playlist 9 with the given page.
    // The profile is awaited before the browse, because a status that brings a different profile
    // drops a browse that is running.
    void signInPanel(const core::Json &page)
    {
        site.respond("GET", "/api/music/status", musicReply({{"enabled", true}, {"profile", profileOf(3, "夜航的听众")}}));
        site.respond("GET", "/api/music/playlists/9", musicReply(page));
        open();
        panel().showLibraryTab(true);
        ASSERT_TRUE(waitUntil([this] { return music->library().profile().has_value(); }));
        test_support::waitFor(music->library().browse(QStringLiteral("playlist"), 0, core::Json{{"id", 9}}));
    }
};

// Ids and titles count up from first, so pageOf(21, 5, false) holds the tracks 21 to 25. The
// covers have plain http addresses, which are refused, so the rows show their icon and no image is
// loaded.
core::Json pageOf(int first, int count, bool more)
{
    core::Json tracks = core::Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string title = "曲目 " + std::to_string(first + i);
        tracks.push_back({{"id", first + i}, {"name", title}, {"artist", "歌手"}, {"cover", "http://covers.example/a.png"}});
    }
    return core::Json{{"tracks", tracks}, {"more", more}};
}

} // namespace

TEST(MusicSheetTest, TheSheetShowsTheDefaultsAndTheSiteTabFirst)
{
    SheetRig rig;
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", true}}));
    test_support::waitFor(rig.music->load());
    rig.open();
    EXPECT_EQ(rig.find<QLabel>("volumeText")->text(), u"72%");
    EXPECT_EQ(rig.find<QLabel>("trackTitle")->text(), u"Remember");
    EXPECT_FALSE(rig.find<QSlider>("seekSlider")->isEnabled());
    // With nothing loaded there is no length to seek in, yet the slider keeps a range of 0 to 1
    // while it is disabled.
    EXPECT_EQ(rig.find<QSlider>("seekSlider")->maximum(), 1);
    QComboBox *modes = rig.find<QComboBox>("modeMenu");
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemText(0), u"顺序播放");
    EXPECT_EQ(modes->currentText(), u"列表循环");
    EXPECT_TRUE(rig.find<QPushButton>("siteTab")->isChecked());
    EXPECT_FALSE(rig.panel().isLibraryTab());
    EXPECT_TRUE(rig.music->library().isOpen());
    EXPECT_EQ(rig.find<QListWidget>("siteTracks")->count(), 10);
    // The list numbers its rows from 1, so the item at index 9 reads 10.
    EXPECT_EQ(rig.find<QListWidget>("siteTracks")->item(9)->text(), u"10   Remember（钢琴版）");
    rig.shoot("music-sheet-site-tracks");

    // Choosing a mode stores it; moving the volume shows the rounded percentage.
    modes->setCurrentIndex(2);
    // Qt emits activated when the user picks an entry, not when the index is set from code, so the
    // test sends the signal itself.
    emit modes->activated(2);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->mode() == room_screens::MusicPlaybackMode::Shuffle; }));
    rig.find<QSlider>("volumeSlider")->setValue(35);
    // The slider counts in percent and the player in fractions: 35 becomes 0.35.
    EXPECT_DOUBLE_EQ(rig.music->volume(), 0.35);
    EXPECT_EQ(rig.find<QLabel>("volumeText")->text(), u"35%");

    // Deleting the sheet also takes it out of the window's children, so the window will not delete
    // it a second time.
    delete rig.sheet;
    EXPECT_FALSE(rig.music->library().isOpen()) << "closing the panel closes the library";
}

TEST(MusicSheetTest, TheLibraryTabChangesNothingThatPlaysAndTheSiteTabReturnsToTheSiteTracks)
{
    SheetRig rig;
    rig.signInPanel(pageOf(1, 3, false));
    rig.site.respond("GET", "/api/music/tracks/2/playback", musicReply({{"url", "https://cdn.music.example/2.mp3"}}));
    ASSERT_EQ(rig.rows().size(), 3);
    // Row 1 is the second track of the page, id 2, whose playback address was scripted above.
    rig.rows()[1]->click();
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->isRemote() && rig.music->isPlaying(); }));
    // A copy of the calls the player has received so far. Comparing the whole list after the click
    // on the tab shows that it sent the player nothing, not even a pause followed by a play.
    const QStringList calls = rig.player()->calls;

    rig.find<QPushButton>("libraryTab")->click();
    QTest::qWait(10);
    EXPECT_TRUE(rig.music->isRemote());
    EXPECT_EQ(rig.player()->calls, calls);

    rig.find<QPushButton>("siteTab")->click();
    EXPECT_FALSE(rig.music->isRemote());
    EXPECT_EQ(rig.music->index(), 0);
    EXPECT_TRUE(rig.find<QPushButton>("siteTab")->isChecked());
    // The room music has returned to the site tracks by the time the click ends, but the stop may
    // reach the player later, so it is waited for.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player()->calls.last() == u"stop"; }));

    // A row of the site list selects that track.
    QListWidget *tracks = rig.find<QListWidget>("siteTracks");
    // Emitting the signal takes the place of a mouse click on the row. Index 4 is the fifth track,
    // and both the player and the list must agree on it.
    emit tracks->itemClicked(tracks->item(4));
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->isPlaying(); }));
    EXPECT_EQ(rig.music->index(), 4);
    EXPECT_EQ(tracks->currentRow(), 4);
}

TEST(MusicSheetTest, WithTheServiceDisabledOnlyTheNoticeShows)
{
    SheetRig rig;
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", false}}));
    rig.open();
    rig.panel().showLibraryTab(true);
    // The library counts as enabled until the status says otherwise, so the widgets are read after
    // that answer has come in.
    ASSERT_TRUE(rig.waitUntil([&] { return !rig.music->library().isEnabled(); }));
    EXPECT_TRUE(rig.find<QLabel>("notice")->isVisible());
    EXPECT_EQ(rig.find<QLabel>("notice")->text(), u"网易云暂未启用，可以继续听网站曲目");
    EXPECT_FALSE(rig.find<QPushButton>("loginButton")->isVisible());
    EXPECT_FALSE(rig.find<QLabel>("qrCode")->isVisible());
    EXPECT_FALSE(rig.find<QPushButton>("cancelQrButton")->isVisible());
}

TEST(MusicSheetTest, AQrSignInShowsTheCodeItsStatusAndACancel)
{
    SheetRig rig;
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", true}}));
    // The address has the https scheme, the host and the /login path the library insists on; with
    // another one no code would be shown.
    rig.site.respond("POST", "/api/music/qr",
                     musicReply({{"url", "https://music.163.com/login?codekey=panel"}, {"qrId", "p"}, {"expiresAt", 4102444800000}}));
    rig.open();
    rig.panel().showLibraryTab(true);
    QPushButton *login = rig.find<QPushButton>("loginButton");
    EXPECT_EQ(login->text(), u"扫码登录");
    EXPECT_FALSE(rig.find<QPushButton>("cancelQrButton")->isVisible());
    // One button serves both steps: it fetches the first code, and while a code is shown its text
    // offers to refresh it.
    login->click();
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->library().qr().has_value(); }));
    EXPECT_TRUE(rig.find<QLabel>("qrCode")->isVisible());
    EXPECT_FALSE(rig.find<QLabel>("qrCode")->pixmap().isNull());
    EXPECT_EQ(rig.find<QLabel>("qrStatus")->text(), u"等待扫码");
    EXPECT_EQ(login->text(), u"刷新二维码");
    rig.shoot("music-sheet-qr");
    // Cancelling needs no answer from the site for the code to go, so the checks follow the click
    // without a wait.
    rig.find<QPushButton>("cancelQrButton")->click();
    EXPECT_FALSE(rig.music->library().qr());
    EXPECT_FALSE(rig.find<QLabel>("qrCode")->isVisible());
    EXPECT_EQ(login->text(), u"扫码登录");
}

TEST(MusicSheetTest, ThePagerCountsPagesAndBusyDisablesEveryRequestButton)
{
    SheetRig rig;
    // A page at offset 0 that has more after it: there is nothing to go back to, but there is a
    // next page.
    rig.signInPanel(pageOf(1, 20, true));
    auto *previous = rig.find<QToolButton>("previousPage");
    auto *next = rig.find<QToolButton>("nextPage");
    auto *page = rig.find<QLabel>("pageNumber");
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(page->text(), u"1");
    EXPECT_EQ(rig.find<QLabel>("nickname")->text(), u"夜航的听众");
    EXPECT_EQ(rig.rows().size(), 20);
    EXPECT_FALSE(rig.find<QProgressBar>("busyBar")->isVisible());
    rig.shoot("music-sheet-library");

    // The 300 ms delay keeps the library busy long enough to read the widgets and take a picture,
    // which itself waits 20 ms.
    rig.site.respond("GET", "/api/music/playlists/9", musicReply(pageOf(21, 5, false)).headDelay(300));
    next->click();
    ASSERT_TRUE(rig.music->library().isBusy());
    EXPECT_TRUE(rig.find<QProgressBar>("busyBar")->isVisible());
    // The names are split over two loops because find() also matches the type, and these two are
    // push buttons while the next three are tool buttons.
    for (const char *name : {"logoutButton", "playlistsButton"})
        EXPECT_FALSE(rig.find<QPushButton>(name)->isEnabled()) << name;
    for (const char *name : {"searchButton", "previousPage", "nextPage"})
        EXPECT_FALSE(rig.find<QToolButton>(name)->isEnabled()) << name;
    for (MusicLibraryRow *row : rig.rows())
        EXPECT_FALSE(row->isEnabled());
    rig.shoot("music-sheet-library-busy");

    ASSERT_TRUE(rig.waitUntil([&] { return !rig.music->library().isBusy(); }));
    // The next page starts where the 20 rows of the first one end, and offset 20 is shown as page
    // 2.
    EXPECT_EQ(rig.site.requests("/api/music/playlists/9").last().target, "/api/music/playlists/9?offset=20");
    EXPECT_EQ(page->text(), u"2");
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(rig.rows().size(), 5);
    EXPECT_FALSE(rig.find<QProgressBar>("busyBar")->isVisible());

    // A search from the field goes out with what was typed.
    rig.site.respond("GET", "/api/music/search", musicReply(pageOf(40, 2, false)));
    // The text is set without pressing a key; it must reach the library's query by the time the
    // button is clicked.
    rig.find<QLineEdit>("searchField")->setText(QStringLiteral("Night"));
    rig.find<QToolButton>("searchButton")->click();
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->library().view() == u"search"; }));
    EXPECT_EQ(rig.site.requests("/api/music/search").last().target, "/api/music/search?q=Night&offset=0");
}

TEST(MusicSheetTest, CoversLoadOnlyFromHttpsAddressesWithoutUserInformation)
{
    // In turn: plain http, a user name, a password without a user name, a path with no scheme or
    // host, an empty text, and https without a host.
    for (const char *address : {"http://covers.example/a.png", "https://me@covers.example/a.png",
                                "https://:pw@covers.example/a.png", "/a.png", "", "https:///a.png"}) {
        SCOPED_TRACE(address);
        room_screens::MusicCover cover(34, false);
        cover.setAddress(QString::fromUtf8(address));
        EXPECT_TRUE(cover.showsIcon());
        EXPECT_TRUE(room_screens::secureMusicAddress(QString::fromUtf8(address)).isEmpty());
    }
    // An accepted address comes back unchanged, its query included.
    EXPECT_EQ(room_screens::secureMusicAddress(QStringLiteral("https://covers.example/a.png?x=1")),
              QUrl(QStringLiteral("https://covers.example/a.png?x=1")));
}

TEST(MusicSheetTest, TheQrCodeHasItsFinderPatternsInsideAQuietZone)
{
    const QImage code = room_screens::musicQrCode(QStringLiteral("https://music.163.com/login?codekey=abc"));
    ASSERT_FALSE(code.isNull());
    // The image has one pixel per module and a light margin of four on either side, which is the 8
    // taken off. The smallest code, version 1, has 21 modules and so makes an image 29 pixels
    // wide.
    const int modules = code.width() - 8;
    ASSERT_EQ((modules - 17) % 4, 0) << "a QR code is 17 + 4 x version modules across";
    auto dark = [&code](int x, int y) { return qGray(code.pixel(x, y)) < 128; };
    for (int i = 0; i < code.width(); ++i) {
        // The outermost and innermost lines of the four-module margin on both sides, tested as
        // rows and as columns.
        for (int edge : {0, 3, code.width() - 1, code.width() - 4}) {
            EXPECT_FALSE(dark(i, edge));
            EXPECT_FALSE(dark(edge, i));
        }
    }
    // The three finder patterns: a dark ring, a light ring, a dark centre.
    for (const QPoint corner : {QPoint(4, 4), QPoint(4 + modules - 7, 4), QPoint(4, 4 + modules - 7)}) {
        EXPECT_TRUE(dark(corner.x(), corner.y()));
        EXPECT_FALSE(dark(corner.x() + 1, corner.y() + 1));
        EXPECT_TRUE(dark(corner.x() + 3, corner.y() + 3));
    }
    // An empty text gives a null image instead of a code with no content.
    EXPECT_TRUE(room_screens::musicQrCode(QString()).isNull());
}

TEST(MusicSheetTest, TheContextsOpenerShowsTheSheetOverTheWindowUntilItIsClosed)
{
    SheetRig rig;
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", true}}));
    core::AppContext context;
    // Without music the opener is still installed and may be called; it just shows nothing.
    // Installing it again below replaces it.
    room_screens::installRoomMusicOpener(context, nullptr);
    ASSERT_TRUE(context.showRoomMusic);
    context.showRoomMusic(&rig.window);
    EXPECT_FALSE(rig.window.findChild<RoomMusicSheet *>()) << "nothing opens without the run's music";

    room_screens::installRoomMusicOpener(context, rig.music.get());
    rig.window.show();
    context.showRoomMusic(&rig.window);
    // A QPointer turns null when the sheet is destroyed, which lets the test see the end of an
    // object it does not own.
    QPointer<RoomMusicSheet> sheet = rig.window.findChild<RoomMusicSheet *>();
    ASSERT_TRUE(sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->width(), RoomMusicSheet::kWidth);
    EXPECT_EQ(sheet->height(), int(rig.window.height() * RoomMusicSheet::kHeightShare));
    EXPECT_TRUE(rig.music->library().isOpen());
    sheet->findChild<QToolButton *>(QStringLiteral("closeMusic"))->click();
    // The sheet is not gone the moment the click returns, so its destruction is waited for before
    // the library is checked.
    ASSERT_TRUE(rig.waitUntil([&] { return !sheet; }));
    EXPECT_FALSE(rig.music->library().isOpen());
}

TEST(MusicSheetTest, ASheetWhosePlayerGoesAwayClosesQuietly)
{
    SheetRig rig;
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", true}}));
    rig.window.show();
    // The task runs on while the sheet is open. The sheet already exists when the call returns, so
    // it can be looked up straight away.
    QCoro::Task<void> shown = room_screens::showRoomMusic(&rig.window, rig.music.get());
    QPointer<RoomMusicSheet> sheet = rig.window.findChild<RoomMusicSheet *>();
    ASSERT_TRUE(sheet);
    // Destroys the player under the open sheet. The pending task must then finish without a
    // failure, and the sheet must be destroyed as well.
    rig.music.reset();
    test_support::waitFor(std::move(shown));
    ASSERT_TRUE(rig.waitUntil([&] { return !sheet; }));
}
