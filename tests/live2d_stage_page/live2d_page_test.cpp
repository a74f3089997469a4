/*
 * Drives the Live2D page through its widgets, found by object name, in a window over a real room.
 * PageRig builds room, context, window and page in the order they need each other; tests then
 * click, and read the outcome from labels, the director or the stage's fields. The stage loads its
 * model in the background, so a test that needs the character first waits until the page can act.
 * The rig also supplies the stage's tickers and clock, and short waits let the event loop deliver
 * layout and settings changes.
 */
#include "director_rig.h"
#include "fake_ticker.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/window_lifecycle.h"
#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/page/live2d_controls_column.h"
#include "live2d_stage/page/live2d_page.h"
#include "site_shell/native_site_shell.h"
#include "printers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace director_test;
using live2d_stage::Live2DPage;

namespace {

// The page over a real room in a window of its own, the stage loading the shipped character
// with tickers and a clock of the test's.
class PageRig : public DirectorRig
{
public:
    explicit PageRig(QSize size = {1280, 820}, bool demo = false)
    {
        // Comes first because the page takes *room by reference further down.
        startRoom(true, demo);
        context.locale = &locale;
        core::AppContext::install(&window, &context);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        live2d_stage::Live2DPageOptions options;
        options.onNavigate = [this](const QString &path) { visited.append(path); };
        // The stage gets plain pointers to members of this rig, so the page must be gone before
        // they are.
        options.stageServices.tickers = &tickers;
        options.stageServices.clock = &clock;
        // An empty port offers no plug-in, which leaves the canvas as the way to show the model.
        options.stageServices.gpu = live2d_stage::Live2DGpuPort{};
        options.stageServices.lifecycle = &lifecycle;
        options.timings = quickTimings();
        page = new Live2DPage(context, *room, std::move(options));
        window.layout()->addWidget(page);
        window.resize(size);
        window.show();
        // windowHandle() is null until the native window exists, so this has to follow show().
        lifecycle.watch(window.windowHandle());
    }
    // The window would delete the page as its child, but members are destroyed in reverse order,
    // and visited, which onNavigate appends to, goes before the window. Deleting the page here
    // ends it while every member is alive, and also takes it off the window's list of children.
    ~PageRig() { delete page; }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Searches the whole tree below the page, and gives null when the name is missing or
        // belongs to another type.
        return page->findChild<T *>(name);
    }
    void click(const QString &name) const
    {
        auto *button = find<QPushButton>(name);
        // A failure here leaves only this helper; the test itself goes on.
        ASSERT_NE(button, nullptr) << name.toStdString();
        // A disabled button ignores the click without any error, so a test checks the effect and
        // not the click.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Runs the event loop while waiting, which the load needs to progress. It returns false after
    // 20 s, so callers assert on the result.
    bool waitForStage() const { return QTest::qWaitFor([this] { return page->canAct(); }, 20000); }
    QString shown(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        // isVisibleTo asks whether the label would show if the page did, so the text can be read
        // even under a hidden window. A missing label also reads as empty, just like a hidden one.
        return label && label->isVisibleTo(page) ? label->text() : QString();
    }

    core::LocaleController locale{storage};
    core::AppContext context;
    test_support::FakeTickerProvider tickers;
    core::WindowLifecycle lifecycle;
    QWidget window;
    Live2DPage *page = nullptr;
    QStringList visited;
};

const QString kInvalid = QStringLiteral("JSON 指令无效：");
const QString kHint = QStringLiteral("动作指令已发送，请观察上方角色；文字和语音分别运行。");

} // namespace

TEST(Live2DPage, ActionsWaitForTheStageAndCommandsReportTheirErrors)
{
    PageRig rig;
    // Until the stage reports its model, nothing that needs the character can be pressed.
    const QStringList acting{QStringLiteral("live2d-first-action"), QStringLiteral("live2d-expression-smile"),
                             QStringLiteral("live2d-action-nod"), QStringLiteral("live2d-greet"),
                             QStringLiteral("live2d-apply-json"), QStringLiteral("live2d-director"),
                             QStringLiteral("live2d-perform")};
    for (const QString &name : acting) {
        ASSERT_NE(rig.find<QPushButton>(name), nullptr) << name.toStdString();
        // Checked before any wait for the stage, while its model is still to come.
        EXPECT_FALSE(rig.find<QPushButton>(name)->isEnabled()) << name.toStdString();
    }
    EXPECT_TRUE(rig.shown(QStringLiteral("live2d-readiness")).startsWith(QStringLiteral("角色尚未就绪")));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-ready-chip")), QStringLiteral("STANDBY"));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-state-chip")), QStringLiteral("OFF AIR · #0"));

    ASSERT_TRUE(rig.waitForStage());
    for (const QString &name : acting)
        EXPECT_TRUE(rig.find<QPushButton>(name)->isEnabled()) << name.toStdString();
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-readiness")), QStringLiteral("角色已就绪，可以试表情和动作。"));
    EXPECT_EQ(rig.find<QPushButton>(QStringLiteral("live2d-first-action"))->text(), QStringLiteral("试试点头"));

    auto *json = rig.find<QPlainTextEdit>(QStringLiteral("live2d-json"));
    const struct
    {
        QString text;
        // The first row is valid JSON of the wrong type; the second is an object in which no known
        // command is found. Each has its own message after the common prefix.
        QString error;
    } rows[] = {
        {QStringLiteral("[]"), kInvalid + QStringLiteral("Live2D 指令必须是 JSON 对象")},
        {QStringLiteral("{\"unknown\": 1}"), kInvalid + QStringLiteral("没有可执行的 Live2D 表情、语义动作或参数")},
    };
    for (const auto &row : rows) {
        json->setPlainText(row.text);
        rig.click(QStringLiteral("live2d-apply-json"));
        EXPECT_EQ(rig.shown(QStringLiteral("live2d-command-error")), row.error);
    }
    json->setPlainText(QStringLiteral("not json"));
    rig.click(QStringLiteral("live2d-apply-json"));
    const QString readerError = rig.shown(QStringLiteral("live2d-command-error"));
    // Only the beginning is compared, since the parser adds its own detail after the position.
    EXPECT_TRUE(readerError.startsWith(kInvalid + QStringLiteral("parse error at line 1, column 2"))) << readerError.toStdString();
    // A refused command must not claim that anything was sent.
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-hint")), QString());

    // A button command shows the hint and clears the error...
    const size_t before = rig.page->director().animation().queue().size();
    rig.click(QStringLiteral("live2d-first-action"));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-command-error")), QString());
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-hint")), kHint);
    // A command that has already started has left the queue and is the current one, so both places
    // are counted.
    EXPECT_GT(rig.page->director().animation().queue().size() + (rig.page->director().animation().current() ? 1 : 0),
              before);
    // ...a JSON application clears the error and keeps the hint.
    json->setPlainText(QStringLiteral("[]"));
    rig.click(QStringLiteral("live2d-apply-json"));
    // Makes sure there is an error to clear; otherwise the check after the valid command would
    // prove nothing.
    ASSERT_FALSE(rig.shown(QStringLiteral("live2d-command-error")).isEmpty());
    json->setPlainText(QStringLiteral("{\"expression\": \"smile\", \"durationMs\": 3000}"));
    rig.click(QStringLiteral("live2d-apply-json"));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-command-error")), QString());
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-hint")), kHint);
}

TEST(Live2DPage, AudienceLiveModeAndLeavingTheForeground)
{
    PageRig rig({1280, 820}, true);
    ASSERT_TRUE(rig.waitForStage());
    auto *field = rig.find<QLineEdit>(QStringLiteral("live2d-audience"));
    EXPECT_EQ(field->maxLength(), 500);
    // A message of spaces alone is cleared from the field but not queued, and the log stays
    // hidden.
    field->setText(QStringLiteral("   "));
    rig.click(QStringLiteral("live2d-send-audience"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(rig.page->director().audience().isEmpty());
    EXPECT_FALSE(rig.find(QStringLiteral("live2d-log"))->isVisibleTo(rig.page));

    field->setText(QStringLiteral("晚上好"));
    // Return sends the message just as the button does.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-audience-queue")), QStringLiteral("1 条留言等待回应"));
    EXPECT_TRUE(rig.find(QStringLiteral("live2d-log"))->isVisibleTo(rig.page));

    // Live in demo mode: every tick is refused, shown under the controls.
    rig.click(QStringLiteral("live2d-director"));
    ASSERT_TRUE(rig.page->director().isLive());
    EXPECT_EQ(rig.find<QPushButton>(QStringLiteral("live2d-director"))->text(), QStringLiteral("停止直播"));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-state-chip")), QStringLiteral("ON AIR · #0"));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-error")), QStringLiteral("请在房间设置配置模型并关闭离线演示后运行导演"));

    QStringList logLines;
    for (const QLabel *label : rig.find(QStringLiteral("live2d-log"))->findChildren<QLabel *>())
        logLines.append(label->text());
    // Each log entry takes two labels, the speaker and the text, so the last four are the last two
    // entries. Whatever was logged earlier is ignored.
    EXPECT_EQ(logLines.mid(logLines.size() - 4),
              (QStringList{QStringLiteral("Chat"), QStringLiteral("晚上好"), QStringLiteral("System"), QStringLiteral("直播导演已启动")}));

    // Hiding the window reaches the page through the watched lifecycle and stops the director.
    // That may take a few events, hence the wait.
    rig.window.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.page->director().isLive(); }, 2000));
    const core::Json &log = rig.page->director().log();
    EXPECT_EQ(log.back()["text"], "直播导演已停止");
    EXPECT_EQ(rig.find<QPushButton>(QStringLiteral("live2d-director"))->text(), QStringLiteral("开始直播"));
}

TEST(Live2DPage, TheStageBoxFollowsTheWindowAndTheBodyItsWidth)
{
    const struct
    {
        int width;
        int boxHeight;
        bool compact;
        // The widths separate the rules: 650 is already compact and stacked but keeps the 570 box,
        // and the box drops to 490 only at 590.
        bool sideBySide;
    } rows[] = {{1280, 570, false, true}, {650, 570, true, false}, {590, 490, true, false}};
    PageRig rig;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.width);
        rig.window.resize(row.width, 820);
        // Lets the event loop deliver the resize and lay the page out before the geometry is read.
        QTest::qWait(50);
        EXPECT_EQ(rig.find(QStringLiteral("live2d-stage-box"))->height(), row.boxHeight);
        EXPECT_EQ(rig.page->stage()->fields().compact, row.compact);
        EXPECT_EQ(rig.page->isSideBySide(), row.sideBySide);
    }
    // Side by side the stage column comes first, 20 to the left of the controls.
    rig.window.resize(1280, 820);
    QTest::qWait(50);
    const QWidget *controls = rig.page->controls();
    // Climbs exactly three parents from the box to its column, so adding or removing a wrapper
    // widget between them means changing this line.
    const QWidget *stageColumn = rig.find(QStringLiteral("live2d-stage-box"))->parentWidget()->parentWidget()->parentWidget();
    EXPECT_EQ(controls->geometry().top(), stageColumn->geometry().top());
    // QRect::right() is left + width - 1, hence the extra 1: a column of width 700 at 0 ends at
    // 699, and controls at 720 give 720 - 699 - 1 = 20.
    EXPECT_EQ(controls->geometry().left() - stageColumn->geometry().right() - 1, 20);
    EXPECT_GT(stageColumn->width(), controls->width());
}

TEST(Live2DPage, TheStageTakesTheRoomsNewSettings)
{
    PageRig rig;
    // A copy, so the room keeps its old settings until configure() is given the changed ones.
    core::RoomSettings changed = rig.room->settings();
    changed.voice = QStringLiteral("nova");
    changed.setOptions(core::Json{{"modelScale", 80}});
    test_support::waitFor(rig.room->configure(changed));
    // Gives the event loop a turn to carry the change from the room to the stage.
    QTest::qWait(20);
    EXPECT_EQ(rig.page->stage()->fields().settings.voice, QStringLiteral("nova"));
    EXPECT_EQ(rig.page->stage()->fields().settings.options(), (core::Json{{"modelScale", 80}}));
}

TEST(Live2DPage, SettingsButtonsNavigateAndTextsFollowTheLanguage)
{
    PageRig rig;
    rig.click(QStringLiteral("live2d-settings"));
    // These two go through the stage's callbacks directly, without a click. The voice one must add
    // the section to the path, and the other must match the page's own button.
    rig.page->stage()->fields().onVoiceSettings();
    rig.page->stage()->fields().onSettings();
    EXPECT_EQ(rig.visited, (QStringList{QStringLiteral("/room/settings"), QStringLiteral("/room/settings?section=tts"),
                                        QStringLiteral("/room/settings")}));

    ASSERT_TRUE(test_support::waitFor(rig.locale.setLanguage(QStringLiteral("en"))));
    QTest::qWait(20);
    EXPECT_EQ(rig.find<QPushButton>(QStringLiteral("live2d-first-action"))->text(), QStringLiteral("Try a nod"));
    EXPECT_EQ(rig.find<QPushButton>(QStringLiteral("live2d-perform"))->text(), QStringLiteral("Run LLM instruction"));
    EXPECT_EQ(rig.find<QPushButton>(QStringLiteral("live2d-director"))->text(), QStringLiteral("Go live"));
    // Only the beginning is compared: this test does not wait for the stage, and the rest of the
    // sentence depends on whether the character is ready.
    EXPECT_TRUE(rig.shown(QStringLiteral("live2d-readiness")).startsWith(QStringLiteral("The character is")));
    EXPECT_EQ(rig.shown(QStringLiteral("live2d-state-chip")), QStringLiteral("OFF AIR · #0")) << "chips stay as they are";
}

// The workbench has no site header; its own button leads back to the room, above the stage.
TEST(Live2DPage, TheWayBackLeadsToTheRoom)
{
    PageRig rig;
    QList<std::pair<QWidget *, bool>> closed;
    // Set after the page was built, so the page has to look the callback up in the shared context
    // when the button is pressed and not keep an earlier copy.
    rig.context.closePage = [&](QWidget *page, bool toFirstRoute) { closed.append({page, toFirstRoute}); };
    auto *back = rig.find<QToolButton>(QStringLiteral("live2d-back"));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isVisibleTo(rig.page));
    EXPECT_EQ(back->text(), QStringLiteral("返回房间"));
    EXPECT_FALSE(back->icon().isNull());
    // Button and stage have different parents, so both positions are mapped to the page before
    // they are compared.
    EXPECT_LT(back->mapTo(rig.page, QPoint(0, 0)).y(), rig.page->stage()->mapTo(rig.page, QPoint(0, 0)).y());
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].first, rig.page);
    EXPECT_TRUE(closed[0].second);
    // Going back closes the page through the context and must not navigate as well.
    EXPECT_TRUE(rig.visited.isEmpty());
}

// Under a real X server (the live2d_page_screenshot entry) the whole window at 1280 x 820 with
// the character ready and the caption of a director turn; the picture stays in the build folder.
TEST(Live2DPageScreenshot, ReadyWithACaption)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the live2d_page_screenshot entry, under xvfb-run";
    PageRig rig;
    // Grabbing the screen needs a window that is really shown there, not merely one on which
    // show() was called.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    ASSERT_TRUE(rig.waitForStage());
    // The reply has to be in place before perform() asks for it. Its text becomes the caption,
    // while the expression and pose are meant for the character.
    rig.answer({QStringLiteral("{\"reply\": \"晚上好，欢迎来到深夜直播间！\", \"expression\": \"smile\", \"bodyPose\": \"nod\"}")});
    test_support::waitFor(rig.page->director().perform(QStringLiteral("向观众打个招呼"), false));
    ASSERT_EQ(rig.page->director().caption(), QStringLiteral("晚上好，欢迎来到深夜直播间！"));
    // The times passed grow from 16.7 to 501 ms, about half a second of animation. The wait in
    // each round lets the page handle and paint the frame.
    for (int frame = 1; frame <= 30; ++frame) {
        rig.tickers.fireMs(frame * 16.7);
        QTest::qWait(10);
    }
    // The caption sits below the stage: the column is scrolled to show both.
    QWidget *caption = rig.find(QStringLiteral("live2d-caption"));
    ASSERT_TRUE(caption->isVisible());
    rig.page->shell()->scrollArea()->ensureWidgetVisible(caption, 0, 24);
    // Leaves time for the scrolling and repainting to reach the screen before it is grabbed.
    QTest::qWait(300);
    const QImage shot = rig.window.screen()->grabWindow(rig.window.winId()).toImage();
    // The grabbed image is in device pixels: at a ratio of 2 it measures 2560 x 1640.
    EXPECT_EQ(shot.size(), QSize(1280, 820) * shot.devicePixelRatio());
    // The macro has to expand to a string literal, because QStringLiteral accepts nothing else.
    EXPECT_TRUE(shot.save(QStringLiteral(LIVE2D_PAGE_SCREENSHOT)));
}
