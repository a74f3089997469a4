/*
 * Builds setting rows with SettingsControls and checks that they and the RoomSettingsForm follow
 * each other. A user's edit goes from widget to form and is announced by fieldEdited; restoring
 * the form sends the stored values back to the widgets without that signal. Secret fields share
 * one shown or hidden state, and buttons run their action through a runner that the owner
 * installs. Enabled conditions and the busy state are applied with refresh(), which the tests call
 * after changing either.
 */
#include "room_send_fixture.h"
#include "settings/controls/settings_controls.h"
#include "settings/form/room_settings_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using settings::RoomSettingsForm;
using settings::SecretField;
using settings::SettingsControls;

namespace {

class SettingsControlsTest : public ::testing::Test
{
protected:
    // The form is filled before any row is built, since rows take their first value from it. The
    // runner must call the action it is handed: without that, a press would raise runs and do
    // nothing else.
    SettingsControlsTest()
    {
        form.restore();
        controls.setRunner([this](SettingsControls::Action action) -> QCoro::Task<void> {
            ++runs;
            co_await action();
        });
    }

    // Puts the row under page, which then owns and deletes it, and finds the control by its object
    // name, "setting-" plus the key. EXPECT_NE does not end the test, so a missing control comes
    // back as null and callers assert before using it.
    template <typename T>
    T *child(QWidget *row, const QString &name)
    {
        row->setParent(&page);
        auto *found = row->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Declaration order matters: the form needs the started controller, and controls needs both
    // form and page. Destruction runs backwards, so controls goes before the form and page it
    // refers to.
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    RoomSettingsForm form{controller};
    QWidget page;
    SettingsControls controls{form, &page};
    int runs = 0;
};

TEST_F(SettingsControlsTest, SecretFieldsHideBehindBulletsAndOneEyeFlipsThemAll)
{
    // Set before the rows exist, so the fields have to pick up the form's current text when they
    // are built.
    form.setText(QStringLiteral("apiKey"), QStringLiteral("sk-abc"));
    form.setText(QStringLiteral("ttsKey"), QStringLiteral("tts-1"));
    // A secret field stays one line even when more are asked for.
    auto *api = child<SecretField>(controls.field(QStringLiteral("apiKey"), QStringLiteral("API 密钥"), {.lines = 3, .secret = true}),
                                   QStringLiteral("setting-apiKey"));
    auto *tts = child<SecretField>(controls.field(QStringLiteral("ttsKey"), QStringLiteral("语音密钥"), {.secret = true}),
                                   QStringLiteral("setting-ttsKey"));
    ASSERT_TRUE(api && tts);
    EXPECT_EQ(api->text(), QStringLiteral("sk-abc"));
    // One bullet for each character, six for "sk-abc" and five for "tts-1". Only the display is
    // masked; text() still returns the key.
    EXPECT_EQ(api->displayText(), QString(6, QChar(0x2022)));
    EXPECT_EQ(tts->displayText(), QString(5, QChar(0x2022)));
    // The hint asks input methods not to remember what is typed. It has to go along with the
    // masking, so it is gone once the secrets are shown.
    EXPECT_TRUE(api->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(api->eyeAction()->toolTip(), QStringLiteral("显示密钥"));

    // The eye flips the state held in controls.secrets(), not just its own field, which is why tts
    // changes too.
    api->eyeAction()->trigger();
    EXPECT_TRUE(controls.secrets().shown());
    EXPECT_EQ(api->displayText(), QStringLiteral("sk-abc"));
    EXPECT_EQ(tts->displayText(), QStringLiteral("tts-1"));
    EXPECT_EQ(tts->eyeAction()->toolTip(), QStringLiteral("隐藏密钥"));
    EXPECT_FALSE(tts->inputMethodHints() & Qt::ImhSensitiveData);

    // A field built while secrets show starts shown; the other eye hides them all again.
    auto *mcp = child<SecretField>(controls.field(QStringLiteral("mcpKey"), QStringLiteral("密钥"), {.secret = true}),
                                   QStringLiteral("setting-mcpKey"));
    EXPECT_EQ(mcp->echoMode(), QLineEdit::Normal);
    tts->eyeAction()->trigger();
    for (SecretField *field : {api, tts, mcp})
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsControlsTest, FieldsWriteTheFormAndFollowItBack)
{
    // The signal's first argument is the key of the edited setting.
    QSignalSpy edited(&controls, &SettingsControls::fieldEdited);
    QWidget *modelRow = controls.field(QStringLiteral("model"), QStringLiteral("模型"));
    auto *model = child<QLineEdit>(modelRow, QStringLiteral("setting-model"));
    auto *prompt = child<QPlainTextEdit>(controls.field(QStringLiteral("systemPrompt"), QStringLiteral("补充指令"), {.lines = 4}),
                                         QStringLiteral("setting-systemPrompt"));
    ASSERT_TRUE(model && prompt);
    EXPECT_EQ(model->text(), QStringLiteral("test-model"));
    EXPECT_EQ(controls.anchor(QStringLiteral("model")), modelRow);

    // Key presses replace the selected text as a user would. QLineEdit emits textEdited for typing
    // but not for setText(), so setting the text from code would not test the same path.
    model->selectAll();
    QTest::keyClicks(model, QStringLiteral("other-model"));
    EXPECT_EQ(form.text(QStringLiteral("model")), QStringLiteral("other-model"));
    EXPECT_TRUE(form.dirty());
    // Typing may emit once per character, so the test asks for at least one signal and looks at
    // the last.
    ASSERT_GE(edited.size(), 1);
    EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("model"));
    // QPlainTextEdit has no separate signal for typing: textChanged also fires for text set from
    // code. That lets this call stand in for the user, but it also means the restore below must be
    // kept from counting as an edit.
    prompt->setPlainText(QStringLiteral("line one\nline two"));
    EXPECT_EQ(form.text(QStringLiteral("systemPrompt")), QStringLiteral("line one\nline two"));

    // Reverting the form shows the stored texts again, without counting as the user's edit.
    const auto before = edited.size();
    form.restore();
    EXPECT_EQ(model->text(), QStringLiteral("test-model"));
    EXPECT_EQ(prompt->toPlainText(), form.text(QStringLiteral("systemPrompt")));
    EXPECT_EQ(edited.size(), before);
    EXPECT_FALSE(form.dirty());

    // A second field for the same key leaves the anchor on the first while that one lives.
    controls.field(QStringLiteral("model"), QStringLiteral("模型"))->setParent(&page);
    // Both rows are alive here, so a lookup that took the newest one would fail.
    EXPECT_EQ(controls.anchor(QStringLiteral("model")), modelRow);
}

TEST_F(SettingsControlsTest, ChoicesAndSwitchesStoreTheirOptions)
{
    // "x" is not a number, which lets the numeric conversion be tried on a value it cannot
    // convert.
    const QList<QPair<QString, QString>> rates = {{QStringLiteral("0"), QStringLiteral("自动")},
                                                  {QStringLiteral("30"), QStringLiteral("30 fps")},
                                                  {QStringLiteral("x"), QStringLiteral("none")}};
    form.setOption("live2dFrameRate", 45);
    // Makes 45 part of the unchanged form. Without it the form would already be dirty and could
    // not show whether building the combo box wrote anything.
    form.rebase();
    auto *rate = child<QComboBox>(controls.selectOption(QStringLiteral("live2dFrameRate"), QStringLiteral("帧率"), rates,
                                                        {.fallback = QStringLiteral("0"), .numeric = true}),
                                  QStringLiteral("setting-live2dFrameRate"));
    // A stored value outside the choices shows the first without writing it.
    EXPECT_EQ(rate->currentIndex(), 0);
    EXPECT_FALSE(form.dirty());
    struct Case
    {
        int index;
        Json stored;
    };
    // With numeric set, "30" is stored as the number 30, "x" as null and "0" as the number 0, not
    // as strings.
    for (const Case &pick : {Case{1, Json(30)}, Case{2, Json(nullptr)}, Case{0, Json(0)}}) {
        rate->setCurrentIndex(pick.index);
        // Qt emits activated for a user's choice but not for setCurrentIndex(), so the test sends
        // it by hand.
        emit rate->activated(pick.index);
        EXPECT_EQ(form.option("live2dFrameRate"), pick.stored) << pick.index;
    }

    auto *renderer = child<QComboBox>(
        controls.selectOption(QStringLiteral("live2dRenderer"), QStringLiteral("渲染"),
                              {{QStringLiteral("auto"), QStringLiteral("自动")}, {QStringLiteral("canvas"), QStringLiteral("画布")}}),
        QStringLiteral("setting-live2dRenderer"));
    // Without numeric the choice's value is stored as the string it is.
    emit renderer->activated(1);
    EXPECT_EQ(form.option("live2dRenderer"), Json("canvas"));

    // The form holds no memoryEnabled here, so the box shows the fallback. The click stores false,
    // and restoring removes the option again, which brings the fallback back.
    auto *memory = child<QCheckBox>(controls.toggle(QStringLiteral("memoryEnabled"), QStringLiteral("启用长期记忆"), {.fallback = true}),
                                    QStringLiteral("setting-memoryEnabled"));
    EXPECT_TRUE(memory->isChecked());
    memory->click();
    EXPECT_EQ(form.option("memoryEnabled"), Json(false));
    form.restore();
    EXPECT_TRUE(memory->isChecked());
}

TEST_F(SettingsControlsTest, BusyDisablesEveryControlAndButtonsRunThroughTheRunner)
{
    bool allowed = false;
    int pressed = 0;
    QPushButton *test = controls.button(QStringLiteral("测试连接"), [&pressed]() -> QCoro::Task<void> {
        ++pressed;
        co_return;
    }, {.enabled = [&allowed] { return allowed; }, .primary = true});
    test->setParent(&page);
    auto *field = child<QLineEdit>(controls.field(QStringLiteral("apiKey"), QStringLiteral("密钥"), {.secret = true}),
                                   QStringLiteral("setting-apiKey"));
    auto *toggle = child<QCheckBox>(controls.toggle(QStringLiteral("memoryEnabled"), QStringLiteral("记忆")),
                                    QStringLiteral("setting-memoryEnabled"));
    EXPECT_FALSE(test->isEnabled());
    // The button cannot notice that the captured variable changed; its condition is asked again on
    // refresh().
    allowed = true;
    controls.refresh();
    ASSERT_TRUE(test->isEnabled());
    test->click();
    // Both counters at 1 show that the press went through the runner and ran the action once.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pressed, 1);

    // The button's own condition is still true here, so busy has to override it. When busy ends,
    // that same condition enables it again.
    controls.setBusy(true);
    controls.refresh();
    for (QWidget *control : std::initializer_list<QWidget *>{test, field, toggle})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    controls.setBusy(false);
    controls.refresh();
    for (QWidget *control : std::initializer_list<QWidget *>{test, field, toggle})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

} // namespace
