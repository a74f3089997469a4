/*
 * Feeds a fixed conversation into the desktop agent of a running app window, then grabs the window
 * at several sizes and scroll positions. The order matters: the room page is found, its Agent
 * panel selected and a workspace chosen before the events go in, and the rows are opened before
 * the first picture. The waits between steps run the event loop so that layout and painting can
 * catch up. The checks cover the presence of widgets and the saving of files; the pixels are left
 * for a person to judge.
 */
#include "agent/controller/desktop_agent_controller.h"
#include "agent/panel/agent_panel.h"
#include "agent/panel/agent_timeline_view.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/async.h"
#include "room_screens/page/room_page.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace agent {
namespace {

using core::Json;

QString drawPreview(const QTemporaryDir &dir)
{
    // A QImage built from a size starts with undefined pixels, so the gradient fill has to cover
    // the whole rectangle before anything else is drawn.
    QImage picture(480, 320, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(120, 170, 230));
    sky.setColorAt(1, QColor(240, 200, 150));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(60, 90, 70));
    painter.setPen(Qt::NoPen);
    // Both ellipses have their centres below the 320 pixel high picture, so only their tops show
    // as hills: this one rises to 360 - 140 = 220, the next to 380 - 130 = 250.
    painter.drawEllipse(QPoint(140, 360), 220, 140);
    painter.drawEllipse(QPoint(400, 380), 200, 130);
    // Painting is finished before the image is read for saving.
    painter.end();
    const QString path = dir.filePath(QStringLiteral("hills.png"));
    picture.save(path);
    return path;
}

// A task as the agent leaves it: the request, commentary, tool rows (one opened), a file diff, an
// article-draft diff, a Markdown reply and a picture waiting for approval.
void script(DesktopAgentController &agent, const QString &preview)
{
    // Each event is stamped from the controller's own clock. Events with the same id belong
    // together: a toolStart and its toolResult share one, and the test later finds rows by it.
    const auto add = [&agent](const char *type, const QString &text, const char *id = "", Json data = Json::object()) {
        agent.receive(AgentEvent(QString::fromLatin1(type), text, QString::fromLatin1(id), std::move(data), agent.clock()));
    };
    add("user", QStringLiteral("把 README 里的安装步骤整理成列表，再把截图传到文章草稿里"));
    add("assistant", QStringLiteral("先看看目录结构，再读 README 的安装部分。"), "c1", Json{{"kind", "commentary"}});
    add("toolStart", QStringLiteral("fs_list"), "t1", Json{{"arguments", {{"path", "."}}}});
    add("toolResult", QStringLiteral("fs_list"), "t1", Json{{"state", "done"}, {"result", "README.md\nscripts/\nassets/"}});
    add("toolStart", QStringLiteral("fs_read"), "t2", Json{{"arguments", {{"path", "README.md"}}}});
    add("toolResult", QStringLiteral("fs_read"), "t2",
        Json{{"state", "done"}, {"result", "## 安装\n先装依赖，然后运行 scripts/run。"}});
    add("toolStart", QStringLiteral("fs_write"), "t3", Json{{"arguments", {{"path", "README.md"}}}});
    add("toolResult", QStringLiteral("fs_write"), "t3", Json{{"state", "done"}});
    // The id d1 becomes the row key "agent-event-d1", which the test uses to open this diff.
    add("diff", QStringLiteral("README.md"), "d1",
        Json{{"before", "先装依赖，然后运行 scripts/run。"}, {"after", "1. 安装依赖\n2. 运行 scripts/run"}});
    add("toolStart", QStringLiteral("command"), "t4", Json{{"arguments", {{"command", "grep -n 安装 README.md"}}}});
    add("toolResult", QStringLiteral("command"), "t4", Json{{"state", "failed"}, {"error", "exit status 1"}});
    add("diff", QStringLiteral("文章草稿"), "d2",
        Json{{"articleId", "a-17"}, {"revision", 4}, {"before", "安装说明"}, {"after", "安装说明\n\n1. 安装依赖\n2. 运行"}});
    add("assistant", QStringLiteral("已经整理好了：\n\n1. **安装依赖**\n2. 运行 `scripts/run`\n\n```sh\nscripts/run\n```\n\n"
                                    "详见 [说明](https://example.org/docs)。"),
        "r1");
    // The approval stays pending while the pictures are taken, so its result is not awaited here.
    // The picture behind previewPath lives in the caller's temporary folder, which therefore has
    // to outlast this function.
    QCoro::Task<bool> approval = agent.approve(AgentApproval{
        QStringLiteral("attachment_upload"), QStringLiteral("上传附件"),
        Json{{"path", "shots/hills.png"}, {"mime", "image/png"}, {"size", 48213}, {"previewPath", preview.toStdString()}}});
    // Answered by the stop at the end of the test.
    core::runDetached([](QCoro::Task<bool> asked) -> QCoro::Task<void> { co_await std::move(asked); }(std::move(approval)),
                      [](std::exception_ptr) {});
}

// The room page's Agent panel with a task under way, wide and in the phone layout, light and
// dark, in the real window on a virtual X server. The PNGs stay in the build folder.
TEST(AgentRoomScreenshots, PanelWithATask)
{
    // Other platform plugins skip the test before any window is created.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the agent_room_screenshots entry, under xvfb-run";
    test_support::AppHarness app;
    auto *room = qobject_cast<room_screens::RoomPage *>(app.navigator()->currentPage());
    ASSERT_NE(room, nullptr);
    // The panel is looked up only after its tab is selected, because the search needs the widget
    // to exist under the page.
    room->selectPanel(QStringLiteral("Agent"));
    auto *panel = room->findChild<AgentPanel *>();
    ASSERT_NE(panel, nullptr);
    QTemporaryDir folder;
    QTemporaryDir pictures;
    // The workspace choice is waited for, so the scripted events arrive after the switch has
    // finished.
    test_support::waitFor(panel->controller().selectWorkspace(folder.path()));
    script(panel->controller(), drawPreview(pictures));
    QTest::qWait(200);

    // Captures by reference, so it uses whatever panel points to at the time of the call. A failed
    // ASSERT inside a lambda returns from the lambda, not from the test.
    const auto open = [&](const char *key) {
        QWidget *row = panel->timeline()->rowWidget(QString::fromLatin1(key));
        ASSERT_NE(row, nullptr) << key;
        QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("agent-row-toggle")), Qt::LeftButton);
    };
    // Saves three pictures for each width. With the name "agent-panel-light" and width 1280 the
    // first file is "agent-panel-light-1280-top.png"; two themes, two widths and three positions
    // give twelve files.
    const auto shoot = [&](const QString &name) {
        for (const int width : {1280, 420}) {
            app.window->resize(width, 820);
            QTest::qWait(700);
            // The page may rebuild its side panel for the other layout.
            panel = room->findChild<AgentPanel *>();
            ASSERT_NE(panel, nullptr);
            panel->timeline()->verticalScrollBar()->setValue(0);
            QTest::qWait(200);
            const QString top = QStringLiteral(AGENT_SCREENSHOT_DIR "/%1-%2-top.png").arg(name).arg(width);
            EXPECT_TRUE(app.window->grab().toImage().save(top)) << top.toStdString();
            QScrollBar *scroll = panel->timeline()->verticalScrollBar();
            // The maximum is read again after the resize, since it depends on the current layout.
            // A maximum of 900 puts the view at 600.
            scroll->setValue(scroll->maximum() * 2 / 3);
            QTest::qWait(200);
            const QString middle = QStringLiteral(AGENT_SCREENSHOT_DIR "/%1-%2-middle.png").arg(name).arg(width);
            EXPECT_TRUE(app.window->grab().toImage().save(middle)) << middle.toStdString();
            panel->timeline()->jumpToEnd();
            QTest::qWait(300);
            const QString end = QStringLiteral(AGENT_SCREENSHOT_DIR "/%1-%2-end.png").arg(name).arg(width);
            EXPECT_TRUE(app.window->grab().toImage().save(end)) << end.toStdString();
        }
    };

    panel->timeline()->verticalScrollBar()->setValue(0);
    QTest::qWait(100);
    open("agent-event-t2");
    open("agent-event-d1");
    // The names are labels and are not read from the app: the first pass relies on the window
    // starting in the light theme. Toggling after each pass gives the second one the other theme.
    for (const char *theme : {"light", "dark"}) {
        shoot(QStringLiteral("agent-panel-") + QString::fromLatin1(theme));
        app.root()->context().toggleTheme();
        QTest::qWait(900);
    }
}

} // namespace
} // namespace agent
