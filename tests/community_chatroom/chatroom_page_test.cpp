#include "chatroom_rig.h"

#include "community/chatroom/chatroom_message_rules.h"
#include "community/chatroom/chatroom_page.h"
#include "community/chatroom/chatroom_timeline.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/window/snack_bar_host.h"
#include "loopback_http_server.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_modal_layer.h"
#include "test_pictures.h"

#include <QDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using chatroom_test::ChatroomRig;
using community::ChatroomPage;
using core::Json;

namespace {

// Keeps the notices in the order they were shown, so a test can compare the whole list and notice
// an extra one.
struct RecordingSnackBars final : core::SnackBarHost
{
    QStringList shown;
    void showSnackBar(const QString &text) override { shown.append(text); }
};

// Wires a page to the rig's session, storage and client. The context holds raw pointers into the
// rig, so the rig has to outlive its pages; tests declare it first, which destroys the page first.
struct PageRig : ChatroomRig
{
    PageRig()
    {
        context.session = &controller.session();
        context.storage = &storage;
        context.siteClient = &client;
        context.snackBars = &snacks;
        context.locale = &locale;
        // Read each time the page asks. Changing onTop is not enough to tell the page: a test must
        // also emit topRouteChanged.
        context.isTopRoute = [this](const QWidget *) { return onTop; };
        // Counts the request and finishes at once, so no dialog opens and nobody has to close one.
        context.showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++logins;
            co_return;
        };
    }

    // Builds a page at 1280 wide, above the compact limit of 760, and shows it. Events are
    // processed before it is returned, so that widgets have their geometry and visibility when the
    // test looks at them. Leaving the channel out passes an empty optional, and the tests that do
    // so find their messages in the lobby.
    std::unique_ptr<ChatroomPage> page(std::optional<QString> channel = {})
    {
        auto made = std::make_unique<ChatroomPage>(context, controller.session(), channel, clock);
        made->resize(1280, 820);
        made->show();
        QCoreApplication::processEvents();
        return made;
    }
    // Returns the first descendant that satisfies the test, or null. Callers name T themselves,
    // because it cannot be deduced from a lambda passed as a std::function.
    template<typename T>
    static T *find(const ChatroomPage &page, const std::function<bool(T *)> &which)
    {
        for (T *widget : page.findChildren<T *>()) {
            if (which(widget))
                return widget;
        }
        return nullptr;
    }
    static QLabel *labelWithText(const ChatroomPage &page, const QString &text)
    {
        return find<QLabel>(page, [&](QLabel *label) { return label->text() == text; });
    }
    static QPushButton *buttonWithText(const ChatroomPage &page, const QString &text)
    {
        return find<QPushButton>(page, [&](QPushButton *button) { return button->text() == text; });
    }
    static site_shell::SiteComposerField *field(const ChatroomPage &page)
    {
        return page.findChild<site_shell::SiteComposerField *>();
    }

    // Built from the storage in the base class, which exists before any member declared here.
    core::LocaleController locale{storage};
    core::AppContext context;
    RecordingSnackBars snacks;
    bool onTop = true;
    int logins = 0;
};

} // namespace

// Looks up texts on two paths. Supported languages go through the locale controller and the page's
// own t(), so they also show that an open page follows a change of language; the others ask the
// catalogue directly. A key that does not exist comes back as itself.
TEST(ChatroomCopy, LooksUpTheLanguageColumnAndFallsBack)
{
    struct Case {
        const char *language;
        const char *key;
        QString text;
    };
    const std::vector<Case> cases{
        {"ja", "send", QStringLiteral("送信")},
        {"en", "channel_games", QStringLiteral("Game Lounge")},
        {"zh", "removed", QStringLiteral("消息已撤回")},
        {"fr", "jump", QStringLiteral("查看新消息")},
        {"en", "nonexistent", QStringLiteral("nonexistent")},
        {"en", "mention", QStringLiteral("@Venloe")},
        {"ja", "mention", QStringLiteral("@ヴェンロ")},
        {"fr", "mention", QStringLiteral("@绮沙罗")},
    };
    PageRig rig;
    auto page = rig.page(QStringLiteral("lobby"));
    for (const Case &c : cases) {
        const QString language = QString::fromLatin1(c.language);
        const QString key = QString::fromLatin1(c.key);
        // The page never runs in another language; the catalogue reads one as Chinese.
        if (!core::isSiteLanguage(language)) {
            // The catalogue's keys carry the prefix "chatroom.", which has to be added here; t()
            // takes the bare key.
            EXPECT_EQ(core::siteMessage(language, QStringLiteral("chatroom.") + key), c.text) << c.key;
            continue;
        }
        test_support::waitFor(rig.locale.setLanguage(language));
        EXPECT_EQ(page->t(key), c.text) << c.language << ' ' << c.key;
    }

    // A mention is an at sign, plain or full-width, followed by one of the companion's names in
    // any case. Punctuation, a space or the end of the text may follow. "@venloes" fails because a
    // further letter follows the name, and "venloe" because the sign is missing.
    for (const QString &text : {QStringLiteral("hi @venloe"), QStringLiteral("＠VENLOE!"), QStringLiteral("@绮沙罗 你好"),
                                QStringLiteral("＠霽嵐绮沙罗"), QStringLiteral("@ヴェンロ")})
        EXPECT_TRUE(community::mentionsCompanion(text)) << text.toStdString();
    for (const QString &text : {QStringLiteral("@venloes"), QStringLiteral("venloe"), QStringLiteral("hello")})
        EXPECT_FALSE(community::mentionsCompanion(text)) << text.toStdString();
}

// The four messages cover the ways an author is given: none for the companion, a number, a string,
// and a removed message. User 42 is passed as text while the message holds the number 42, so
// ownership must not depend on the JSON type.
TEST(ChatroomCopy, MenusFollowAuthorAndRole)
{
    const Json companion{{"id", 1}, {"content", "hi"}};
    const Json own{{"id", 2}, {"userId", 42}};
    const Json other{{"id", 3}, {"userId", "7"}};
    const Json removed{{"id", 4}, {"userId", 7}, {"removed", true}};
    struct Case {
        const char *name;
        Json message;
        bool signedIn;
        bool moderator;
        QStringList kinds;
    };
    // Nobody can report their own message, and the companion cannot be muted. A moderator gains
    // remove and mute on top of a member's entries. A removed message has no menu even for a
    // moderator, nor has a guest on any message shown here. The order of the kinds is part of the
    // comparison.
    const std::vector<Case> cases{
        {"companion, member", companion, true, false, {"reply", "report"}},
        {"companion, moderator", companion, true, true, {"reply", "report", "remove"}},
        {"own, member", own, true, false, {"reply", "remove"}},
        {"own, moderator", own, true, true, {"reply", "remove", "mute"}},
        {"other, moderator", other, true, true, {"reply", "report", "remove", "mute"}},
        {"removed", removed, true, true, {}},
        {"guest", other, false, false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(community::messageActionKinds(c.message, c.signedIn, QStringLiteral("42"), c.moderator), c.kinds) << c.name;
}

// Tests both sides of the limit: 761 is still wide with the channel panel in view, 760 is compact
// with the panel hidden until its drawer is opened.
TEST(ChatroomPage, CompactUpTo760AndDrawersThere)
{
    PageRig rig;
    auto page = rig.page(QStringLiteral("games"));
    EXPECT_EQ(page->session().channel(), QStringLiteral("games"));
    QWidget *channels = page->findChild<QWidget *>(QStringLiteral("chatroomChannels"));
    page->resize(761, 820);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->isCompact());
    EXPECT_TRUE(channels->isVisible());
    page->resize(760, 820);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isCompact());
    EXPECT_FALSE(channels->isVisible());
    page->openChannelDrawer();
    EXPECT_TRUE(channels->isVisible());
    QPushButton *tech = page->findChild<QPushButton *>(QStringLiteral("channel_tech"));
    tech->click();
    EXPECT_FALSE(channels->isVisible()) << "choosing a channel closes the drawer";
    EXPECT_EQ(page->session().channel(), QStringLiteral("tech"));
}

TEST(ChatroomPage, CompactDrawersSlideInFromTheirSidesAndOutAgain)
{
    // The suite runs with reduced motion; this test wants the motion.
    const QByteArray reduced = qgetenv("ORVESSA_REDUCED_MOTION");
    // Set before the page is built, so that the drawers move from the first opening on. The old
    // value is kept to be put back later in the test.
    qputenv("ORVESSA_REDUCED_MOTION", "0");
    PageRig rig;
    auto page = rig.page();
    page->resize(700, 820);
    QCoreApplication::processEvents();
    QWidget *channels = page->findChild<QWidget *>(QStringLiteral("chatroomChannels"));
    QWidget *members = page->findChild<QWidget *>(QStringLiteral("chatroomMembers"));
    QWidget *dimmer = page->findChild<QWidget *>(QStringLiteral("chatroomDimmer"));

    page->openChannelDrawer();
    EXPECT_TRUE(channels->isVisible());
    EXPECT_TRUE(dimmer->isVisible());
    // Checked straight after the call, with no events processed in between, so this sees the
    // starting position of the slide.
    EXPECT_LT(channels->x(), -100) << "starts outside the leading edge";
    EXPECT_TRUE(QTest::qWaitFor([&] { return channels->x() == 0; }, 2000));
    page->closeDrawers();
    EXPECT_TRUE(channels->isVisible()) << "still sliding out";
    // Panel and dimmer are both hidden only when the slide ends, so the wait asks for the two
    // together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !channels->isVisible() && !dimmer->isVisible(); }, 2000));

    page->openMemberDrawer();
    EXPECT_GT(members->x(), page->width() - 100) << "starts outside the trailing edge";
    // QRect::right() is left + width - 1, so a drawer flush with the edge of a 700-wide page ends
    // at 699.
    EXPECT_TRUE(QTest::qWaitFor([&] { return members->geometry().right() == page->width() - 1; }, 2000));

    // Restored before the drawer closes, because the close goes by the value in force at that
    // moment. The channel drawer above was still visible after closeDrawers(); this one must be
    // hidden when the call returns.
    qputenv("ORVESSA_REDUCED_MOTION", reduced);
    page->closeDrawers();
    EXPECT_FALSE(members->isVisible()) << "at once under reduced motion";
}

// Compares the same header pixel with and without a bundled picture. Pure red is used because the
// fallback gradient is mostly blue, so the two cannot be confused.
TEST(ChatroomPage, ThePanelHeaderShowsTheGatheringPictureDarkenedWhenBundled)
{
    QTemporaryDir bundle;
    ASSERT_TRUE(chatroom_test::bundlePicture(bundle, QStringLiteral("images/navigation/plaza-gathering.webp"), QSize(64, 32), Qt::red));

    PageRig rig;
    // Builds a new page on each call, so each sample is taken under the asset root set at that
    // time. The pixel lies in the middle of the header, 4 down from its top edge.
    const auto headerColour = [&] {
        auto page = rig.page();
        QWidget *header = page->findChild<QWidget *>(QStringLiteral("chatroomPanelHeader"));
        return header->grab().toImage().pixelColor(header->width() / 2, 4);
    };
    const QColor painted = headerColour();
    const QByteArray root = qgetenv("ORVESSA_ASSET_ROOT");
    qputenv("ORVESSA_ASSET_ROOT", bundle.path().toUtf8());
    const QColor pictured = headerColour();
    qputenv("ORVESSA_ASSET_ROOT", root);

    EXPECT_LT(painted.red(), painted.blue()) << "the dark blue gradient without the picture";
    // The source red is 255. A value between 60 and 140 shows that it was darkened but not blacked
    // out, and the low green and blue show that the colour is still the picture's.
    EXPECT_GT(pictured.red(), 60);
    EXPECT_LT(pictured.red(), 140) << "darkened";
    EXPECT_LT(pictured.green() + pictured.blue(), 20);
}

// A page that is covered by another route must pause its session and resume it afterwards, without
// dropping the messages it already holds.
TEST(ChatroomPage, FollowsTheRouteOnTopAndKeepsTheTimeline)
{
    PageRig rig;
    rig.chatroom().add(QStringLiteral("lobby"));
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 1; }, 5000));
    EXPECT_TRUE(page->session().isActive());
    rig.onTop = false;
    // The signal makes the page ask isTopRoute again; the flag alone would leave the session
    // active.
    emit rig.context.topRouteChanged();
    EXPECT_FALSE(page->session().isActive());
    rig.onTop = true;
    emit rig.context.topRouteChanged();
    EXPECT_TRUE(page->session().isActive());
    EXPECT_EQ(page->session().messageIds().size(), 1u);
}

// The two ways to sign in are the button in the guest line and the mention action, which cannot
// write into a hidden composer. Each adds one to the counter, hence 2.
TEST(ChatroomPage, GuestSeesTheSignInLineAndTheCompanionOpensTheSignIn)
{
    PageRig rig;
    auto page = rig.page();
    QLabel *guest = PageRig::labelWithText(*page, QStringLiteral("登录后即可加入对话。"));
    ASSERT_TRUE(guest);
    EXPECT_TRUE(guest->isVisible());
    EXPECT_FALSE(PageRig::field(*page)->isVisible());
    PageRig::buttonWithText(*page, QStringLiteral("登录发言"))->click();
    page->runMention();
    EXPECT_EQ(rig.logins, 2);
}

// English is chosen first so that the inserted name is "@Venloe". The prefix must reach the
// session's draft as well as the field, since the two are compared separately.
TEST(ChatroomPage, MentionPrefixesOnlyAnUnmentionedText)
{
    PageRig rig;
    test_support::waitFor(rig.locale.setLanguage(QStringLiteral("en")));
    rig.signIn(42);
    auto page = rig.page();
    site_shell::SiteComposerField *field = PageRig::field(*page);
    field->setPlainText(QStringLiteral("hello"));
    page->runMention();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("@Venloe hello"));
    EXPECT_EQ(page->session().draft().text, QStringLiteral("@Venloe hello"));
    // Already a mention, with a full-width sign and capitals, so the text must come back unchanged
    // and not gain a second one.
    field->setPlainText(QStringLiteral("hi ＠VENLOE"));
    page->runMention();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hi ＠VENLOE"));
}

// The steps build on each other: the line break typed with Shift stays in the field, the
// composition is ended without adding text, and the last key sends what is there.
TEST(ChatroomPage, EnterSendsShiftEnterBreaksAndCompositionWaits)
{
    PageRig rig;
    rig.signIn(42);
    auto page = rig.page();
    site_shell::SiteComposerField *field = PageRig::field(*page);
    QPushButton *send = PageRig::buttonWithText(*page, QStringLiteral("发送"));
    field->setFocus();
    field->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled()) << "blank text";

    field->replaceText(QStringLiteral("line"));
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("line\n"));

    // An input method event with preedit text and no commit leaves the field in the middle of a
    // composition. Return then belongs to the input method and must not send.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Return);
    // Leaves time for a wrongly sent request to arrive, so that the empty list below means
    // something.
    QTest::qWait(50);
    EXPECT_TRUE(rig.chatRequests("lobby/messages", "POST").isEmpty()) << "composing";
    QInputMethodEvent committed;
    // An empty commit closes the composition without adding anything; without it the next key
    // would still count as composing.
    committed.setCommitString(QString());
    QCoreApplication::sendEvent(field, &committed);

    // Key_Enter is the keypad's key, while Key_Return was used above, so both are covered.
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_TRUE(rig.waitForRequests("lobby/messages", 1, "POST"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->toPlainText().isEmpty(); }, 5000)) << "a sent draft empties the field";
}

TEST(ChatroomPage, DateLinesSplitDays)
{
    // Builds the times from local dates, so the midnight cases hold in whatever time zone the test
    // runs.
    const auto local = [](int day, int hour, int minute = 0, int second = 0, int ms = 0) {
        return Json(QDateTime(QDate(2025, 3, day), QTime(hour, minute, second, ms)).toMSecsSinceEpoch());
    };
    // Oldest first, each with whether its row carries the date line: the local midnight's both
    // sides, rows without an integer time, and a day met again after a later one.
    const struct
    {
        Json createdAt;
        // A row is compared with the row directly above it. Row 5 is on the 5th, as row 3 was, yet
        // it carries a line because row 4 has no time. Row 6 holds 1.5, which is not an integer,
        // and gets none, so row 7 starts afresh. Row 8 returns to the 5th after the 4th and shows
        // a line again.
        bool dateLine;
    } rows[] = {
        {local(4, 9), true},
        {local(4, 10), false},
        {local(4, 23, 59, 59, 999), false},
        {local(5, 0), true},
        {nullptr, false},
        {local(5, 10), true},
        {Json(1.5), false},
        {local(4, 12), true},
        {local(5, 12), true},
        {local(5, 23), false},
        {local(6, 1), true},
    };
    PageRig rig;
    for (const auto &row : rows)
        rig.chatroom().add(QStringLiteral("lobby"), Json{{"createdAt", row.createdAt}});
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == std::size(rows); }, 5000));
    auto *model = qobject_cast<community::ChatroomTimelineModel *>(page->findChild<QListView *>()->model());
    ASSERT_EQ(model->rowCount(), int(std::size(rows)));
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(model->showsDateLine(row), rows[row].dateLine) << "row " << row << " " << rows[row].createdAt.dump();
}

// Four rows have four kinds of avatar: a picture on another server, an inline data URL, a path on
// the site, and none. The checks cover what is painted and which requests carried the session
// cookie.
TEST(ChatroomPage, MembersPicturesArriveThroughTheImageLoaderWithTheCookieOnlyOnTheSite)
{
    const auto png = [](QColor colour) {
        QImage picture(48, 48, QImage::Format_RGB32);
        picture.fill(colour);
        return test_support::encodedPicture(picture, "PNG");
    };
    // A second server on its own port stands for a foreign host, and its request log shows what
    // was sent there.
    test_support::LoopbackHttpServer elsewhere;
    elsewhere.respond("GET", "/red.png", test_support::ScriptedResponse::text(200, png(Qt::red), "image/png"));
    const QString foreign = elsewhere.url(QStringLiteral("/red.png")).toString();
    const QString inline_ = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(Qt::blue).toBase64());
    const QString onSite = QStringLiteral("/uploads/green.png");

    PageRig rig;
    rig.signIn(42);
    for (const QString &avatar : {foreign, inline_, onSite, QString()})
        rig.chatroom().add(QStringLiteral("lobby"), Json{{"avatar", avatar.toStdString()}, {"nickname", "Ann"}});
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 4; }, 5000));
    auto *delegate = page->findChild<community::ChatroomMessageDelegate *>();
    QListView *timeline = page->findChild<QListView *>();
    timeline->viewport()->repaint();
    // Both network avatars are waited for before the grab. The site's one is judged by its request
    // and not by a picture, because that path has none to give.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->avatarPicture(foreign).isNull(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests("/uploads/green.png").isEmpty(); }, 5000));

    // The avatar's centre on each row: the downloaded picture, the inline one, then letter discs
    // (the site has no picture at that path).
    const QImage shot = timeline->viewport()->grab().toImage();
    // Samples 28 pixels in from the row's left edge and 14 down from its top, or 38 down when a
    // date line of 24 sits above the message.
    const auto centre = [&](int row) {
        const QRect rect = timeline->visualRect(timeline->model()->index(row, 0));
        const bool dateLine = qobject_cast<community::ChatroomTimelineModel *>(timeline->model())->showsDateLine(row);
        return shot.pixelColor(rect.left() + 10 + 18, rect.top() + 10 + (dateLine ? 24 : 0) + 4);
    };
    EXPECT_EQ(centre(0), QColor(Qt::red));
    EXPECT_EQ(centre(1), QColor(Qt::blue));
    // A picture that could not be fetched and an empty avatar end in the same disc colour; the two
    // rows share a nickname.
    EXPECT_EQ(centre(2), QColor(0xFF5A8FB8));
    EXPECT_EQ(centre(3), QColor(0xFF5A8FB8));

    // One request in total, so the foreign picture was fetched once and the inline one did not go
    // to this server. The cookie must be absent there and present on the site's own request.
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().first().header("Cookie").isNull());
    EXPECT_FALSE(rig.site.requests("/uploads/green.png").first().header("Cookie").isEmpty());
}

// Uses row heights to count quote lines: a short quote, one cut to 160 characters, and the full
// text of 200 times 13, or 2600, characters.
TEST(ChatroomPage, AQuoteWrapsToTwoLinesAtMost)
{
    PageRig rig;
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "quoted words ";
        return text;
    }();
    // The equal times put the three rows on one day, so that just the first has a date line and
    // the heights can be compared.
    for (const std::string &quote : {std::string("short"), words.substr(0, 160), words})
        rig.chatroom().add(QStringLiteral("lobby"), Json{{"quote", quote}, {"createdAt", 1'741'064'767'089}});
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 3; }, 5000));
    QListView *timeline = page->findChild<QListView *>();
    const auto height = [&](int row) { return timeline->visualRect(timeline->model()->index(row, 0)).height(); };
    const int line = timeline->fontMetrics().height();
    // The first row also carries the date line.
    EXPECT_EQ(height(1) - (height(0) - 24), line);
    // The 160-character quote was one line taller than the short one. The quote of 2600 characters
    // adds nothing more, which proves the limit of two lines.
    EXPECT_EQ(height(2), height(1));
}

// The delegate paints the rows, so there is no text widget to select from until a press creates
// one.
TEST(ChatroomPage, APressInABodyOpensItsTextForSelecting)
{
    PageRig rig;
    rig.chatroom().add(QStringLiteral("lobby"), Json{{"content", "select me"}});
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 1; }, 5000));
    QListView *timeline = page->findChild<QListView *>();
    const QRect row = timeline->visualRect(timeline->model()->index(0, 0));
    // Aims 80 pixels in, to the right of the avatar, and 14 above the row's bottom edge, where the
    // body is in a message with nothing below it.
    QTest::mousePress(timeline->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 80, row.bottom() - 14));
    auto *body = page->findChild<QPlainTextEdit *>(QStringLiteral("chatroomSelectableBody"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("select me"));
    EXPECT_TRUE(body->isReadOnly());
}

// Forty messages make the timeline long enough to scroll. The test then walks over the limit of 84
// pixels from the newest end: at 85 the reader counts as scrolled away, at 84 as back at the end.
TEST(ChatroomPage, NewMessagesBelowShowTheJumpButtonUntilScrolledBack)
{
    PageRig rig;
    for (int i = 0; i < 40; ++i)
        rig.chatroom().add(QStringLiteral("lobby"));
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 40; }, 5000));
    QListView *timeline = page->findChild<QListView *>();
    QTest::qWait(50);
    EXPECT_LE(page->distanceFromNewest(), 1) << "opens at the newest end";
    // One pixel past the limit, so the next message must not count as seen.
    timeline->verticalScrollBar()->setValue(timeline->verticalScrollBar()->maximum() - 85);
    rig.chatroom().add(QStringLiteral("lobby"));
    // Moves the page's clock on so that its next fetch falls due without a real wait of that
    // length.
    rig.clock.advanceMilliseconds(3500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 41; }, 5000));
    EXPECT_TRUE(page->newBelow());
    EXPECT_TRUE(PageRig::buttonWithText(*page, QStringLiteral("查看新消息"))->isVisible());
    // The maximum is read again here because the new message has made the timeline longer.
    // Reaching the limit clears the flag without a click on the button.
    timeline->verticalScrollBar()->setValue(timeline->verticalScrollBar()->maximum() - 84);
    EXPECT_FALSE(page->newBelow());
}

// The three actions run one after another, each waited for, so the notices arrive in a fixed
// order. Id 404 is not in the timeline and gives the message for a missing one.
TEST(ChatroomPage, ActionsAndModerationShowTheirNotices)
{
    PageRig rig;
    const qint64 id = rig.chatroom().add(QStringLiteral("lobby"));
    rig.signIn(9);
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 1; }, 5000));
    test_support::waitFor(page->runAction(id, QStringLiteral("report")));
    test_support::waitFor(page->runAction(id, QStringLiteral("mute")));
    test_support::waitFor(page->runAction(404, QStringLiteral("report")));
    EXPECT_EQ(rig.snacks.shown, (QStringList{QStringLiteral("已提交举报"), QStringLiteral("已禁言"), QStringLiteral("消息不存在")}));

    QStringList dialogTexts;
    bool inLayer = false;
    // Has to be armed before manage() is awaited, since the dialog keeps that task open. The timer
    // fires inside the wait, notes what the dialog shows and rejects it, which lets the wait end.
    // If no dialog is found, inLayer stays false and the checks below fail.
    QTimer::singleShot(200, [&] {
        if (auto *dialog = page->findChild<QDialog *>(QStringLiteral("chatroomModeration"))) {
            inLayer = qobject_cast<site_shell::SiteModalLayer *>(dialog->parent()) && !dialog->isWindow();
            for (QLabel *label : dialog->findChildren<QLabel *>())
                dialogTexts.append(label->text());
            dialog->reject();
        }
    });
    test_support::waitFor(page->manage());
    EXPECT_TRUE(inLayer) << "held inside the window over a dimming layer";
    EXPECT_EQ(dialogTexts, (QStringList{core::siteMessage(QStringLiteral("zh"), QStringLiteral("chatroom.manage")),
                                        QStringLiteral("今日发言人数 · 0"), QStringLiteral("暂无待处理举报")}));
}

// Saves a wide and a compact picture of a short conversation in which the companion, a message
// without a user id, replies to the first one.
TEST(ChatroomScreenshots, WideWithMembersAndCompact)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the community_chatroom_screenshots entry, under xvfb-run";
    PageRig rig;
    rig.chatroom().setMembers(Json::array({{{"name", "晚风"}}, {{"name", "moonlight"}}}));
    const qint64 first = rig.chatroom().add(QStringLiteral("lobby"), Json{{"content", "今晚有人一起看月亮吗？"}, {"nickname", "晚风"}});
    rig.chatroom().add(QStringLiteral("lobby"), Json{{"userId", nullptr}, {"nickname", ""}, {"content", "我在湖边等你们～"}, {"replyTo", first},
                                                     {"quote", "今晚有人一起看月亮吗？"}, {"aiStatus", nullptr}});
    rig.chatroom().add(QStringLiteral("lobby"), Json{{"content", "刚写完一段新的故事，想听听大家的意见。"}, {"level", 7}});
    rig.signIn(42);
    auto page = rig.page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().messageIds().size() == 3; }, 5000));
    // Wide comes first on purpose: the members panel opened there must be gone again once the page
    // shrinks to 700.
    for (const int width : {1280, 700}) {
        page->resize(width, 820);
        QTest::qWait(300);
        // Opens the members panel unless it is open already, since a click would then close it.
        // The button is found by its label and must be visible, so that a hidden one with the same
        // label is not clicked.
        if (width == 1280 && !page->membersOpen()) {
            for (QToolButton *button : page->findChildren<QToolButton *>()) {
                if (button->text() == QStringLiteral("👥") && button->isVisible()) {
                    button->click();
                    break;
                }
            }
        }
        QTest::qWait(300);
        // Both side panels stand in view on the wide page, while on the compact one they are
        // drawers that nobody has opened.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("chatroomMembers"))->isVisible(), width == 1280);
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("chatroomChannels"))->isVisible(), width == 1280);
        const QImage image = page->grab().toImage();
        const QString file = QStringLiteral(CHATROOM_SCREENSHOT_DIR "/chatroom-%1.png").arg(width);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // Compares a pixel inside the channel panel with one in the middle of the page at the same
        // height; equal colours would mean that the panel was not painted.
        if (width == 1280) {
            EXPECT_NE(image.pixel(10, 400), image.pixel(width / 2, 400)) << "the dark channel panel";
        }
    }
}
