/*
 * Drives DriftPage through its visible buttons, labels and text fields, with a fake site behind
 * it, and checks the lantern scene by the colours it paints. DriftPageRig scripts an empty lake
 * and hands out a shown page that has finished loading; a test adds its own answers before asking
 * for the page. Clicks start work that ends later in the event loop, so results are waited for on
 * the page's state or its widgets. The picture tests set ORVESSA_ASSET_ROOT before the page or
 * scene is made and put the old value back afterwards.
 */
#include "../community_chatroom/chatroom_rig.h"

#include "community/drift/drift_lantern_scene.h"
#include "community/drift/drift_page.h"
#include "community/drift/drift_page_state.h"
#include "core/app_context.h"
#include "site_shell/site_modal_layer.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using chatroom_test::ChatroomRig;
using community::DriftPage;
using core::Json;
using test_support::FakeSite;

namespace {

// The context points into the rig, so a page must be destroyed before its rig. Declaring the rig
// first in a test gives that order.
struct DriftPageRig : ChatroomRig
{
    DriftPageRig()
    {
        context.session = &controller.session();
        context.storage = &storage;
        context.siteClient = &client;
        // Records the link instead of following it, so a test can compare the exact target.
        context.onNavigate = [this](const QString &link, bool) { navigations.append(link); };
        // The list is empty and the prompt has no text in any language; the page has to load with
        // both.
        site.respond("GET", "/api/drift", FakeSite::ok(Json{{"items", Json::array()}, {"page", 1}, {"totalPages", 1}}));
        site.respond("GET", "/api/drift/daily-prompt", FakeSite::ok(Json{{"id", 5}, {"date", "2025-03-04"}, {"text", Json::object()}}));
    }
    // The page is shown because button() and shows() count only visible widgets. The wait uses
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<DriftPage> page(const QString &path)
    {
        auto made = std::make_unique<DriftPage>(context, controller.session(), path, clock);
        made->resize(1280, 820);
        made->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !made->state().fields().loading; }, 5000));
        return made;
    }
    // Returns null when no visible button has exactly this text. A test that clicks the result
    // directly relies on the button being there already; otherwise it waits first.
    static QPushButton *button(const QWidget &page, const QString &text)
    {
        for (QPushButton *candidate : page.findChildren<QPushButton *>()) {
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }
    // The whole label text has to match, so a text inside a longer label does not count.
    static bool shows(const QWidget &page, const QString &text)
    {
        for (QLabel *label : page.findChildren<QLabel *>()) {
            if (label->text() == text && label->isVisible())
                return true;
        }
        return false;
    }

    core::AppContext context;
    QStringList navigations;
};

} // namespace

TEST(DriftPage, SignedOutOrNoAdministratorSeesTheSignInCardAndNothingIsRequested)
{
    // The inner block destroys the guest's page before signIn(42). Left open, it would load for
    // the new account and spoil the checks that nothing was requested.
    DriftPageRig rig;
    {
        auto page = rig.page(QStringLiteral("/drift"));
        EXPECT_TRUE(DriftPageRig::shows(*page, QStringLiteral("登录后写信、拾起一封来信，或查看自己的信件。")));
        DriftPageRig::button(*page, QStringLiteral("登录"))->click();
        // The page's own path goes into the link percent-encoded, so that its slash stays part of
        // the redirect value.
        EXPECT_EQ(rig.navigations, QStringList{QStringLiteral("/login?redirect=%2Fdrift")});
    }
    rig.signIn(42);
    auto admin = rig.page(QStringLiteral("/admin/drift"));
    EXPECT_TRUE(DriftPageRig::shows(*admin, QStringLiteral("仅管理员可查看来信审核")));
    EXPECT_FALSE(admin->scene()) << "no lantern scene in the queue";
    EXPECT_TRUE(rig.site.requests("/api/drift").isEmpty());
    EXPECT_TRUE(rig.site.requests("/api/admin").isEmpty());
}

TEST(DriftPage, ASentLetterRaisesTheLantern)
{
    DriftPageRig rig;
    rig.signIn(42);
    // The answer carries no content or recipient; id and status are enough for the page to report
    // the letter as sent.
    rig.site.respond("POST", "/api/drift", FakeSite::ok(Json{{"id", 20}, {"status", "pending"}}));
    auto page = rig.page(QStringLiteral("/drift"));
    ASSERT_TRUE(page->scene());
    // The lantern must rest at 0 before the send, otherwise the 1.0 below would prove nothing.
    EXPECT_EQ(page->scene()->progress(), 0.0);
    DriftPageRig::button(*page, QStringLiteral("写一封信"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().fields().composing; }, 5000));
    page->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("今晚的湖面很安静"));
    DriftPageRig::button(*page, QStringLiteral("放灯入湖"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().fields().sent; }, 5000));
    // Read directly after sent becomes true, without waiting, so an animated rise would still be
    // below 1.0 here.
    EXPECT_EQ(page->scene()->progress(), 1.0) << "at once under reduced motion";
    EXPECT_TRUE(QTest::qWaitFor([&] { return DriftPageRig::shows(*page, QStringLiteral("来信已放入湖中 · 等待审核")); }, 5000));
}

TEST(DriftPage, APickedLetterShowsTheLanternCardUntilOpened)
{
    QTemporaryDir bundle;
    // A plain green picture stands for the lantern, so that a single pixel is enough to recognise
    // it on the page.
    ASSERT_TRUE(chatroom_test::bundlePicture(bundle, QStringLiteral("images/drift/lantern/paper-lantern.webp"), QSize(50, 60), Qt::green));
    const QByteArray root = qgetenv("ORVESSA_ASSET_ROOT");
    // Set before the page is made, so that the lantern card finds the green picture whenever it
    // loads it.
    qputenv("ORVESSA_ASSET_ROOT", bundle.path().toUtf8());
    DriftPageRig rig;
    rig.signIn(42);
    Json letter{{"id", 12}, {"content", "湖心的灯"}, {"status", "approved"}, {"recipient_id", 42}, {"closed", false}, {"created_at", "2025-03-04"}};
    rig.site.respond("POST", "/api/drift/pick", FakeSite::ok(letter));
    rig.site.respond("GET", "/api/drift/12",
                     FakeSite::ok(Json{{"bottle", letter}, {"replies", Json::array()}, {"peer", {{"id", 7}, {"nickname", "晚风"}}}, {"blocked", false}}));
    auto page = rig.page(QStringLiteral("/drift"));
    DriftPageRig::button(*page, QStringLiteral("拾起一封来信"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DriftPageRig::shows(*page, QStringLiteral("拾到了一封来信")); }, 5000));
    // The card is on screen by now and holds its picture, so the old root can return before the
    // lantern is looked for.
    qputenv("ORVESSA_ASSET_ROOT", root);
    const auto lanternShown = [&] {
        for (QLabel *label : page->findChildren<QLabel *>()) {
            // The order of the tests matters: a label without a picture gives a null image, which
            // has no pixel to read.
            if (label->isVisible() && !label->pixmap().isNull() && label->pixmap().toImage().pixelColor(5, 5) == QColor(Qt::green))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(lanternShown());
    EXPECT_TRUE(DriftPageRig::button(*page, QStringLiteral("放回湖中")));
    // The pick has already loaded the thread, so the text is known to the page; it must stay
    // hidden until the letter is opened.
    EXPECT_FALSE(DriftPageRig::shows(*page, QStringLiteral("湖心的灯"))) << "the letter stays folded";
    DriftPageRig::button(*page, QStringLiteral("打开来信"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DriftPageRig::shows(*page, QStringLiteral("湖心的灯")); }, 5000));
    EXPECT_FALSE(DriftPageRig::shows(*page, QStringLiteral("拾到了一封来信")));
    // Both the card's heading and its picture must go, so the opened letter does not share the
    // page with the card.
    EXPECT_FALSE(lanternShown());
}

TEST(DriftPage, LetterAndReplyFieldsCountUpTo2000Characters)
{
    DriftPageRig rig;
    rig.signIn(42);
    Json bottle{{"id", 12}, {"content", "灯"}, {"status", "approved"}, {"recipient_id", 42}, {"closed", false}};
    // The thread names no peer and the bottle has no date; the page has to open it all the same.
    rig.site.respond("GET", "/api/drift/12",
                     FakeSite::ok(Json{{"bottle", bottle}, {"replies", Json::array()}, {"blocked", false}}));
    auto page = rig.page(QStringLiteral("/drift?bottle=12"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().fields().thread.has_value(); }, 5000));
    // The page has one field for the reply and another for the letter, so the visible one is
    // taken, not the first found.
    const auto shownField = [&]() -> QPlainTextEdit * {
        for (QPlainTextEdit *field : page->findChildren<QPlainTextEdit *>()) {
            if (field->isVisible())
                return field;
        }
        return nullptr;
    };
    // Gives an empty text when no counter is visible, which fails the comparison instead of
    // reading a hidden counter.
    const auto shownCounter = [&] {
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("drift-character-counter"))) {
            if (label->isVisible())
                return label->text();
        }
        return QString();
    };
    // The reply: typing past the limit is refused.
    QPlainTextEdit *reply = shownField();
    ASSERT_TRUE(reply);
    EXPECT_EQ(shownCounter(), QStringLiteral("0 / 2000"));
    reply->setPlainText(QString(1999, u'a'));
    // setPlainText() leaves the cursor at the start, so it is moved to have the typed keys land
    // after the 1999 characters.
    reply->moveCursor(QTextCursor::End);
    reply->setFocus();
    // The b brings the count to 2000 and is kept; the c would make 2001 and is refused. The state
    // must hold the same text as the field.
    QTest::keyClicks(reply, QStringLiteral("bc"));
    EXPECT_EQ(shownCounter(), QStringLiteral("2000 / 2000"));
    EXPECT_EQ(page->state().fields().replyText, QString(1999, u'a') + u'b');

    // The letter: an emoji with a skin tone counts as one character.
    DriftPageRig::button(*page, QStringLiteral("写一封信"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().fields().composing; }, 5000));
    QPlainTextEdit *letter = shownField();
    // Comparing with the reply field makes sure the composer's own field is the one visible now.
    ASSERT_TRUE(letter && letter != reply);
    letter->setFocus();
    // The text is five UTF-16 units, one for the first character and two each for the thumb and
    // its skin tone, yet the counter has to show 2.
    letter->insertPlainText(QStringLiteral("湖👍🏽"));
    EXPECT_EQ(shownCounter(), QStringLiteral("2 / 2000"));
    EXPECT_EQ(page->state().fields().letterText, QStringLiteral("湖👍🏽"));
}

TEST(DriftPage, ThreadActionsAskInASiteDialogAndOnlyYesActs)
{
    DriftPageRig rig;
    rig.signIn(42);
    Json bottle{{"id", 12}, {"content", "灯"}, {"status", "approved"}, {"recipient_id", 42}, {"closed", false}};
    rig.site.respond("GET", "/api/drift/12",
                     FakeSite::ok(Json{{"bottle", bottle}, {"replies", Json::array()}, {"blocked", false}}));
    rig.site.respond("POST", "/api/drift/12/close", FakeSite::ok(Json{{"ok", true}}));
    auto page = rig.page(QStringLiteral("/drift?bottle=12"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().fields().thread.has_value(); }, 5000));

    // Looked up anew each time, because the dialog exists only while the question is open; null
    // means that it has gone.
    const auto question = [&]() -> QDialog * { return page->findChild<QDialog *>(QStringLiteral("site-confirm")); };
    // The refusal comes first: it must leave the thread open, or the second round would find no
    // button to click.
    for (const char *answer : {"site-confirm-back", "site-confirm-ok"}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return DriftPageRig::button(*page, QStringLiteral("结束通信")) != nullptr; }, 5000));
        DriftPageRig::button(*page, QStringLiteral("结束通信"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 5000));
        QDialog *dialog = question();
        // The parent has to be the site's modal layer, which tells the site's dialog from a
        // separate system window.
        EXPECT_TRUE(qobject_cast<site_shell::SiteModalLayer *>(dialog->parent()));
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_EQ(texts, (QStringList{QStringLiteral("结束通信"), QStringLiteral("确定继续吗？")}));
        dialog->findChild<QPushButton *>(QString::fromLatin1(answer))->click();
        // Waiting for busy to end as well as for the dialog to go makes the request count after
        // the loop final.
        ASSERT_TRUE(QTest::qWaitFor([&] { return question() == nullptr && !page->state().fields().busy; }, 5000));
    }
    EXPECT_EQ(rig.site.requests("/api/drift/12/close").size(), 1) << "only the yes closed the letter";
    EXPECT_FALSE(page->state().fields().thread.has_value());
}

TEST(DriftLanternScene, BundledPicturesCoverThePanelAndDrawTheLantern)
{
    // The wide lake and the lantern are bundled in this folder, the narrow lake is not.
    QTemporaryDir bundle;
    // The picture is far smaller than the panel, so a red pixel near its edge shows that it was
    // scaled to cover it.
    ASSERT_TRUE(chatroom_test::bundlePicture(bundle, QStringLiteral("images/drift/lantern/lake-wide.webp"), QSize(64, 36), Qt::red));
    ASSERT_TRUE(chatroom_test::bundlePicture(bundle, QStringLiteral("images/drift/lantern/paper-lantern.webp"), QSize(50, 60), Qt::green));
    QTemporaryDir empty;
    const QByteArray root = qgetenv("ORVESSA_ASSET_ROOT");
    qputenv("ORVESSA_ASSET_ROOT", bundle.path().toUtf8());
    // Each scene is constructed under its own root but drawn after the old root is back, so the
    // test relies on the folder being taken at construction.
    community::DriftLanternScene scene;
    qputenv("ORVESSA_ASSET_ROOT", empty.path().toUtf8());
    community::DriftLanternScene bare;
    qputenv("ORVESSA_ASSET_ROOT", root);

    struct Probe
    {
        QColor top;
        QColor lantern;
    };
    // The lantern at rest: 120 (100 when narrow) wide, 1.2 times as high, placed at 0.42 and 0.3
    // of the free room.
    const auto probe = [](community::DriftLanternScene &shown, int width) {
        shown.resize(width, 300);
        const QImage image = shown.grab().toImage();
        const double lanternWidth = width < 620 ? 100 : 120;
        // 0.71 is (1 + 0.42) / 2 and 0.65 is (1 + 0.3) / 2, as the places are measured from the
        // middle of the free room. At 800 by 300 the lantern is 120 by 144, so its centre is at
        // 542, 173.
        const QPoint centre(int(0.71 * (width - lanternWidth) + lanternWidth / 2),
                            int(0.65 * (shown.height() - lanternWidth * 1.2) + lanternWidth * 0.6));
        // A quarter of the width is well left of the lantern, which starts at about 482 of 800 and
        // 355 of 600, so the first pixel shows only the background.
        return Probe{image.pixelColor(width / 4, 30), image.pixelColor(centre)};
    };
    const Probe wide = probe(scene, 800);
    // The limits leave room for shading over the red picture instead of asking for pure red.
    EXPECT_GT(wide.top.red(), 200);
    EXPECT_LT(wide.top.green() + wide.top.blue(), 40);
    // 600 is below the limit of 620, so the scene needs the narrow lake. That picture is missing
    // here, and the wide one must not take its place.
    const Probe narrow = probe(scene, 600);
    EXPECT_LT(narrow.top.red(), narrow.top.blue()) << "the painted night lake";
    for (const Probe &shown : {wide, narrow})
        EXPECT_GT(shown.lantern.green(), 2 * shown.lantern.red()) << "the lantern's picture";
    const Probe painted = probe(bare, 800);
    EXPECT_LT(painted.top.red(), painted.top.blue()) << "the painted night lake";
    // Without a picture the lantern is painted in warm light, so red must clearly exceed blue just
    // where the night lake has it the other way round.
    EXPECT_GT(painted.lantern.red(), painted.lantern.blue() + 60) << "the painted glow";
}

TEST(DriftScreenshots, AThreadWideAndNarrow)
{
    // Other platforms skip the test, so an ordinary run writes no picture files.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the community_drift_screenshots entry, under xvfb-run";
    DriftPageRig rig;
    rig.signIn(42);
    Json bottle{{"id", 12}, {"content", "今晚的湖面很安静，月光落在水上，像是有人在远处点灯。"}, {"status", "approved"},
                {"recipient_id", 42}, {"closed", false}, {"created_at", "2025-03-04"}};
    // One reply from the peer and one pending reply from the reader put both sides of the thread
    // in the picture.
    Json replies = Json::array({{{"id", 1}, {"user_id", 7}, {"content", "我也看见了那盏灯。"}, {"status", "approved"}},
                                {{"id", 2}, {"user_id", 42}, {"content", "那我们明晚再见。"}, {"status", "pending"}}});
    rig.site.respond("GET", "/api/drift/12",
                     FakeSite::ok(Json{{"bottle", bottle}, {"replies", replies}, {"peer", {{"id", 7}, {"nickname", "晚风"}}}, {"blocked", false}}));
    auto page = rig.page(QStringLiteral("/drift?bottle=12"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().fields().thread.has_value(); }, 5000));
    // The two widths lie on either side of 620, so both layouts are saved from the same page.
    for (const int width : {1280, 600}) {
        page->resize(width, 820);
        // Resizing starts layout and painting that finish in the event loop; the pause lets them
        // settle before the page is grabbed.
        QTest::qWait(400);
        const QImage image = page->grab().toImage();
        // The folder is a string literal set at build time and joined to the name by the compiler,
        // giving drift-1280.png and drift-600.png.
        const QString file = QStringLiteral(DRIFT_SCREENSHOT_DIR "/drift-%1.png").arg(width);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // The scene sets its own height by the page's width: 300 at 1280 and the taller 340 at
        // 600.
        EXPECT_EQ(page->scene()->height(), width < 620 ? 340 : 300);
    }
}
