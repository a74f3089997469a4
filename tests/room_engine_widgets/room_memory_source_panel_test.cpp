/*
 * Checks the panel that asks a signed-in account how to use this device's memories: its texts, its
 * buttons, and its busy, failed and translated states. Apart from the signed-out case, each test
 * stores guest memories, initialises the controller and signs in, in that order. It then clicks or
 * reads the panel's visible widgets and compares them with the state of the controller's
 * workspace, while the fake site answers the requests. Those answers come later, so the tests wait
 * for a workspace state or a label before they go on.
 */
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "printers.h"
#include "room_controller_fixture.h"
#include "room_engine/room_memory_source_panel.h"
#include "room_engine/room_workspace.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using core::Json;
using room_engine::RoomMemorySourcePanel;
using test_support::FakeSite;

namespace {

// The type can be chosen so that a test can store a memory that the merge refuses, such as one of
// type "bogus".
Json memory(const std::string &id, const char *type = "preference")
{
    return Json{{"id", id}, {"type", type}, {"summary", "喜欢咖啡"}, {"content", "每天一杯"}};
}

class MemorySourcePanelTest : public room_engine_tests::RoomControllerFixture
{
protected:
    MemorySourcePanelTest()
    {
        // The context gets its locale and is installed on the window before the panel is created
        // as the window's child, so it is already in place when the panel's constructor runs.
        context.locale = &locale;
        core::AppContext::install(&window, &context);
        window.resize(420, 700);
        panel = new RoomMemorySourcePanel(controller, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(panel);
        layout->addStretch();
        window.show();
    }

    room_engine::RoomWorkspace &workspace() { return controller.workspace(); }
    // Stores the rows as the draft text of one scope: a key ending in ":guest" gives a draft name
    // ending in ":guest.room-memories".
    void storeMemories(const QString &key, const Json &rows) { storeDraft(key + ".room-memories", core::jsonDumpText(rows)); }
    void signIn42()
    {
        signIn(42);
        settle();
        // The memory choice may still be loading after the sign-in has settled. Waiting for it
        // here keeps the counts and buttons from changing while a test reads them.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !workspace().memoryChoiceLoading(); }, 2000));
    }

    // The texts of the labels on show, top to bottom and left to right.
    QStringList shown() const
    {
        QList<QPair<QPoint, QString>> found;
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            // Visibility is judged relative to the window, so a label inside a hidden part of the
            // panel is left out even if it was not hidden itself.
            if (label->isVisibleTo(&window) && !label->text().isEmpty())
                found.append({label->mapTo(&window, QPoint(0, 0)), label->text()});
        }
        // The children come in the order of the object tree, which need not match the layout.
        // Sorting by y and then x puts a label at x 200, y 10 before one at x 0, y 40.
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
            return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
        });
        QStringList texts;
        for (const auto &[at, text] : found)
            texts.append(text);
        return texts;
    }
    // Gives null when the text is absent or hidden, which the tests also use to check that a line
    // has gone.
    QLabel *labelShowing(const QString &text) const
    {
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            if (label->text() == text && label->isVisibleTo(&window))
                return label;
        }
        return nullptr;
    }
    // The button whose first line shows text.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : panel->findChildren<QPushButton *>()) {
            // The button's text lies in child labels and not in its own text property. The first
            // label is the title that tests search for; an option's description follows in another
            // one.
            const QList<QLabel *> lines = candidate->findChildren<QLabel *>();
            if (!lines.isEmpty() && lines.first()->text() == text && candidate->isVisibleTo(&window))
                return candidate;
        }
        return nullptr;
    }
    QList<QPushButton *> visibleButtons() const
    {
        QList<QPushButton *> buttons;
        for (QPushButton *candidate : panel->findChildren<QPushButton *>()) {
            if (candidate->isVisibleTo(&window))
                buttons.append(candidate);
        }
        return buttons;
    }

    // Members are destroyed in reverse order, so the window goes before the context installed on
    // it and the locale that the context points to. The window deletes the panel as its child, so
    // the raw pointer owns nothing.
    core::LocaleController locale{storage};
    core::AppContext context;
    QWidget window;
    RoomMemorySourcePanel *panel = nullptr;
};

TEST_F(MemorySourcePanelTest, ShowsNothingWithoutAnAccount)
{
    initialize();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(visibleButtons().isEmpty());
}

TEST_F(MemorySourcePanelTest, OffersTheChoiceWithItsCountsAndOptions)
{
    storeMemories(origin() + ":guest", Json::array({memory("g1"), memory("g2")}));
    // A failing status leaves the cloud count unknown, which the panel shows as 待读取 instead of a
    // number. It has to be set up before the sign-in, during which the status is first read.
    site.respond("GET", "/api/room/memory/status", FakeSite::failure(500, QStringLiteral("服务暂不可用")));
    initialize();
    signIn42();
    ASSERT_TRUE(workspace().memoryChoiceRequired());

    // The whole list is compared, so a missing, extra or misplaced line fails as well. The guest
    // count of 2 comes from the two rows stored above, and the account has no local rows.
    EXPECT_EQ(shown(), (QStringList{
                           "当前记忆来源：云端数据",
                           "重新选择",
                           "当前账号的私有云端记忆，可跨设备使用。本地原件仍保留。",
                           "登录后，如何使用这台设备的记忆？",
                           "登录前的访客记忆 2 条 · 当前账号的本地记忆 0 条 · 云端记忆 待读取",
                           "使用本地数据",
                           "在此设备使用本地记忆。云端原有记忆保留，新记忆不上传。",
                           "合并本地与云端数据",
                           "将本地记忆导入当前账号，保留云端记忆并去重，其他设备也能使用。",
                           "使用云端数据",
                           "继续使用账号已有记忆，本地原件保留，不导入。",
                           "选择仅针对当前账号和此设备；清理应用数据会丢失本地记忆。稍后可通过“重新选择”调整。",
                       }));
    EXPECT_FALSE(panel->findChild<QProgressBar *>()->isVisibleTo(&window));

    // The status answers once asked again: the count replaces "待读取".
    site.setMemories("42", Json::array({memory("c1")}));
    site.http().respondOnly("GET", "/api/room/memory/status", FakeSite::ok(Json{{"count", 1}}));
    QTest::mouseClick(button(QStringLiteral("重新选择")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return workspace().cloudMemoryCount().has_value(); }, 2000));
    EXPECT_NE(labelShowing(QStringLiteral("登录前的访客记忆 2 条 · 当前账号的本地记忆 0 条 · 云端记忆 1")), nullptr);

    // An option button applies its mode.
    QTest::mouseClick(button(QStringLiteral("使用本地数据")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace().memoryChoiceRequired(); }, 2000));
    EXPECT_EQ(workspace().memorySource(), QStringLiteral("local"));
    // Once a mode is chosen, the question, the counts and the options go, leaving the source, the
    // button to choose again and one line of explanation.
    EXPECT_EQ(shown(), (QStringList{"当前记忆来源：本地数据", "重新选择",
                                    "本地记忆仅供当前账号在此设备使用，云端原有记忆保留。"}));
}

TEST_F(MemorySourcePanelTest, BusyCardDisablesItsButtonsAndShowsProgress)
{
    storeMemories(origin() + ":guest", Json::array({memory("g1")}));
    initialize();
    signIn42();
    // The delayed answer holds the merge in its busy state long enough for the checks below; an
    // immediate one could finish before they run.
    site.respond("POST", "/api/room/memory/import", FakeSite::ok().headDelay(400));

    QTest::mouseClick(button(QStringLiteral("合并本地与云端数据")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace().memoryChoiceProgress().isEmpty(); }, 2000));
    EXPECT_TRUE(panel->findChild<QProgressBar *>()->isVisibleTo(&window));
    // A single stored memory makes a single batch, hence 1 / 1.
    EXPECT_NE(labelShowing(QStringLiteral("正在合并第 1 / 1 批记忆…")), nullptr);
    const QList<QPushButton *> busyButtons = visibleButtons();
    // The button to choose again and the three options: they stay visible while busy and are only
    // disabled. Checking the count first keeps the loop from passing on an empty list.
    EXPECT_EQ(busyButtons.size(), 4);
    for (QPushButton *candidate : busyButtons)
        EXPECT_FALSE(candidate->isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace().memoryChoiceBusy(); }, 3000));
    EXPECT_FALSE(panel->findChild<QProgressBar *>()->isVisibleTo(&window));
    EXPECT_EQ(labelShowing(QStringLiteral("正在合并第 1 / 1 批记忆…")), nullptr);
    for (QPushButton *candidate : visibleButtons())
        EXPECT_TRUE(candidate->isEnabled());
}

TEST_F(MemorySourcePanelTest, ErrorLineInTheErrorColourWithReread)
{
    // The bad type makes the merge fail on the local data, so the site needs no failing answer
    // here.
    storeMemories(origin() + ":guest", Json::array({memory("g1", "bogus")}));
    initialize();
    signIn42();

    QTest::mouseClick(button(QStringLiteral("合并本地与云端数据")), Qt::LeftButton);
    const QString line = QStringLiteral("操作未完成：本地记忆类型无效，请先编辑。本地原件保留，重试不会重复导入已成功的批次。");
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelShowing(line) != nullptr; }, 2000));
    // Drawn in the theme's error colour.
    const QImage drawn = labelShowing(line)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb error = core::siteTheme(core::SitePalette::of(panel)).colorScheme.error.rgb();
    // Only exact matches count. Smoothed glyph edges blend with the background and fall out, so
    // the limit asks for just over 20 pixels, enough to show that the text itself has the colour.
    int errorPixels = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            errorPixels += drawn.pixel(x, y) == error ? 1 : 0;
    }
    EXPECT_GT(errorPixels, 20);
    QPushButton *reread = button(QStringLiteral("重新读取"));
    ASSERT_NE(reread, nullptr);

    QTest::mouseClick(reread, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelShowing(line) == nullptr; }, 2000));
    EXPECT_EQ(button(QStringLiteral("重新读取")), nullptr);
    EXPECT_TRUE(workspace().memoryChoiceRequired()) << "a forced check offers the choice";
}

TEST_F(MemorySourcePanelTest, FixedTextsFollowTheInterfaceLanguage)
{
    storeMemories(origin() + ":guest", Json::array({memory("g1")}));
    initialize();
    signIn42();
    // The status request is not made to fail in this test, so the cloud count is the number 0 and
    // not 待读取.
    const QString counts = QStringLiteral("登录前的访客记忆 1 条 · 当前账号的本地记忆 0 条 · 云端记忆 0");

    // The language changes while the panel is already on show, so the same panel has to replace
    // its texts; the test does not create it again.
    test_support::waitFor(locale.setLanguage(QStringLiteral("en")));
    QStringList english = shown();
    EXPECT_TRUE(english.contains(QStringLiteral("After signing in, how should this device's memories be used?")));
    EXPECT_TRUE(english.contains(QStringLiteral("Choose again")));
    EXPECT_TRUE(english.contains(QStringLiteral("Merge local and cloud data")));
    EXPECT_TRUE(english.contains(QStringLiteral("Keep using the account's existing memories; the local originals stay and are not imported.")));
    // The lines made of the account's state stay as they are.
    EXPECT_TRUE(english.contains(QStringLiteral("当前记忆来源：云端数据")));
    EXPECT_TRUE(english.contains(counts));

    test_support::waitFor(locale.setLanguage(QStringLiteral("ja")));
    const QStringList japanese = shown();
    EXPECT_TRUE(japanese.contains(QStringLiteral("ログイン後、この端末の記憶をどう使いますか？")));
    EXPECT_TRUE(japanese.contains(QStringLiteral("ローカルデータを使う")));
    EXPECT_TRUE(japanese.contains(
        QStringLiteral("この選択は現在のアカウントとこの端末にのみ適用されます。アプリのデータを消去するとローカルの記憶は失われます。後で「選び直す」から変更できます。")));
    EXPECT_TRUE(japanese.contains(counts));
}

} // namespace
