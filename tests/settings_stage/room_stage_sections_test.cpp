/*
 * Works the model and debug sections of the room settings page with a real room controller and an
 * animation owned by the test. open() starts the room, hands the animation to the controller and
 * shows the page; the tests then operate widgets found by object name. The model tests follow
 * values between the widgets and the form, with their number types. The debug tests follow plans
 * from the buttons and the JSON editor into the animation's queue, and check that the text view
 * tracks the animation the controller runs.
 */
#include "live2d_stage/animation/room_animation.h"
#include "room_send_fixture.h"
#include "settings/form/room_settings_form.h"
#include "settings/page/room_settings_page.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

using core::Json;
using settings::RoomSettingsPage;

namespace {

class StageSectionsTest : public ::testing::Test
{
protected:
    RoomSettingsPage &open(const QString &section, Json options = Json::object())
    {
        room.start(room.directSettings(QStringLiteral("openai"), std::move(options)));
        // Set before the page is built, so the debug section finds this animation from its first
        // display.
        room.controller->setAnimation(&animation);
        page = std::make_unique<RoomSettingsPage>(*room.controller, RoomSettingsPage::Arguments{.section = section});
        page->resize(1280, 900);
        page->show();
        return *page;
    }

    template<typename T>
    T *find(const char *name)
    {
        T *found = page->findChild<T *>(QString::fromLatin1(name));
        // An ASSERT cannot be used in a function that returns a value; the streamed name tells
        // which widget is missing.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void click(const char *name)
    {
        find<QPushButton>(name)->click();
        QTest::qWait(10);
    }

    // Returns a copy, so a list taken earlier stays as it was when later clicks change the queue.
    QList<Json> queued() const { return {animation.queue().begin(), animation.queue().end()}; }

    room_send_test::Room room;
    live2d_stage::RoomAnimation animation;
    // Declared last and so destroyed first, while the room and the animation that the page works
    // on still exist.
    std::unique_ptr<RoomSettingsPage> page;
};

TEST_F(StageSectionsTest, SlidersShowTheStoredValueAndStoreReals)
{
    // 300 lies beyond the slider's range: the handle stops at its maximum, but the label still
    // shows 300 and the form stays unchanged. Opening the page must not cut down a stored value.
    RoomSettingsPage &settings = open(QStringLiteral("model"), Json{{"modelScale", 300}});
    auto *scale = find<QSlider>("setting-modelScale");
    auto *label = find<QLabel>("setting-modelScale-label");
    EXPECT_EQ(scale->value(), scale->maximum());
    EXPECT_EQ(label->text(), QStringLiteral("角色大小（%）  300"));
    EXPECT_FALSE(settings.form().dirty());

    // The slider counts tenths, so 874 is stored as the real 87.4, while the label shows the whole
    // number 87. Negative positions work the same way: -1234 becomes -123.4.
    scale->setValue(874);
    const Json stored = settings.form().option("modelScale");
    EXPECT_TRUE(stored.is_number_float());
    EXPECT_DOUBLE_EQ(stored.get<double>(), 87.4);
    EXPECT_EQ(label->text(), QStringLiteral("角色大小（%）  87"));
    find<QSlider>("setting-modelX")->setValue(-1234);
    EXPECT_DOUBLE_EQ(settings.form().option("modelX").get<double>(), -123.4);

    click("settings-stage-reset");
    // The JSON library treats 100 and 100.0 as equal, so the comparisons below would not notice a
    // real. The type is therefore checked separately.
    for (const char *key : {"modelScale", "modelX", "modelY"})
        EXPECT_TRUE(settings.form().option(key).is_number_integer()) << key;
    EXPECT_EQ(settings.form().option("modelScale"), Json(100));
    EXPECT_EQ(settings.form().option("modelY"), Json(0));

    click("settings-panels-reset");
    // The reset leaves an empty object, not a missing or null option, and the message says that it
    // takes effect only after saving.
    EXPECT_EQ(settings.form().option("panelLayout"), Json::object());
    EXPECT_EQ(settings.form().message(), QStringLiteral("浮窗位置已重置，保存后生效"));
}

TEST_F(StageSectionsTest, ChoicesStoreTheirValueAndFrameRatesAsIntegers)
{
    RoomSettingsPage &settings = open(QStringLiteral("model"), Json{{"live2dRenderQuality", "ultra"}});
    auto *quality = find<QComboBox>("setting-live2dRenderQuality");
    // An unknown stored value shows the first choice and is not written.
    EXPECT_EQ(quality->currentData().toString(), QStringLiteral("auto"));
    EXPECT_FALSE(settings.form().dirty());

    auto *rate = find<QComboBox>("setting-live2dFrameRate");
    rate->setCurrentIndex(2);
    // QComboBox sends activated for a user's choice but not for setCurrentIndex(), so the test
    // emits it itself.
    Q_EMIT rate->activated(2);
    EXPECT_EQ(settings.form().option("live2dFrameRate"), Json(60));
    EXPECT_TRUE(settings.form().option("live2dFrameRate").is_number_integer());
    EXPECT_TRUE(settings.form().sectionDirty(QStringLiteral("model")));
    // Changes are tracked by section: an edit under "model" must not mark "llm" as changed.
    EXPECT_FALSE(settings.form().sectionDirty(QStringLiteral("llm")));
}

TEST_F(StageSectionsTest, QueueButtonsAndTheTestCombinationReachTheAnimation)
{
    open(QStringLiteral("debug"));
    click("settings-debug-queue-greeting");
    QList<Json> plans = queued();
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(core::jsonText(plans[0], "expression"), QStringLiteral("smile"));
    EXPECT_EQ(core::jsonText(plans[0], "motion"), QStringLiteral("nod"));
    EXPECT_EQ(core::jsonText(plans[1], "expression"), QStringLiteral("neutral"));
    EXPECT_EQ(core::jsonText(plans[1], "motion"), QStringLiteral("sway"));
    EXPECT_EQ(core::jsonMember(plans[1], "durationMs").get<double>(), 2000);

    click("settings-debug-clear");
    EXPECT_TRUE(queued().isEmpty());

    // The first motion entry is "no motion".
    EXPECT_EQ(find<QComboBox>("settings-debug-motion")->currentData().toString(), QString());
    // Pressed with both choices untouched: the plan carries an empty motion, the expression
    // "smile" and a duration of 5000 ms.
    click("settings-debug-test");
    plans = queued();
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(core::jsonText(plans[0], "motion"), QString());
    EXPECT_EQ(core::jsonText(plans[0], "expression"), QStringLiteral("smile"));
    EXPECT_EQ(core::jsonMember(plans[0], "durationMs").get<double>(), 5000);
}

TEST_F(StageSectionsTest, CustomJsonQueuesItsPlanAndBadJsonShowsTheReadersMessage)
{
    RoomSettingsPage &settings = open(QStringLiteral("debug"));
    // Runs the text the editor starts with, which therefore has to be a valid plan.
    click("settings-debug-run-json");
    QList<Json> plans = queued();
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(core::jsonText(plans[0], "expression"), QStringLiteral("smile"));
    EXPECT_EQ(core::jsonText(plans[0], "motion"), QStringLiteral("nod"));
    EXPECT_EQ(core::jsonMember(plans[0], "durationMs").get<double>(), 3000);

    // The text breaks off after the colon, so the JSON parser fails and its own message is passed
    // on. Only a fragment is matched, because the rest of the wording belongs to the library.
    find<QPlainTextEdit>("settings-debug-json")->setPlainText(QStringLiteral("{\"expression\":"));
    click("settings-debug-run-json");
    EXPECT_TRUE(settings.form().message().contains(QStringLiteral("parse error"))) << settings.form().message().toStdString();
    // This parses but is an array, so it gets past the parser and is refused by the section's own
    // check for an object.
    find<QPlainTextEdit>("settings-debug-json")->setPlainText(QStringLiteral("[1]"));
    click("settings-debug-run-json");
    EXPECT_EQ(settings.form().message(), QStringLiteral("Live2D 指令必须是 JSON 对象"));
    // Still the one plan from the first run: neither rejected text added anything.
    EXPECT_EQ(queued().size(), 1);
}

TEST_F(StageSectionsTest, TheViewShowsTheEngineAndCopiesTwoSpaceJson)
{
    RoomSettingsPage &settings = open(QStringLiteral("debug"));
    auto *view = find<QLabel>("settings-debug-view");
    EXPECT_TRUE(view->text().contains(QStringLiteral("\"engine\": \"legacy\""))) << view->text().toStdString();
    click("settings-debug-queue-shy");
    // The click changed the queue, so equal texts here mean that the view was refreshed without
    // being asked.
    EXPECT_EQ(view->text(), core::fromUtf8(animation.debug().dump(2)));
    click("settings-debug-copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), core::fromUtf8(animation.debug().dump(2)));
    EXPECT_EQ(settings.form().message(), QStringLiteral("已复制调试状态"));
}

// The view follows whichever animation the room runs, also one set or dropped while it shows.
TEST_F(StageSectionsTest, TheViewFollowsTheAnimationTheRoomRunsNow)
{
    open(QStringLiteral("debug"));
    auto *view = find<QLabel>("settings-debug-view");
    click("settings-debug-queue-shy");
    const QString staged = core::fromUtf8(animation.debug().dump(2));
    ASSERT_EQ(view->text(), staged);

    // With no animation set, the controller still returns one from animation(). Its state must
    // differ from the staged one, or the comparison after it would prove nothing.
    room.controller->setAnimation(nullptr);
    const QString idle = core::fromUtf8(room.controller->animation().debug().dump(2));
    ASSERT_NE(idle, staged);
    EXPECT_EQ(view->text(), idle);

    room.controller->setAnimation(&animation);
    // The test's animation kept its queued plan while it was detached, so the same text as before
    // comes back.
    EXPECT_EQ(view->text(), staged);
    click("settings-debug-clear");
    EXPECT_EQ(view->text(), core::fromUtf8(animation.debug().dump(2)));
    // Guards the line above: clearing must really change the text, otherwise a view that had
    // stopped updating would pass too.
    EXPECT_NE(view->text(), staged);
}

} // namespace
