/*
 * Tests the diary and utility panels on their own, without the page that normally holds them,
 * against a started room controller. PanelRig supplies the controller, a host widget and scripted
 * file dialogs; tests seed the archive, workspace or draft store and then compare both the panel's
 * text and the stored data. Panel operations are tasks that may stop at a dialog, so whatever
 * answers the dialog has to be armed before the operation is awaited. Two tests change the room's
 * scope in the middle of an operation to see that its result is not credited to the wrong account.
 */
#include "core/app_context.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_workspace.h"
#include "room_screens/panels/room_diary_panel.h"
#include "room_screens/panels/room_utility_panel.h"
#include "room_send_fixture.h"
#include "scripted_file_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using room_send_test::Json;

// Answers every room confirmation that opens with the given button, after running beforeAnswer.
class ConfirmAnswerer : public QObject
{
public:
    // beforeAnswer runs while the dialog is still open, which lets a test change the room between
    // question and answer. Without it the button is simply clicked.
    explicit ConfirmAnswerer(bool confirm, std::function<void()> beforeAnswer = {})
        : m_confirm(confirm), m_before(std::move(beforeAnswer))
    {
        // The timer is a child of this object, so answering stops when the answerer leaves its
        // scope.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() != u"room-confirm" || !top->isVisible() || top->property("answered").toBool())
                    continue;
                // Marked before anything else happens, so a later tick that still finds the dialog
                // visible neither clicks nor counts it again.
                top->setProperty("answered", true);
                ++asked;
                if (m_before)
                    m_before();
                top->findChild<QPushButton *>(m_confirm ? QStringLiteral("room-confirm-ok") : QStringLiteral("room-confirm-cancel"))->click();
            }
        });
        timer->start(10);
    }
    int asked = 0;

private:
    bool m_confirm;
    std::function<void()> m_before;
};

// A started room with a shown host widget, but no room page. Diary panels become children of the
// host, while utility panels are built on the test's stack.
struct PanelRig : room_send_test::Room
{
    PanelRig()
    {
        start(directSettings());
        host = std::make_unique<QWidget>();
        platform::PlatformServices services;
        // The rig keeps a share of the dialogs, so a test can set the file to be chosen long after
        // the panel was built.
        services.fileDialogs = dialogs;
        auto *app = new core::AppContext(host.get());
        app->services = services;
        core::AppContext::install(host.get(), app);
        host->resize(600, 700);
        host->show();
    }
    room_engine::RoomArchive &archive() { return controller->workspace().archive(); }
    // Each call makes another panel, owned by the host. It gets the rig's clock, so a test decides
    // what day the panel sees.
    room_screens::RoomDiaryPanel *diary()
    {
        auto *panel = new room_screens::RoomDiaryPanel(*controller, &clock, host.get());
        panel->resize(600, 700);
        panel->show();
        return panel;
    }
    // A missing label gives an empty string, the same as a label without text.
    QString label(QWidget *panel, const char *name) const
    {
        auto *label = panel->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    // Waits for the append to land, so a test can check the panel right after it. The time is
    // fixed, which leaves the date to tell entries apart.
    void addEntry(const char *id, const char *date, const char *content)
    {
        test_support::waitFor(archive().append(
            Json{{"diaryId", id}, {"date", date}, {"time", "20:00"}, {"characterName", "绮沙罗"}, {"content", content}}));
    }

    // Initialised before the constructor body runs, which hands it to the host's services.
    std::shared_ptr<test_support::ScriptedFileDialogs> dialogs = std::make_shared<test_support::ScriptedFileDialogs>();
    // Declared last and so destroyed first: the host takes its panels down while the dialogs and
    // the controller still exist.
    std::unique_ptr<QWidget> host;
};

TEST(RoomDiaryPanel, EmptyArchiveAndDeletingTheShownEntry)
{
    PanelRig rig;
    room_screens::RoomDiaryPanel *panel = rig.diary();
    // Just the start is compared; what follows the last word is left open.
    EXPECT_TRUE(rig.label(panel, "room-diary-summary").startsWith(QStringLiteral("0 篇日记 · 好感度 0 · 存档 ")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->findChild<QWidget *>(QStringLiteral("room-diary-picker")));
    EXPECT_FALSE(rig.label(panel, "room-diary-empty").isEmpty());

    rig.addEntry("d1", "2025-03-01", "第一篇");
    rig.addEntry("d2", "2025-03-02", "第二篇");
    rig.addEntry("d3", "2025-03-03", "第三篇");
    // The panel was opened empty and moves on to the latest entry as entries arrive.
    EXPECT_EQ(panel->shownId(), QStringLiteral("d3"));
    panel->pick(QStringLiteral("d2"));
    EXPECT_EQ(rig.label(panel, "room-diary-content"), QStringLiteral("第二篇"));

    // Has to exist before deleteShown(), which waits for the confirmation.
    ConfirmAnswerer yes(true);
    test_support::waitFor(panel->deleteShown());
    EXPECT_EQ(yes.asked, 1);
    // With d2 gone, d1 and d3 remain and the later one is shown.
    EXPECT_EQ(panel->shownId(), QStringLiteral("d3"));
    EXPECT_EQ(rig.archive().entries().size(), 2u);
}

TEST(RoomDiaryPanel, TagsSplitAtEitherCommaAndBlankNameIsRefused)
{
    // Cutting at both kinds of comma gives " 温柔 ", "", "安静", " ", " 猫" and "". Trimming and
    // dropping the blanks leaves three tags.
    EXPECT_EQ(room_screens::RoomDiaryPanel::splitTags(QStringLiteral(" 温柔 ,，安静， , 猫,")),
              (QStringList{QStringLiteral("温柔"), QStringLiteral("安静"), QStringLiteral("猫")}));
    EXPECT_TRUE(room_screens::RoomDiaryPanel::splitTags(QStringLiteral(" ， , ")).isEmpty());

    PanelRig rig;
    room_screens::RoomDiaryPanel *panel = rig.diary();
    const Json before = rig.archive().personaData();
    // Armed first because editPersona() waits for its dialog. It fires once, so the dialog has to
    // be open within 50 ms.
    QTimer::singleShot(50, [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == u"room-persona-dialog") {
                // Three spaces are not empty text, so the refusal depends on the name being
                // trimmed.
                top->findChild<QLineEdit *>(QStringLiteral("room-persona-name"))->setText(QStringLiteral("   "));
                static_cast<QDialog *>(top)->accept();
            }
    });
    test_support::waitFor(panel->editPersona());
    EXPECT_EQ(panel->message(), QStringLiteral("角色名不能为空"));
    EXPECT_EQ(rig.archive().personaData(), before);
}

TEST(RoomDiaryPanel, CancelledDialogsAndTheExportName)
{
    PanelRig rig;
    room_screens::RoomDiaryPanel *panel = rig.diary();
    // No file has been set on the scripted dialogs, so both choices count as cancelled: the import
    // stays silent, while the export says so.
    test_support::waitFor(panel->importArchive());
    EXPECT_TRUE(panel->message().isEmpty());
    test_support::waitFor(panel->exportArchive());
    EXPECT_EQ(panel->message(), QStringLiteral("已取消导出"));

    // The clock counts in microseconds, hence the factor 1000 on the milliseconds.
    rig.clock.setMicroseconds(QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch() * 1000);
    // Month and day are written without leading zeros: 2026, 3 and 5 give 202635, while 2026, 11
    // and 23 give 20261123.
    EXPECT_EQ(panel->exportName(), QStringLiteral("orvessa-diary-202635.json"));
    rig.clock.setMicroseconds(QDateTime(QDate(2026, 11, 23), QTime(12, 0)).toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(panel->exportName(), QStringLiteral("orvessa-diary-20261123.json"));
}

TEST(RoomDiaryPanel, ImportFailuresKeepTheArchive)
{
    PanelRig rig;
    rig.addEntry("d1", "2025-03-01", "留着");
    room_screens::RoomDiaryPanel *panel = rig.diary();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not json");
    file.close();
    rig.dialogs->answer = path;
    {
        // The inner scope removes this answerer before the next one is made; otherwise it could
        // confirm the second import before the scope is switched.
        ConfirmAnswerer yes(true);
        test_support::waitFor(panel->importArchive());
    }
    EXPECT_FALSE(panel->message().isEmpty());
    // The wording of the failure is left open; it just must not be the success message.
    EXPECT_NE(panel->message(), QStringLiteral("已导入存档"));
    EXPECT_EQ(rig.archive().entries().size(), 1u);

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // This time the file is readable JSON, so the refusal below comes from the switch and not from
    // parsing.
    file.write(R"({"slotId":"x","data":{"diary":[]}})");
    file.close();
    core::RoomSettings demo = rig.controller->settings();
    demo.demo = true;
    // Moves the room to the demo scope while the confirmation is open and then confirms. The
    // import began under the old scope, so it must refuse and not write into the new one.
    ConfirmAnswerer switching(true, [&] { test_support::waitFor(rig.controller->configure(demo)); });
    test_support::waitFor(panel->importArchive());
    EXPECT_EQ(switching.asked, 1);
    EXPECT_EQ(panel->message(), QStringLiteral("账号已切换，请重新导入"));
}

TEST(RoomUtilityPanel, WorkspaceNoteWinsAndEditsAreUnsaved)
{
    PanelRig rig;
    // The draft is stored under the scope plus this suffix; the test uses the same key to plant an
    // old draft and to read the saved one.
    const QString key = rig.scope() + QStringLiteral(".room-note");
    test_support::waitFor(rig.storage.saveDraft(key, QStringLiteral("older draft")));
    test_support::waitFor(rig.controller->workspace().saveNote(QStringLiteral("workspace note")));
    room_screens::RoomUtilityPanel panel(QStringLiteral("便签"), *rig.controller, {});
    auto *field = panel.findChild<QPlainTextEdit *>(QStringLiteral("room-note-field"));
    auto *save = panel.findChild<QPushButton *>(QStringLiteral("room-note-save"));
    // Loading is asynchronous, so the field is not to be trusted before this finishes.
    test_support::waitFor(panel.noteLoaded());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("workspace note"));
    EXPECT_TRUE(field->isEnabled());

    field->setPlainText(QStringLiteral("new words"));
    EXPECT_EQ(panel.status(), QStringLiteral("尚未保存"));
    EXPECT_TRUE(save->isEnabled());
    test_support::waitFor(panel.saveNote());
    EXPECT_EQ(panel.status(), QStringLiteral("已保存在此设备"));
    // Saving writes both places, the draft store and the workspace, so the two no longer disagree.
    EXPECT_EQ(rig.draft(key), QStringLiteral("new words"));
    EXPECT_EQ(rig.controller->workspace().note(), QStringLiteral("new words"));
}

TEST(RoomUtilityPanel, ProfileFieldsAreCappedAndSaved)
{
    PanelRig rig;
    room_screens::RoomUtilityPanel panel(QStringLiteral("资料"), *rig.controller, {});
    auto *nickname = panel.findChild<QLineEdit *>(QStringLiteral("room-profile-nickname"));
    auto *signature = panel.findChild<QPlainTextEdit *>(QStringLiteral("room-profile-signature"));
    // Both inputs are one over the limit: 61 characters are cut to 60, and 301 to 300.
    nickname->setText(QString(61, QLatin1Char('n')));
    signature->setPlainText(QString(301, QLatin1Char('s')));
    EXPECT_EQ(nickname->text().size(), 60);
    EXPECT_EQ(signature->toPlainText().size(), 300);
    // The field may keep its spaces; the stored nickname is the trimmed one.
    nickname->setText(QStringLiteral("  小夏 "));
    test_support::waitFor(panel.saveProfile());
    EXPECT_EQ(panel.status(), QStringLiteral("资料已保存"));
    EXPECT_EQ(core::jsonText(rig.controller->workspace().profile(), "nickname"), QStringLiteral("小夏"));
}

// A slow write keeps the form disabled until it lands; a profile whose save lands after the room
// moved to another scope does not claim "资料已保存" (the page builds a fresh panel for that scope).
TEST(RoomUtilityPanel, SavingDisablesTheFormAndAScopeChangeWithholdsTheSavedNote)
{
    PanelRig rig;
    const QString oldScope = rig.scope();
    // Holds back writes for the old scope's workspace by the end of their key, so the new scope's
    // writes have a different key and are not held.
    rig.preferences.heldSuffix = oldScope + QStringLiteral(".room-workspace");

    room_screens::RoomUtilityPanel note(QStringLiteral("便签"), *rig.controller, {});
    auto *field = note.findChild<QPlainTextEdit *>(QStringLiteral("room-note-field"));
    auto *saveNote = note.findChild<QPushButton *>(QStringLiteral("room-note-save"));
    test_support::waitFor(note.noteLoaded());
    ASSERT_TRUE(field->isEnabled() && saveNote->isEnabled());
    // Set after the note has loaded, so that loading is not held up and the save is the first to
    // meet the gate.
    rig.preferences.held = std::make_shared<core::Gate>();
    // The save runs up to the held write and returns, so the disabled form can be checked without
    // running events.
    QCoro::Task<void> noteSave = note.saveNote();
    EXPECT_TRUE(note.isSaving());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(saveNote->isEnabled());
    rig.preferences.held->open();
    test_support::waitFor(std::move(noteSave));
    EXPECT_TRUE(field->isEnabled() && saveNote->isEnabled());
    EXPECT_EQ(note.status(), QStringLiteral("已保存在此设备"));

    room_screens::RoomUtilityPanel profile(QStringLiteral("资料"), *rig.controller, {});
    auto *saveProfile = profile.findChild<QPushButton *>(QStringLiteral("room-profile-save"));
    ASSERT_TRUE(saveProfile);
    // The earlier gate is already open and would hold nothing, so the profile save needs a new
    // one.
    rig.preferences.held = std::make_shared<core::Gate>();
    QCoro::Task<void> profileSave = profile.saveProfile();
    EXPECT_FALSE(saveProfile->isEnabled());
    core::RoomSettings demo = rig.controller->settings();
    demo.demo = true;
    // Started but not awaited yet: the scope has to change while the profile save is still held.
    QCoro::Task<void> switchScope = rig.controller->configure(demo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.scope() != oldScope; }, 3000));
    rig.preferences.held->open();
    test_support::waitFor(std::move(profileSave));
    test_support::waitFor(std::move(switchScope));
    // The form comes back even though the saved message is withheld, so a late save does not leave
    // it locked.
    EXPECT_TRUE(saveProfile->isEnabled());
    EXPECT_TRUE(profile.status().isEmpty()) << profile.status().toStdString();
}

} // namespace
