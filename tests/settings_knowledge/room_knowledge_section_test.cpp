/*
 * Drives the knowledge section of the settings page through its widgets and checks what reaches
 * storage. A test starts from three stored entries, clicks a button, answers the dialog it opens,
 * waits for the page to settle and reads the list back. List actions such as adding, editing or
 * deleting an entry are stored at once and leave the form clean, while the section's own switch
 * keeps the form dirty until the save button is pressed. The last test signs in and checks that a
 * guest's unsaved text stays under the guest's scope.
 */
#include "room_engine/room_workspace.h"
#include "settings/memory/room_record_editor.h"
#include "settings_section_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using core::Json;
using settings_tests::SettingsSectionTest;
using settings_tests::answerConfirm;
using settings_tests::openDialog;

Json row(const char *id, const char *title)
{
    // The content is derived from the title, so "甲" gives "甲的内容". Tags are one plain string here,
    // not an array as in memory records.
    return Json{{"id", id}, {"title", title}, {"content", std::string(title) + "的内容"}, {"tags", "标签"}, {"enabled", true}};
}

// Keeps the order of the rows, so comparing two results checks the sequence as well as the set of
// ids.
QStringList idsOf(const Json &rows)
{
    QStringList ids;
    for (const Json &item : rows)
        ids.append(core::jsonScalarText(item["id"]));
    return ids;
}

class KnowledgeSectionTest : public SettingsSectionTest
{
protected:
    // Three entries of the user's own, stored under the current built-in version.
    void startWithThree()
    {
        start(Json{{"knowledge", Json::array({row("a", "甲"), row("b", "乙"), row("c", "丙")})},
                   {"knowledgeBuiltinVersion", core::toUtf8(room_context::RoomReference::text("knowledgeVersion"))}});
        open(QStringLiteral("knowledge"));
    }
    Json formRows() const { return core::jsonRows(page->form().option("knowledge")); }
    // The list is in the stored settings and in the room's own copy of them.
    Json storedRows()
    {
        // Read from storage first, then compared as dumped text with the controller's options. The
        // check is an EXPECT because gtest's ASSERT macros need a function returning void.
        const Json stored = storedOptions()["knowledge"];
        EXPECT_EQ(core::jsonDump(controller.settings().options()["knowledge"]), core::jsonDump(stored));
        return stored;
    }
    void edit(const QString &title, const QString &content)
    {
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        auto *editor = openDialog<settings::RoomRecordEditor>("room-record-editor");
        ASSERT_NE(editor, nullptr);
        editor->findChild<QLineEdit *>(QStringLiteral("record-title"))->setText(title);
        editor->findChild<QPlainTextEdit *>(QStringLiteral("record-content"))->setPlainText(content);
        editor->findChild<QPushButton *>(QStringLiteral("record-save"))->click();
        settlePage();
    }
    QList<QPushButton *> rowButtons(const char *name) const
    {
        QList<QPushButton *> shown;
        // findChildren also returns hidden widgets, so the visibility check keeps the count to the
        // buttons on show.
        for (QPushButton *button : page->findChildren<QPushButton *>(QString::fromLatin1(name))) {
            if (button->isVisible())
                shown.append(button);
        }
        return shown;
    }
};

TEST_F(KnowledgeSectionTest, ANewEntryIsStoredAtOnceWithoutMarkingThePage)
{
    startWithThree();
    QSignalSpy workspaceNotified(&controller.workspace(), &room_engine::RoomWorkspace::changed);
    QSignalSpy roomNotified(&controller, &room_engine::RoomController::changed);
    find(QStringLiteral("knowledge-add"))->click();
    // The blanks around the title are there to be trimmed: the stored title below is "新条目" without
    // them.
    edit(QStringLiteral(" 新条目 "), QStringLiteral("新的内容"));
    const Json rows = storedRows();
    ASSERT_EQ(rows.size(), 4u);
    // The new entry is appended behind a, b and c, so it sits at index 3 and carries a generated
    // id with the "app-" prefix.
    EXPECT_TRUE(core::jsonText(rows[3], "id").startsWith(QStringLiteral("app-")));
    EXPECT_EQ(rows[3]["title"], "新条目");
    EXPECT_EQ(rows[3]["enabled"], true);
    EXPECT_EQ(storedOptions()["knowledgeBuiltinVersion"], core::toUtf8(room_context::RoomReference::text("knowledgeVersion")));
    // The form has to take over the stored list as well, or the page would count the addition as
    // an unsaved change.
    EXPECT_EQ(core::jsonDump(formRows()), core::jsonDump(rows));
    EXPECT_FALSE(page->form().dirty());
    EXPECT_GE(workspaceNotified.count(), 1);
    // Taken directly, not through a reconfiguration of the room.
    EXPECT_FALSE(controller.isBusy());
    EXPECT_EQ(rowButtons("knowledge-edit").size(), 4);

    // A cancelled editor changes nothing.
    find(QStringLiteral("knowledge-add"))->click();
    auto *editor = openDialog<settings::RoomRecordEditor>("room-record-editor");
    ASSERT_NE(editor, nullptr);
    editor->findChild<QPushButton *>(QStringLiteral("record-cancel"))->click();
    settlePage();
    EXPECT_EQ(storedRows().size(), 4u);
}

TEST_F(KnowledgeSectionTest, AnEditedEntryMovesToTheEnd)
{
    startWithThree();
    rowButtons("knowledge-edit").first()->click();
    edit(QStringLiteral("甲改"), QStringLiteral("改过的内容"));
    // The edited entry "a" leaves the front and is appended, so a, b, c becomes b, c, a.
    EXPECT_EQ(idsOf(storedRows()), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(storedRows()[2]["title"], "甲改");
    // The row keeps the keys the editor does not show.
    EXPECT_TRUE(storedRows()[2].contains("edition"));
}

TEST_F(KnowledgeSectionTest, EntrySwitchesStoreAtOnceTheSectionSwitchWaitsForSave)
{
    startWithThree();
    QList<QCheckBox *> switches = page->findChildren<QCheckBox *>(QStringLiteral("knowledge-enabled"));
    // Must hold before the list is indexed below.
    ASSERT_EQ(switches.size(), 3);
    // Index 1 is entry "b". setChecked() emits toggled() but not clicked(), and that is enough to
    // get the change stored.
    switches[1]->setChecked(false);
    settlePage();
    EXPECT_EQ(storedRows()[1]["enabled"], false);
    EXPECT_FALSE(page->form().dirty());

    find<QCheckBox>(QStringLiteral("setting-knowledgeEnabled"))->setChecked(false);
    EXPECT_TRUE(page->form().sectionDirty(QStringLiteral("knowledge")));
    // startWithThree() stores no such key, so its absence shows that the switch has not been
    // written yet.
    EXPECT_FALSE(storedOptions().contains("knowledgeEnabled"));
    // A list action meanwhile leaves the switch waiting.
    rowButtons("knowledge-delete").first()->click();
    answerConfirm(true);
    settlePage();
    EXPECT_EQ(idsOf(storedRows()), (QStringList{"b", "c"}));
    EXPECT_FALSE(storedOptions().contains("knowledgeEnabled"));
    // Deleting "a" stored the list without saving or dropping the waiting section switch.
    EXPECT_TRUE(page->form().dirty());
    save();
    EXPECT_EQ(storedOptions()["knowledgeEnabled"], false);
}

TEST_F(KnowledgeSectionTest, DeletingAsksAndRestoringBringsEveryBuiltInEntryBack)
{
    startWithThree();
    rowButtons("knowledge-delete").first()->click();
    answerConfirm(false);
    settlePage();
    // Declining the question leaves all three entries in their old order.
    EXPECT_EQ(idsOf(storedRows()), (QStringList{"a", "b", "c"}));

    find(QStringLiteral("knowledge-restore"))->click();
    answerConfirm(true);
    settlePage();
    const Json builtIn = room_context::RoomReference::rows("knowledge");
    const Json rows = storedRows();
    // The ids match the built-in list in content and order, so the user's own entries are no
    // longer among them.
    EXPECT_EQ(idsOf(rows), idsOf(builtIn));
    // A row without "enabled" counts as switched on; an explicit false is what fails here.
    for (const Json &item : rows)
        EXPECT_NE(item.value("enabled", Json(true)), Json(false)) << item["id"];
    EXPECT_FALSE(page->form().dirty());
}

TEST_F(KnowledgeSectionTest, SigningInGivesAFreshDialogueEditorOnTheAccountsScope)
{
    startWithThree();
    // Kept for comparing addresses after the sign-in; it is not dereferenced again.
    settings::RoomDialogueEditor *guest = editor();
    find<QPlainTextEdit>(QStringLiteral("dialogue-userPersona"))->setPlainText(QStringLiteral("访客的人设"));
    signIn(42);
    settle();
    EXPECT_EQ(section()->dialogueScope(), origin() + QStringLiteral("|42"));
    ASSERT_NE(editor(), guest);
    // The account starts with an empty persona, so the guest's text has not carried over to the
    // new editor.
    EXPECT_EQ(core::jsonText(editor()->draft(), "userPersona"), QString());
    // The guest's edit stays in the form under its own scope.
    EXPECT_EQ(page->form().option("roomDialogueByAccount")[core::toUtf8(chatScope())]["userPersona"], "访客的人设");
}

} // namespace
