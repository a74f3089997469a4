/*
 * Exercises the conversation column: its status strip, setup card and welcome, layout switches,
 * image preview, new conversation and footer. ColumnRig starts a room and puts the column on a
 * page whose openers and callbacks append a text to calls, so a test clicks a widget found by its
 * object name and reads from calls which way the click led. Answers of the provider or the site
 * are set before the message is sent. The column changes its widgets as its state changes, so
 * results that arrive through the event loop are awaited and widgets are looked up again.
 */
#include "core/app_context.h"
#include "core/appearance/site_theme.h"
#include "room_screens/composer/room_composer.h"
#include "room_screens/composer/room_composer_field.h"
#include "room_screens/conversation/room_conversation.h"
#include "room_screens/conversation/room_conversation_parts.h"
#include "room_screens/conversation/room_image_preview.h"
#include "plain_look.h"
#include "room_send_fixture.h"
#include "scripted_file_dialogs.h"
#include "test_pictures.h"
#include "room_engine/room_workspace.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using room_send_test::FakeModelProvider;
using room_send_test::Json;

// The column on a started room, with the page's callbacks recorded in calls.
struct ColumnRig : room_send_test::Room
{
    // The room is started first because the column is given the controller by reference. A second
    // call in the same test replaces page, so pointers to the former column and its widgets must
    // not be kept.
    room_screens::RoomConversation &build(const core::RoomSettings &settings, bool mobile = false, bool keyboard = false,
                                          bool regionsOnFirstLayout = false)
    {
        start(settings);
        room_screens::RoomConversationOptions options;
        options.mobile = mobile;
        options.keyboard = keyboard;
        options.regionsOnFirstLayout = regionsOnFirstLayout;
        // The openers finish at once, as if the user had closed the dialog immediately; the
        // recorded text is their only effect. The co_return is what makes the lambda a coroutine.
        options.openers.showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            calls.append(QStringLiteral("login"));
            co_return;
        };
        options.openers.showRoomSettings = [this](QWidget *, room_engine::RoomController &, bool guided) -> QCoro::Task<void> {
            calls.append(guided ? QStringLiteral("guided settings") : QStringLiteral("settings"));
            co_return;
        };
        options.onSettings = [this] { calls.append(QStringLiteral("chat settings")); };
        options.onWebsite = [this](const QString &path) { calls.append(QStringLiteral("website ") + path); };
        options.onNotice = [this](const QString &text) { calls.append(QStringLiteral("notice ") + text); };
        options.onTab = [this](const QString &tab) { calls.append(QStringLiteral("tab ") + tab); };
        options.onQuietMode = [this](bool quiet) { calls.append(quiet ? QStringLiteral("quiet") : QStringLiteral("not quiet")); };
        // A plain label takes the transcript's place. Its object name lets shows("transcript")
        // tell whether the column is showing the messages or the welcome.
        options.transcript = [](QWidget *parent) {
            auto *view = new QLabel(QStringLiteral("transcript"), parent);
            view->setObjectName(QStringLiteral("transcript"));
            return view;
        };
        page = std::make_unique<QWidget>();
        // The context is installed on the page before the column is made, so the column already
        // finds the scripted file dialogs there.
        auto *app = new core::AppContext(page.get());
        app->services.fileDialogs = picker;
        core::AppContext::install(page.get(), app);
        column = new room_screens::RoomConversation(*controller, std::move(options), page.get());
        column->resize(mobile ? 420 : 900, 700);
        page->resize(column->size());
        page->show();
        return *column;
    }
    // A widget that does not exist counts as not shown. isVisibleTo asks about the state within
    // the column, so the answer does not depend on the page being on screen.
    bool shows(const char *name) const
    {
        const QWidget *w = column->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisibleTo(column);
    }
    // Looked up on each call, because the strip's action comes and goes; nullptr means that the
    // strip offers nothing at the moment.
    QPushButton *action() const { return column->findChild<QPushButton *>(QStringLiteral("room-status-action")); }
    bool waitUntil(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
    // Besides returning settings this signs in and registers the dashboard answer that lists the
    // model, so it must be called before build starts the room.
    core::RoomSettings officialSettings()
    {
        signIn();
        core::RoomSettings settings = directSettings();
        // An address on the site's own origin, together with the emptied key below, makes this the
        // official connection. The chat request then goes to /official-api/v1/chat/completions.
        settings.llmUrl = site.origin() + QStringLiteral("/official-api/v1");
        settings.model = QStringLiteral("site-model");
        settings.apiKey.clear();
        site.respond("GET", "/official-api/api/dashboard",
                     FakeModelProvider::json(200, FakeModelProvider::officialDashboard(
                                                      QStringLiteral("42"), QStringLiteral("off-7"),
                                                      Json::parse(R"([{"id":"site-model","provider":"deepseek","enabled":true,
                                                         "max_output_tokens":8192,"capabilities":{"vision":false,"apps":false}}])"))));
        return settings;
    }

    std::shared_ptr<test_support::ScriptedFileDialogs> picker = std::make_shared<test_support::ScriptedFileDialogs>();
    std::unique_ptr<QWidget> page;
    // Made with page as its parent, so it is not deleted through this pointer, and the pointer is
    // out of date once page is replaced.
    room_screens::RoomConversation *column = nullptr;
    QStringList calls;
};

// GoogleTest makes a new object for each test, so calls and the picker start fresh there, though
// not between the passes of a loop inside one test.
class ConversationTest : public ::testing::Test, public ColumnRig
{
};

// One failed turn and the way out that the strip must offer for it.
struct RecoveryRow
{
    const char *name;
    bool official;
    int status;
    const char *label;
    // The text expected in calls after a click, or null when the action retries the turn and opens
    // nothing.
    const char *call;
    // The settings name no model: the turn fails before anything is sent.
    bool noModel = false;
};

TEST(RoomConversationStrip, RecoveryPerFailure)
{
    // The same status leads to different places: 402 means payment on the official connection but
    // a plain retry on the user's own, and 401 means signing in on the one and the chat settings
    // on the other.
    const RecoveryRow rows[] = {
        {"official 402", true, 402, "支付中心", "website /payments"},
        {"official 401", true, 401, "登录", "login"},
        {"own 401", false, 401, "聊天设置", "chat settings"},
        {"own 402", false, 402, "重试", nullptr},
        {"own 503", false, 503, "重试", nullptr},
        {"no model name", false, 503, "聊天设置", "chat settings", true},
    };
    for (const RecoveryRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A rig for each row keeps answers, errors and recorded calls from reaching the next one.
        ColumnRig t;
        // The official connection is answered by the site and the user's own by the provider, each
        // under its own path.
        const QByteArray path = row.official ? "/official-api/v1/chat/completions" : "/v1/chat/completions";
        const auto failure = FakeModelProvider::json(row.status, Json{{"error", {{"message", "refused"}}}});
        if (row.official)
            t.site.respond("POST", path, failure);
        else
            t.provider.answer(path, failure);
        core::RoomSettings settings = row.official ? t.officialSettings() : t.directSettings();
        // Two blanks and not an empty string, so the name must be trimmed before it is judged
        // missing.
        if (row.noModel)
            settings.model = QStringLiteral("  ");
        t.build(settings);
        t.send(QStringLiteral("你好"));
        ASSERT_FALSE(t.controller->error().isEmpty());
        if (row.noModel) {
            EXPECT_EQ(t.controller->error(), QStringLiteral("请先在设置中填写模型名称"));
        }
        // The error is already set here, but the strip may be rebuilt later in the event loop, so
        // its action is awaited.
        ASSERT_TRUE(t.waitUntil([&] { return t.action() != nullptr; }));
        EXPECT_EQ(t.action()->text(), QString::fromUtf8(row.label));
        const QLabel *text = t.column->findChild<QLabel *>(QStringLiteral("room-status-text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), t.controller->error());
        if (row.call) {
            QTest::mouseClick(t.action(), Qt::LeftButton);
            // value(0) gives an empty string when nothing was recorded, so a click without effect
            // fails the comparison and does not read past the end of the list.
            EXPECT_EQ(t.calls.value(0), QString::fromUtf8(row.call));
            // Only the two rows with a null call, "own 402" and "own 503", go on to the retry
            // below.
            continue;
        }
        // Retrying: while the reply is generated the strip offers nothing.
        t.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("好"), QStringLiteral("的")}, {}, 300));
        QTest::mouseClick(t.action(), Qt::LeftButton);
        ASSERT_TRUE(t.waitUntil([&] { return t.controller->isSending(); }));
        // Must be checked while the reply is running: a second retry at this point would compete
        // with the turn under way.
        EXPECT_EQ(t.action(), nullptr);
        ASSERT_TRUE(t.waitUntil([&] { return !t.controller->isSending(); }));
        EXPECT_EQ(t.controller->error(), QString());
        EXPECT_FALSE(t.shows("room-status-strip"));
    }
}

// A scope load that fails on the way (here a listener of the workspace throwing) leaves no silent
// dead composer: the strip says so and reads the scope again.
TEST(RoomConversationStrip, AFailedScopeLoadOffersToReadItAgain)
{
    ColumnRig t;
    t.build(t.directSettings());
    ASSERT_TRUE(t.controller->canSend());
    // Cleared by the listener before it throws, so just one load fails and the reload from the
    // strip can succeed.
    bool fail = true;
    // As the context object of the connection, guard ends it when destroyed. It is declared after
    // t and fail and so goes first, which keeps the listener from running on variables that are
    // gone.
    QObject guard;
    QObject::connect(&t.controller->workspace(), &room_engine::RoomWorkspace::changed, &guard, [&] {
        // Waiting for isLoaded makes the failure strike once the workspace has its content, in the
        // middle of the scope's load and not at its start.
        if (fail && t.controller->workspace().isLoaded()) {
            fail = false;
            throw std::out_of_range("map::at");
        }
    });
    test_support::waitFor(t.controller->reloadScope());
    EXPECT_FALSE(t.controller->canSend());
    ASSERT_TRUE(t.waitUntil([&] { return t.action() != nullptr; }));
    EXPECT_EQ(t.action()->text(), QStringLiteral("重新载入"));
    EXPECT_EQ(t.column->findChild<QLabel *>(QStringLiteral("room-status-text"))->text(),
              QStringLiteral("本机的对话内容未能读取，请重新载入"));

    // The click repeats the load. With fail now false the listener stays quiet, and sending must
    // become possible again.
    QTest::mouseClick(t.action(), Qt::LeftButton);
    ASSERT_TRUE(t.waitUntil([&] { return t.controller->canSend(); }));
    EXPECT_EQ(t.controller->error(), QString());
    ASSERT_TRUE(t.waitUntil([&] { return !t.shows("room-status-strip"); }));
}

// Under the site theme the strip's action reads: its label stands out from what lies behind it.
TEST(RoomConversationStrip, ActionLabelIsLegibleUnderTheSiteTheme)
{
    test_support::PlainLookAfterwards plain;
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    ColumnRig t;
    // A 503 on the user's own connection gives the strip its retry action, which is the button
    // measured here.
    t.provider.answer("/v1/chat/completions", FakeModelProvider::json(503, Json{{"error", {{"message", "busy"}}}}));
    t.build(t.directSettings());
    t.send(QStringLiteral("你好"));
    ASSERT_TRUE(t.waitUntil([&] { return t.action() != nullptr; }));
    QTest::qWait(20);
    const QImage shot = t.action()->grab().toImage();
    // The most common colour is the button's fill; the label must differ from it clearly somewhere.
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    // Picks the pair with the highest count; its first member is the colour.
    const QColor fill(std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; })->first);
    // The largest distance of a colour from the fill, as the sum of the three channel differences,
    // from 0 to 765. Light grey (200, 200, 200) on white gives 165 and would fail. Taking the
    // maximum leaves out the softened edges of the letters, which are closer to the fill.
    int strongest = 0;
    for (auto it = counts.keyValueBegin(); it != counts.keyValueEnd(); ++it) {
        const QColor c(it->first);
        strongest = std::max(strongest, std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green())
                                            + std::abs(c.blue() - fill.blue()));
    }
    EXPECT_GT(strongest, 200) << "fill " << fill.name().toStdString();
}

TEST_F(ConversationTest, SetupCardHintAndSuggestionsByModelName)
{
    // An empty name and one of blanks alone must both bring up the setup card.
    for (const char *model : {"", "   "}) {
        SCOPED_TRACE(std::string("model '") + model + "'");
        core::RoomSettings settings = directSettings();
        settings.model = QString::fromLatin1(model);
        build(settings);
        EXPECT_TRUE(shows("room-quick-setup"));
        EXPECT_FALSE(shows("room-setup-hint"));
        EXPECT_FALSE(shows("room-welcome"));
        // Putting the setup off replaces the card with the welcome, and the hint remains as the
        // way back to the guided settings.
        QTest::mouseClick(column->findChild<QPushButton *>(QStringLiteral("quick-setup-later")), Qt::LeftButton);
        EXPECT_FALSE(shows("room-quick-setup"));
        EXPECT_TRUE(shows("room-welcome"));
        EXPECT_TRUE(shows("room-setup-hint"));
        // Blanks count as a model for the suggestions, not for the setup.
        EXPECT_EQ(shows("room-suggestions"), QString::fromLatin1(model) != u"");
        QTest::mouseClick(column->findChild<QPushButton *>(QStringLiteral("room-setup-hint")), Qt::LeftButton);
        EXPECT_EQ(calls.value(0), u"guided settings");
        // Both passes share one list, and the next one reads its first entry again.
        calls.clear();
    }
}

TEST_F(ConversationTest, SuggestionFillsTheComposerWithoutSending)
{
    build(directSettings());
    ASSERT_TRUE(shows("room-suggestions"));
    // Index 2 is the third suggestion, the one whose text is expected below.
    QTest::mouseClick(column->findChildren<QPushButton *>(QStringLiteral("room-suggestion")).value(2), Qt::LeftButton);
    EXPECT_EQ(column->composer()->field()->toPlainText(), u"给我一点鼓励");
    // The text appears in the field at once but reaches the controller later. Once it has arrived,
    // isSending shows that filling the draft did not start a turn as well.
    ASSERT_TRUE(waitUntil([&] { return controller->draft() == u"给我一点鼓励"; }));
    EXPECT_FALSE(controller->isSending());
}

// Under the site theme the welcome's help is a text button, not a second filled button that
// outshines "我先说".
TEST_F(ConversationTest, WelcomeHelpIsATextButtonUnderTheSiteTheme)
{
    test_support::PlainLookAfterwards plain;
    const core::SiteTheme theme = core::siteTheme(false, core::SiteSeason::Spring);
    core::applySiteTheme(theme);
    build(directSettings());
    QTest::qWait(20);
    auto *help = column->findChild<QPushButton *>(QStringLiteral("room-welcome-help"));
    ASSERT_TRUE(help && help->isVisible());
    const QImage shot = help->grab().toImage();
    // Counts pixels of exactly the theme's primary colour. The label itself may use it, so up to a
    // tenth is tolerated: on a button of 100 by 30 pixels fewer than 300 may match, which a filled
    // button would far exceed.
    int filled = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            filled += QColor(shot.pixel(x, y)) == theme.extension.palette.primary() ? 1 : 0;
    EXPECT_LT(filled, shot.width() * shot.height() / 10);
}

// A switch between the layouts brings the composer of the new one, holding the same draft: on
// the touch layout an icon-only send button, and Return breaks the line instead of sending.
TEST_F(ConversationTest, LayoutSwitchBringsTheComposerOfTheNewLayoutWithTheDraft)
{
    build(directSettings());
    column->composer()->fillDraft(QStringLiteral("留着这句"));
    // The draft must have reached the controller before the switch, or the check of the new
    // composer would race with the saving.
    ASSERT_TRUE(waitUntil([&] { return controller->draft() == u"留着这句"; }));

    column->setLayoutFlags(true, false, false);
    // Counted directly after the switch, without running the event loop: the old composer must
    // leave the column at once, even if its deletion comes later.
    ASSERT_EQ(column->findChildren<room_screens::RoomComposer *>().size(), 1);
    // Valid only until the next switch, which is why the composer is fetched again at the end.
    room_screens::RoomComposer *touch = column->composer();
    EXPECT_EQ(touch->field()->toPlainText(), u"留着这句");
    EXPECT_EQ(touch->sendButton()->text(), u"➤");
    touch->field()->setFocus();
    QTest::keyClick(touch->field(), Qt::Key_Return);
    EXPECT_EQ(touch->field()->toPlainText(), u"留着这句\n");
    EXPECT_FALSE(controller->isSending());

    column->setLayoutFlags(false, false, false);
    EXPECT_EQ(column->composer()->sendButton()->text(), u"发送 ➤");
}

// The page reports its flags on every resize: flags the column already has (the keyboard and the
// short page count on the touch layout only) keep the regions it shows. A column whose regions
// wait for its first layout builds them there, even with the flags it started with.
TEST_F(ConversationTest, LayoutFlagsItAlreadyHasKeepTheRegions)
{
    build(directSettings(), false, false, true);
    // The composer exists from the start, while the footer and the other regions wait for the
    // first layout.
    EXPECT_FALSE(column->findChild<QWidget *>(QStringLiteral("room-footer")));
    EXPECT_TRUE(column->composer());
    // The flags equal those the column was built with, yet this call must not be skipped, because
    // the regions are still waiting to be made.
    column->setLayoutFlags(false, false, false);
    // A QPointer becomes null when its widget is deleted, so the old regions can still be asked
    // about after they are gone.
    const QPointer<QWidget> title = column->findChild<QWidget *>(QStringLiteral("room-welcome-title"));
    const QPointer<QWidget> footer = column->findChild<QWidget *>(QStringLiteral("room-footer"));
    const QPointer<room_screens::RoomComposer> composer = column->composer();
    ASSERT_TRUE(title && footer && composer);

    column->setLayoutFlags(false, false, false);
    column->setLayoutFlags(false, true, true);
    // Comparing addresses shows that these are the same widgets; a region rebuilt with the same
    // content would look alike but lose its state.
    EXPECT_EQ(column->findChild<QWidget *>(QStringLiteral("room-welcome-title")), title.data());
    EXPECT_EQ(column->findChild<QWidget *>(QStringLiteral("room-footer")), footer.data());
    EXPECT_EQ(column->composer(), composer.data());

    column->setLayoutFlags(true, false, false);
    // Widgets released with deleteLater go only when their deferred delete events are delivered,
    // so these are sent by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(title);
    EXPECT_FALSE(composer);
}

// The glass of the touch layout's buttons over the stage takes the theme switched to.
TEST_F(ConversationTest, TouchButtonsFollowASwitchToTheDarkTheme)
{
    test_support::PlainLookAfterwards plain;
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    build(directSettings(), true);
    core::applySiteTheme(core::siteTheme(true, core::SiteSeason::Spring));
    // The chip is looked up and grabbed again on each try, since the switch may restyle or replace
    // it some time after applySiteTheme returns.
    ASSERT_TRUE(waitUntil([&] {
        const QList<QPushButton *> chips = column->findChildren<QPushButton *>(QStringLiteral("room-suggestion"));
        if (chips.isEmpty() || !chips.first()->isVisible())
            return false;
        // Four pixels in from the left at half height lies on the chip's ground, ahead of its
        // label. On the scale of 0 to 255, below 80 is clearly dark.
        return chips.first()->grab().toImage().pixelColor(4, chips.first()->height() / 2).lightness() < 80;
    }, 1000));
}

TEST_F(ConversationTest, CompactWelcomeWithTheKeyboardOpen)
{
    // With the keyboard open the welcome keeps its title and first button and gives up the line
    // and the suggestions. Clearing the flag below must bring both back.
    build(directSettings(), true, true);
    EXPECT_TRUE(shows("room-welcome-title"));
    EXPECT_TRUE(shows("room-welcome-first"));
    EXPECT_FALSE(shows("room-welcome-line"));
    EXPECT_FALSE(shows("room-suggestions"));
    column->setLayoutFlags(true, false, false);
    EXPECT_TRUE(shows("room-welcome-line"));
    EXPECT_TRUE(shows("room-suggestions"));
}

TEST_F(ConversationTest, PreviewOfAnImageOnAnotherSchemeIsRefused)
{
    build(directSettings());
    // The controller accepts the attachment whatever its scheme; the refusal is made by the
    // thumbnail when it tries to show the picture.
    test_support::waitFor(controller->attach(Json{{"name", "远方.png"}, {"url", "ftp://files.example/a.png"}}));
    auto *thumbnail = column->findChild<room_screens::RoomImageThumbnail *>();
    ASSERT_TRUE(thumbnail);
    // isLoaded turns true for a refused address too: it says that loading has ended, not that
    // there is a picture.
    ASSERT_TRUE(waitUntil([&] { return thumbnail->isLoaded(); }));
    EXPECT_EQ(thumbnail->message(), u"图片地址不可用");
    EXPECT_EQ(column->findChild<QLabel *>(QStringLiteral("room-preview-name"))->text(), u"远方.png");
    QTest::mouseClick(column->findChild<QWidget *>(QStringLiteral("room-preview-remove")), Qt::LeftButton);
    // Removing must clear the image in the controller as well, or it would still go out with the
    // next message.
    ASSERT_TRUE(waitUntil([&] { return !controller->imageDraft(); }));
    EXPECT_FALSE(shows("room-image-preview"));
}

TEST_F(ConversationTest, NewConversationReturnsToTheChatTab)
{
    provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("你好呀。")}));
    build(directSettings());
    send(QStringLiteral("在吗"));
    ASSERT_EQ(controller->visibleTurns().size(), 1);
    EXPECT_TRUE(shows("transcript"));
    bool done = false;
    // Runs beside the test because newConversation waits for the confirmation that the test itself
    // has to click. The pointers are parameters so that they live in the coroutine's frame after
    // the temporary lambda is gone.
    [](room_screens::RoomConversation *c, bool *finished) -> QCoro::Task<void> {
        co_await c->newConversation();
        *finished = true;
    }(column, &done);
    // The confirmation is a window of its own, so it is searched among the application's top-level
    // widgets and not below the column.
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"room-confirm" && w->isVisible())
                dialog = static_cast<QDialog *>(w);
        return dialog != nullptr;
    }));
    dialog->findChild<QPushButton *>(QStringLiteral("room-confirm-ok"))->click();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(controller->visibleTurns().isEmpty());
    // The whole list is compared, so the order counts as well: first back to the chat tab, then
    // out of quiet mode, and nothing else.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("tab 聊天"), QStringLiteral("not quiet")}));
    EXPECT_TRUE(shows("room-welcome"));
}

TEST_F(ConversationTest, ImagePickedAfterAScopeChangeIsDropped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test_support::encodedPicture(test_support::photoLikePicture(QSize(64, 48)), "PNG"));
    // Closed by hand because the QFile lives until the end of the test, and the bytes must be on
    // disk before the picker hands out the path.
    file.close();
    build(directSettings());
    picker->answer = path;

    // The first pick goes through undisturbed. This proves that the file can be attached, so the
    // empty draft at the end can only come from the change of scope.
    test_support::waitFor(column->attach());
    ASSERT_TRUE(controller->imageDraft().has_value());
    // Takes the image away again, so that the second pick starts without one.
    test_support::waitFor(controller->attach(std::nullopt));

    // Turning to the demo changes the scope while the dialog is open. The picture was meant for
    // the former scope and must not land in the new one.
    picker->whileOpen = [this]() -> QCoro::Task<void> {
        core::RoomSettings demo = directSettings();
        demo.demo = true;
        co_await controller->configure(demo);
    };
    test_support::waitFor(column->attach());
    EXPECT_EQ(controller->scope(), u"demo");
    EXPECT_FALSE(controller->imageDraft().has_value());
    // The picture is dropped without a notice, since a notice would have been recorded here.
    EXPECT_TRUE(calls.isEmpty());
}

// A short footer keeps the sync line whole and lets the note give way.
TEST(RoomConversationFooter, NoteGivesWayFirst)
{
    // The footer is built on a bare widget without a room; its inputs and two callbacks are all it
    // needs.
    QWidget host;
    room_screens::RoomFooterInputs in;
    in.syncStatus = QStringLiteral("已同步 · 刚刚");
    QWidget *footer = room_screens::roomFooter(&host, in, [] {}, [] {});
    auto *status = footer->findChild<QLabel *>(QStringLiteral("room-footer-sync"));
    auto *note = footer->findChild<QLabel *>(QStringLiteral("room-footer-note"));
    ASSERT_TRUE(status && note);
    // The width the note needs to show its whole text; a label narrower than this has given way.
    const int noteNeeds = note->fontMetrics().horizontalAdvance(note->text());
    // Room for the button, the sync line and a little of the note.
    const int spacing = footer->layout()->spacing();
    auto *end = footer->findChild<QWidget *>(QStringLiteral("room-footer-end"));
    // Leaves the note 16 pixels: the width is made up of the end part, the sync line at its
    // preferred width, the two gaps between the three parts and those 16.
    footer->resize(end->sizeHint().width() + status->sizeHint().width() + 2 * spacing + 16, 30);
    host.show();
    // Showing the host and handling the pending events lets the layout hand out the widths before
    // they are compared.
    QCoreApplication::processEvents();
    EXPECT_GE(status->width(), status->sizeHint().width());
    EXPECT_LT(note->width(), noteNeeds);
}

} // namespace
