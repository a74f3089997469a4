/*
 * Checks the editor's session without a page: gallery loading, publishing, likes, deletion, and
 * the drafts kept for each account. Tests call open() to make the session and run its start, then
 * compare its state with the requests the fake site recorded and the drafts in storage. Two kinds
 * of time are at work: the fixture's clock moves only when a test advances it and governs the
 * delayed draft save, while settle() and site delays take real time. Several tests change the
 * account while a request is running, because a late reply must not reach the next account.
 */
#include "pixel/pixel_session.h"

#include "core/failures.h"
#include "pixel_test_data.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using core::Json;
using pixel::PixelSession;
using pixel::PixelSnapshot;
using test_support::FakeSite;
using pixel_test::artwork;
using pixel_test::siteUser;
using pixel_test::smallDrawing;


// Builds a gallery reply by hand. Without a total the pagination part is left out altogether,
// which is not the same as a total of 0. The total is a Json value so that fractions and huge or
// negative numbers can be sent.
test_support::ScriptedResponse galleryReply(const Json &rows, std::optional<Json> total)
{
    Json body{{"success", true}, {"data", rows}};
    if (total)
        body["pagination"] = Json{{"total", *total}};
    body["message"] = "";
    return test_support::ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(body)));
}

// The room controller over the fake site with accounts 42 and 7, signed in as nobody; the
// session is made by open().
class PixelSessionTest : public ::testing::Test, public test_support::RoomControllerRig
{
protected:
    // Makes no session, so a test can store drafts, add works or sign in before open() reads them.
    void SetUp() override
    {
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
    }

    // Expects one of the two accounts from SetUp. Login may return before the controller has
    // finished loading, hence the second wait.
    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                 Json{{"username", "user" + name}, {"password", "pw" + name}}));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }
    void signOut()
    {
        test_support::waitFor(controller.logout());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }

    // The new session is built before the old one is destroyed, so tests that open twice reset the
    // first one themselves.
    PixelSession &open(const QString &location = QStringLiteral("/pixel"))
    {
        session = std::make_unique<PixelSession>(controller.session());
        test_support::waitFor(session->initialize(location));
        return *session;
    }
    // Lets detached restores, saves and gallery loads finish.
    void settle(int ms = 200) { QTest::qWait(ms); }

    // Drafts are kept apart by site and by account, where the account is an id or the word guest.
    QString key(const char *account) const { return QStringLiteral("pixel-draft:") + site.origin() + u':' + QLatin1String(account); }
    QString stored(const char *account) { return test_support::waitFor(storage.draft(key(account))); }
    Json storedJson(const char *account) { return Json::parse(stored(account).toStdString()); }
    void store(const char *account, const Json &draft) { test_support::waitFor(storage.saveDraft(key(account), core::jsonDumpText(draft))); }
    // Counts writes rather than looking at the content, so that saving the same draft twice is
    // noticed.
    qsizetype draftWrites(const char *account) const { return preferences.writes.count(QStringLiteral("draft.") + key(account)); }
    // Matches by the start of the path: /api/pixel-art also covers the paths below it, so the
    // method has to tell the requests apart.
    QList<test_support::RecordedRequest> requests(const QByteArray &method, const QByteArray &prefix) const
    {
        QList<test_support::RecordedRequest> found;
        for (const auto &request : site.requests(prefix))
            if (request.method == method)
                found.append(request);
        return found;
    }
    // A cell holds a palette index, and a negative number marks an empty one, so colour 0 counts
    // as painted.
    static int painted(const Json &draft)
    {
        int count = 0;
        for (const Json &cell : draft["snapshot"]["pixels"])
            count += cell.get<int>() >= 0;
        return count;
    }

    // Belongs to the derived fixture, so it is destroyed before the rig and its controller, whose
    // session it uses.
    std::unique_ptr<PixelSession> session;
};

TEST_F(PixelSessionTest, GalleryPagesAskForTheRightOffset)
{
    // 30 works at 12 a page give pages of 12, 12 and 6. The likes vary from 0 to 4.
    for (int i = 0; i < 30; ++i)
        site.pixelGallery().addWork(QStringLiteral("7"), artwork("w" + std::to_string(i)), i % 5);
    PixelSession &s = open();
    EXPECT_EQ(s.items().size(), 12u);
    EXPECT_EQ(s.total(), 30);
    EXPECT_EQ(s.totalPages(), 3);

    s.setSort(QStringLiteral("hot"));
    test_support::waitFor(s.loadGallery(3));
    const QUrlQuery third(QString::fromLatin1(site.requests("/api/pixel-art/gallery").last().query()));
    EXPECT_EQ(third.queryItemValue("sort"), "hot");
    EXPECT_EQ(third.queryItemValue("limit"), "12");
    // The offset skips the pages before the third: (3 - 1) * 12 = 24, which leaves 6 works to
    // show.
    EXPECT_EQ(third.queryItemValue("offset"), "24");
    EXPECT_EQ(s.page(), 3);
    EXPECT_EQ(s.items().size(), 6u);

    // A page below the first is raised to 1, so no negative offset is sent.
    test_support::waitFor(s.loadGallery(0));
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(site.requests("/api/pixel-art/gallery").last().query())).queryItemValue("offset"), "0");
    EXPECT_EQ(s.page(), 1);

    // The text among the rows is not an object and is dropped, and the total falls back to the two
    // rows that remain.
    site.http().respond("GET", "/api/pixel-art/gallery",
                        galleryReply(Json::array({Json{{"id", 1}}, Json{{"id", 2}}, "not a row"}), std::nullopt));
    test_support::waitFor(s.loadGallery());
    EXPECT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.total(), 2) << "without pagination the rows count";
    EXPECT_FALSE(s.isLoading());
}

TEST_F(PixelSessionTest, TotalPagesStayWithinOneAndTheCap)
{
    PixelSession &s = open();
    // 12 works fill one page and 13 need a second; 12.9 counts as 12. Five billion does not fit in
    // 32 bits and ends at the cap of 100000 pages, and a negative total still gives one page.
    const std::pair<Json, int> cases[] = {{0, 1}, {12, 1}, {13, 2}, {12.9, 1}, {5'000'000'000LL, 100000}, {-4, 1}};
    for (const auto &[total, pages] : cases) {
        site.http().respond("GET", "/api/pixel-art/gallery", galleryReply(Json::array(), total));
        test_support::waitFor(s.loadGallery());
        EXPECT_EQ(s.totalPages(), pages) << total.dump();
    }
}

// Page 2 was asked for, but the page number moves only with a load that succeeds, so rows and
// number still belong together. The site's own message becomes the error.
TEST_F(PixelSessionTest, GalleryFailureKeepsWhatWasShown)
{
    site.pixelGallery().addWork(QStringLiteral("7"), artwork("a"));
    PixelSession &s = open();
    ASSERT_EQ(s.items().size(), 1u);
    site.http().respond("GET", "/api/pixel-art/gallery", FakeSite::failure(500, QStringLiteral("服务器忙")));
    test_support::waitFor(s.loadGallery(2));
    EXPECT_EQ(s.error(), "服务器忙");
    EXPECT_EQ(s.items().size(), 1u);
    EXPECT_EQ(s.page(), 1);
    EXPECT_FALSE(s.isLoading());
}

// The checks run in a fixed order, title, then canvas, then account, so each repaired fault brings
// the next message to light. Nothing is sent until all three pass.
TEST_F(PixelSessionTest, PublishChecksTitleCanvasAndAccountFirst)
{
    PixelSession &s = open();
    EXPECT_FALSE(test_support::waitFor(s.publish()));
    EXPECT_EQ(s.error(), "请给作品取一个名字");
    s.updateDetails(QStringLiteral("  月  "), {});
    EXPECT_FALSE(test_support::waitFor(s.publish()));
    EXPECT_EQ(s.error(), "画布还是空的，先落下一点月光吧");
    s.document().beginStroke(false, 1, 1, 1);
    s.document().endStroke();
    EXPECT_FALSE(test_support::waitFor(s.publish()));
    EXPECT_EQ(s.error(), "请先登录后继续");
    EXPECT_TRUE(requests("POST", "/api/pixel-art").isEmpty());
    // The title is trimmed for checking and sending, not in the field the user is typing in.
    EXPECT_EQ(s.title(), "  月  ");
}

TEST_F(PixelSessionTest, PublishPutsANewWorkInFrontAndUpdatesInPlace)
{
    site.pixelGallery().addWork(QStringLiteral("7"), artwork("older"));
    signIn(42);
    PixelSession &s = open();
    ASSERT_EQ(s.total(), 1);
    s.document().beginStroke(false, 1, 1, 1);
    s.document().endStroke();
    s.updateDetails(QStringLiteral(" 月光 "), QStringLiteral(" 夜里 "));
    ASSERT_TRUE(test_support::waitFor(s.publish()));
    // Title and description are sent without their outer spaces.
    const Json body = Json::parse(requests("POST", "/api/pixel-art").last().body.toStdString());
    EXPECT_EQ(body["title"], "月光");
    EXPECT_EQ(body["description"], "夜里");
    EXPECT_EQ(body["size"], 192);
    // One entry for each cell, empty ones included: 192 * 108 = 20736.
    EXPECT_EQ(body["pixels"].size(), 20736u);
    EXPECT_EQ(s.total(), 2);
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0]["title"], "月光");
    // The text fields are cleared for the next work, and the session does not go on to edit the
    // one just published.
    EXPECT_EQ(s.title(), "");
    EXPECT_EQ(s.description(), "");
    EXPECT_EQ(s.notice(), "像素画已分享");
    EXPECT_FALSE(s.editingId());
    EXPECT_EQ(s.document().paintedCount(), 1) << "the drawing stays";
    // The clock was not moved, so publishing stored the cleared draft at once and did not leave it
    // to the delayed save.
    EXPECT_EQ(storedJson("42")["title"], "");

    // Turns the id into text whether the site sent a number or a string.
    const QString id = core::jsonScalarText(s.items()[0]["id"]);
    test_support::waitFor(s.editArtwork(id));
    EXPECT_EQ(s.editingId(), id);
    EXPECT_EQ(s.title(), "月光");
    EXPECT_EQ(s.notice(), "已载入作品，可以继续编辑");
    // Loading a work starts a new history, so undo cannot bring back the drawing that was there
    // before.
    EXPECT_FALSE(s.document().canUndo());
    EXPECT_EQ(storedJson("42")["editingId"], core::toUtf8(id));

    s.updateDetails(QStringLiteral("满月"), {});
    ASSERT_TRUE(test_support::waitFor(s.publish()));
    // With an edited work set, publishing sends a PUT for that id. The row is replaced where it
    // stands, so neither the list nor the total grows, and editing goes on.
    EXPECT_EQ(requests("PUT", "/api/pixel-art/" + id.toLatin1()).size(), 1);
    EXPECT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0]["title"], "满月");
    EXPECT_EQ(s.total(), 2);
    EXPECT_EQ(s.editingId(), id);
    EXPECT_EQ(s.notice(), "像素画已更新");
}

TEST_F(PixelSessionTest, DeletingTheEditedWorkForgetsItAndNeverGoesBelowZero)
{
    signIn(42);
    const int id = site.pixelGallery().addWork(QStringLiteral("42"), artwork("mine"));
    PixelSession &s = open(QStringLiteral("/pixel?edit=%1").arg(id));
    ASSERT_EQ(s.editingId(), QString::number(id));
    // The reply lists one work but claims a total of 0. Taking one off for the deletion would give
    // -1, so the total has to stop at 0.
    site.http().respond("GET", "/api/pixel-art/gallery", galleryReply(Json::array({Json{{"id", id}}}), 0));
    test_support::waitFor(s.loadGallery());
    test_support::waitFor(s.deleteArtwork(QString::number(id)));
    EXPECT_EQ(s.error(), "");
    EXPECT_EQ(s.notice(), "作品已删除");
    EXPECT_FALSE(s.editingId());
    EXPECT_TRUE(s.items().empty());
    EXPECT_EQ(s.total(), 0);
    EXPECT_EQ(site.pixelGallery().count(), 0);
    // The stored draft forgets the work too, or the next start would try to update something that
    // is gone.
    EXPECT_TRUE(storedJson("42")["editingId"].is_null());
}

TEST_F(PixelSessionTest, LikesOnceAndNeverAgain)
{
    const int id = site.pixelGallery().addWork(QStringLiteral("7"), artwork("a"), 3);
    signIn(42);
    PixelSession &s = open();
    // The row itself says it is liked, here with 1 in place of true, so the session answers
    // without asking the site.
    test_support::waitFor(s.like(Json{{"id", id}, {"viewer_liked", 1}}));
    EXPECT_EQ(s.notice(), "已经点过赞了");
    EXPECT_TRUE(requests("POST", "/api/pixel-art/").isEmpty());

    // The count goes from 3 to 4 and the row is marked, which is what blocks a second like.
    test_support::waitFor(s.like(s.items()[0]));
    EXPECT_EQ(s.notice(), "已点赞");
    EXPECT_EQ(s.items()[0]["likes"], 4);
    EXPECT_EQ(s.items()[0]["viewer_liked"], true);
    EXPECT_EQ(requests("POST", "/api/pixel-art/").size(), 1);
}

TEST_F(PixelSessionTest, WritesRunOneAtATime)
{
    const int id = site.pixelGallery().addWork(QStringLiteral("7"), artwork("a"));
    signIn(42);
    PixelSession &s = open();
    // Keeps the like running while the delete is tried.
    site.pixelGallery().setDelay(300);
    QCoro::Task<void> first = s.like(s.items()[0]);
    EXPECT_TRUE(s.isBusy());
    // Returns without doing anything because a write is under way; it is not queued for later.
    test_support::waitFor(s.deleteArtwork(QString::number(id)));
    test_support::waitFor(std::move(first));
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(site.pixelGallery().count(), 1) << "the delete was dropped while the like ran";
}

// A save waits until 350 ms have passed without a change, and each change starts that wait again.
TEST_F(PixelSessionTest, TwoChangesCloseTogetherWriteOnce)
{
    PixelSession &s = open();
    const qsizetype before = draftWrites("guest");
    s.document().chooseColor(5);
    clock.advanceMilliseconds(200);
    s.updateDetails(QStringLiteral("t"), QString());
    // 549 ms after the first change but only 349 after the second, so nothing may be written yet.
    // The next millisecond completes the wait.
    clock.advanceMilliseconds(349);
    // Real time, which lets a write that has been started reach storage. It does not move the test
    // clock.
    settle(50);
    EXPECT_EQ(draftWrites("guest"), before);
    clock.advanceMilliseconds(1);
    settle(50);
    EXPECT_EQ(draftWrites("guest"), before + 1);
    const Json draft = storedJson("guest");
    std::vector<std::string> keys;
    // Collects the keys in the order they are stored, so the comparison covers order as well as
    // names.
    for (auto it = draft.begin(); it != draft.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"snapshot", "title", "description", "brushSize", "editingId"}));
    EXPECT_EQ(draft["title"], "t");
    // With no further change there must be no further write.
    clock.advanceMilliseconds(2000);
    settle(50);
    EXPECT_EQ(draftWrites("guest"), before + 1);
}

TEST_F(PixelSessionTest, RestoresTheDraftWithItsBrushAndWork)
{
    // The stored brush size of 12 is above what the document takes and comes back as 8.
    Json draft{{"snapshot", smallDrawing(3).toJson()}, {"title", "旧"}, {"description", "描述"}, {"brushSize", 12},
               {"editingId", "9"}};
    store("guest", draft);
    PixelSession &s = open();
    EXPECT_EQ(s.document().width(), 32);
    EXPECT_EQ(s.document().paintedCount(), 3);
    EXPECT_EQ(s.document().brushSize(), 8);
    EXPECT_EQ(s.title(), "旧");
    EXPECT_EQ(s.editingId(), "9");
    EXPECT_EQ(s.notice(), "已恢复本机画稿");
    EXPECT_FALSE(s.document().canUndo());
}

// One unusable part makes the whole draft void: the title x of the first case is not taken over
// either.
TEST_F(PixelSessionTest, UnreadableDraftsLeaveTheCanvas)
{
    // The first draft has a canvas size that is not offered, the second an id stored as a number
    // where text is expected, and the last text is not JSON at all.
    Json unknownSize{{"snapshot", Json{{"width", 100}, {"height", 100}, {"pixels", Json::array()}, {"palette", Json::array()}}},
                     {"title", "x"}};
    Json numericEditing{{"snapshot", smallDrawing(1).toJson()}, {"editingId", 9}};
    for (const QString &text : {core::jsonDumpText(unknownSize), core::jsonDumpText(numericEditing), QStringLiteral("{oops")}) {
        SCOPED_TRACE(text.left(40).toStdString());
        test_support::waitFor(storage.saveDraft(key("guest"), text));
        PixelSession &s = open();
        EXPECT_EQ(s.notice(), "画稿无法读取，可以重新绘制");
        EXPECT_EQ(s.document().width(), 192);
        EXPECT_EQ(s.title(), "");
        EXPECT_FALSE(s.editingId());
        // Ends this session before the next round stores its draft, so two sessions are never
        // alive together.
        session.reset();
    }
}

// Signing in with something on the canvas takes the drawing and its title along and stores them as
// the account's draft.
TEST_F(PixelSessionTest, AGuestDrawingMovesIntoTheAccount)
{
    PixelSession &s = open();
    s.document().beginStroke(false, 2, 2, 1);
    s.document().endStroke();
    s.updateDetails(QStringLiteral("客"), QString());
    signIn(42);
    settle();
    EXPECT_EQ(s.scope(), site.origin() + QStringLiteral(":42"));
    EXPECT_EQ(s.document().paintedCount(), 1);
    EXPECT_EQ(s.title(), "客");
    EXPECT_EQ(painted(storedJson("42")), 1);
    EXPECT_EQ(storedJson("42")["title"], "客");
}

// The opposite case: a guest who drew nothing has nothing to bring along, so the account's own
// draft is loaded.
TEST_F(PixelSessionTest, AnUntouchedGuestCanvasKeepsTheAccountsDraft)
{
    store("42", Json{{"snapshot", smallDrawing(5).toJson()}, {"title", "账号的"}, {"description", ""}, {"brushSize", 1},
                     {"editingId", nullptr}});
    PixelSession &s = open();
    // The test rests on the guest canvas being blank; with a painted cell it would be the case
    // above.
    ASSERT_EQ(s.document().paintedCount(), 0);
    signIn(42);
    settle();
    EXPECT_EQ(s.document().paintedCount(), 5);
    EXPECT_EQ(s.title(), "账号的");
    EXPECT_EQ(painted(storedJson("42")), 5) << "the account's drawing was not replaced by a blank one";
}

TEST_F(PixelSessionTest, SigningOutShowsABlankCanvasThenTheGuestDraft)
{
    // The guest draft is 32 cells wide and the account's canvas 192, so the width tells which of
    // them is shown.
    store("guest", Json{{"snapshot", smallDrawing(2).toJson()}, {"title", "访客的"}, {"description", ""},
                        {"brushSize", 1}, {"editingId", nullptr}});
    signIn(42);
    PixelSession &s = open();
    s.document().beginStroke(false, 50, 50, 1);
    s.document().endStroke();
    s.updateDetails(QStringLiteral("账号的"), QString());

    // Records the width at each notification, because the blank canvas in between is gone again
    // once things have settled.
    std::vector<int> widths;
    QObject::connect(&s, &PixelSession::changed, &s, [&] { widths.push_back(s.document().width()); });
    signOut();
    settle();
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(widths.front(), 192) << "blank first";
    EXPECT_EQ(s.document().width(), 32);
    EXPECT_EQ(s.document().paintedCount(), 2);
    EXPECT_EQ(s.title(), "访客的");
    // The clock stood still, so this save did not wait for the usual delay.
    EXPECT_EQ(storedJson("42")["title"], "账号的") << "the account's work was saved on the way out";
}

TEST_F(PixelSessionTest, AnAccountSwitchDropsAGalleryLoadUnderWay)
{
    const int id = site.pixelGallery().addWork(QStringLiteral("7"), artwork("a"));
    // Account 7 likes the work so that the same row reads true for that account and false for a
    // guest. This tells whose reply is on show.
    signIn(7);
    test_support::waitFor(controller.siteClient().request(site.origin(), "POST", QStringLiteral("/api/pixel-art/%1/like").arg(id)));
    signOut();
    PixelSession &s = open();
    site.pixelGallery().setDelay(400);
    bool guestPageShown = false;
    // Looks at each notification, since a guest row shown for a moment would no longer be there at
    // the end.
    QObject::connect(&s, &PixelSession::changed, &s, [&] {
        if (s.scope().endsWith(QLatin1String(":7")) && !s.items().empty() && s.items()[0]["viewer_liked"] == false)
            guestPageShown = true;
    });
    QCoro::Task<void> guestLoad = s.loadGallery();
    // Read after the guest's load has begun. The switch raises the number, which marks that load
    // as out of date.
    const int guestGeneration = s.generation();
    signIn(7);
    EXPECT_GT(s.generation(), guestGeneration);
    test_support::waitFor(std::move(guestLoad));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.items().empty() && !s.isLoading(); }, 3000));
    EXPECT_EQ(s.items()[0]["viewer_liked"], true);
    EXPECT_FALSE(guestPageShown) << "the guest's page never shows";
}

// The reply arrives after the account has changed, so neither its success nor its texts may show
// up for account 7.
TEST_F(PixelSessionTest, AnAccountSwitchDuringAPublishDiscardsTheReply)
{
    signIn(42);
    PixelSession &s = open();
    s.document().beginStroke(false, 1, 1, 1);
    s.document().endStroke();
    s.updateDetails(QStringLiteral("标题"), QString());
    site.pixelGallery().setDelay(400);
    QCoro::Task<bool> publishing = s.publish();
    ASSERT_TRUE(s.isBusy());
    signIn(7);
    // The switch ends the busy state at once, without waiting for the old request, so the new
    // account can write.
    EXPECT_FALSE(s.isBusy());
    // The old call reports false to its caller, but leaves no error or notice behind.
    EXPECT_FALSE(test_support::waitFor(std::move(publishing)));
    EXPECT_EQ(s.error(), "");
    EXPECT_EQ(s.notice(), "");
    EXPECT_EQ(s.title(), "");
    EXPECT_FALSE(s.editingId());
    EXPECT_EQ(s.scope(), site.origin() + QStringLiteral(":7"));
}

// The same link gives an error for a guest and loads the work for the account that owns it.
TEST_F(PixelSessionTest, EditQueryNeedsAnAccount)
{
    const int id = site.pixelGallery().addWork(QStringLiteral("42"), artwork("mine"));
    {
        PixelSession &s = open(QStringLiteral("/pixel?edit=%1").arg(id));
        EXPECT_EQ(s.error(), "请登录后编辑作品");
        EXPECT_FALSE(s.editingId());
        session.reset();
    }
    signIn(42);
    PixelSession &s = open(QStringLiteral("/pixel?edit=%1").arg(id));
    EXPECT_EQ(s.editingId(), QString::number(id));
    EXPECT_EQ(s.document().width(), 32);
    EXPECT_EQ(s.title(), "mine");
    EXPECT_EQ(s.notice(), "已载入作品，可以继续编辑");

    // The slash in the id is sent as %2F, so the id stays one part of the path and cannot point to
    // another address.
    test_support::waitFor(s.editArtwork(QStringLiteral("a/b")));
    EXPECT_EQ(site.requests("/api/pixel-art/manage/").last().path(), "/api/pixel-art/manage/a%2Fb");
    EXPECT_EQ(s.error(), "作品不存在");
    EXPECT_EQ(s.editingId(), QString::number(id)) << "a failed edit keeps the work";
}

// The owner may dispose of the session while a request is running, and the reply must then pass
// without effect.
TEST_F(PixelSessionTest, LateCompletionsAfterDisposeChangeNothing)
{
    site.pixelGallery().addWork(QStringLiteral("7"), artwork("a"));
    PixelSession &s = open();
    site.pixelGallery().setDelay(200);
    QCoro::Task<void> load = s.loadGallery(2);
    s.dispose();
    // Connected after dispose(), so only notifications that come too late are counted.
    int notifications = 0;
    QObject::connect(&s, &PixelSession::changed, &s, [&] { ++notifications; });
    test_support::waitFor(std::move(load));
    EXPECT_EQ(notifications, 0);
    // The load asked for page 2, so staying at 1 shows that its result was not applied.
    EXPECT_EQ(s.page(), 1);
    // Destroys the session and then runs the event loop a little longer, so that a leftover
    // callback would run within this test.
    session.reset();
    settle(50);
}

} // namespace
