/*
 * Tests the dialogue editor in the knowledge section: removing, importing and exporting a
 * character card, the length limits of its fields, and the preview of world book entries. The
 * fixture stands in for the user's file choice, so offerFile() has to run before importCard(),
 * which clicks the button and waits for the import to end. Results are read from the editor's
 * notice, from widgets, and from the draft that the form holds for the current chat scope. An
 * import or edit reaches only that draft; storing it takes save().
 */
#include "room_context/policy/room_chat_settings.h"
#include "settings_section_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using core::Json;
using settings_tests::SettingsSectionTest;

// A card of the second card format with a constant entry, two entries keyed "咖啡" (one of them a
// spoiler) and one keyed by a word the sample lacks.
Json lighthouseCard(const char *cardFormat = "chara_card_v2")
{
    // Tests rely on the order of the entries: widgets such as "entry-1-enabled" count from 0, and
    // the preview lists matches in this order. The constant entry is keyed "海", which the sample
    // text lacks, so it appears through its flag alone.
    Json entries = Json::array({
        Json{{"id", "c"}, {"name", "潮汐"}, {"content", "潮汐每日两次"}, {"keys", Json::array({"海"})}, {"constant", true}},
        Json{{"id", "k"}, {"name", "咖啡馆"}, {"content", "街角的咖啡馆"}, {"keys", Json::array({"咖啡"})}},
        Json{{"id", "s"}, {"name", "结局"}, {"content", "灯塔最终熄灭"}, {"keys", Json::array({"咖啡"})},
             {"extensions", Json{{"orvessa_spoiler", true}}}},
        Json{{"id", "o"}, {"name", "无关"}, {"content", "不会出现"}, {"keys", Json::array({"火车"})}},
    });
    return Json{{"spec", cardFormat}, {"spec_version", "2.0"},
                {"data", Json{{"name", "灯塔守"}, {"description", "守着旧灯塔的人"}, {"personality", "安静"},
                              {"scenario", "海边"}, {"mes_example", "<START>你好"},
                              {"character_book", Json{{"scan_depth", 4}, {"entries", entries}}}}}};
}

class DialogueEditorTest : public SettingsSectionTest
{
protected:
    // Writes the file the open dialog will answer.
    void offerFile(const QByteArray &bytes)
    {
        // One file name serves every offer in a test. Truncate matters because a short card may
        // follow a much longer one, whose tail would otherwise remain.
        const QString path = folder.filePath(QStringLiteral("card.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // Set last, after the file is closed, so the path is offered only once all the bytes are
        // written.
        dialogs->answer = path;
    }
    void importCard()
    {
        find(QStringLiteral("dialogue-import"))->click();
        // The wait relies on importing() being true by the time click() returns; otherwise it
        // would end at once. A cancelled dialog gets through it too.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !editor()->importing(); }, 3000));
    }
    Json draftHere() const
    {
        // The option maps each chat scope to its own dialogue settings. This reads the form's
        // unsaved copy, while storedOptions() shows what was saved.
        const Json byAccount = core::jsonMap(page->form().option("roomDialogueByAccount"));
        return core::jsonMember(byAccount, core::toUtf8(chatScope()));
    }
    QStringList previewNames() const
    {
        QStringList names;
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("dialogue-preview-entry"))) {
            // isHidden() looks at the label itself and not at its parents, so hiding the whole
            // list does not empty this result. The test that switches the world book off checks
            // the container for that reason.
            if (!label->isHidden())
                names.append(label->text());
        }
        return names;
    }

    // Each test gets a new fixture object and so an empty folder, which is deleted with it.
    QTemporaryDir folder;
};

TEST_F(DialogueEditorTest, BuiltInCardUntilRemovedAndSaved)
{
    start();
    open(QStringLiteral("knowledge"));
    EXPECT_EQ(section()->dialogueScope(), chatScope());
    EXPECT_EQ(find<QLabel>(QStringLiteral("dialogue-card-name"))->text(), QStringLiteral("绮沙罗·文洛"));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("dialogue-reference-enabled"))->isChecked());
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("dialogue-world-book-enabled"))->isChecked());
    EXPECT_EQ(find<QLabel>(QStringLiteral("dialogue-world-book-count"))->text(), QStringLiteral("2"));
    // Showing the built-in card is no edit: the form stays clean until the user changes something.
    EXPECT_FALSE(page->form().dirty());

    const int revision = editor()->revision();
    find(QStringLiteral("dialogue-remove-card"))->click();
    EXPECT_GT(editor()->revision(), revision);
    // The card's widget must be gone, not just hidden.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("dialogue-card")), nullptr);
    EXPECT_TRUE(draftHere()["reference"].is_null());
    EXPECT_TRUE(page->form().sectionDirty(QStringLiteral("knowledge")));
    save();
    EXPECT_EQ(page->form().message(), QStringLiteral("所有修改已保存"));
    const Json stored = storedOptions()["roomDialogueByAccount"][core::toUtf8(chatScope())];
    // The key has to be present with a null value. That records the removal, and it is what keeps
    // the built-in card from coming back when the section is opened again below.
    EXPECT_TRUE(stored.contains("reference"));
    EXPECT_TRUE(stored["reference"].is_null());
    EXPECT_EQ(stored["referenceEnabled"], false);

    close();
    open(QStringLiteral("knowledge"));
    EXPECT_TRUE(editor()->draft()["reference"].is_null());
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("dialogue-card")), nullptr);
}

TEST_F(DialogueEditorTest, ImportsACardFileOrTellsWhyNot)
{
    start();
    open(QStringLiteral("knowledge"));
    // Switched off beforehand so that the import can be seen to switch it on again.
    find<QCheckBox>(QStringLiteral("dialogue-world-book-enabled"))->setChecked(false);
    offerFile(QByteArray::fromStdString(lighthouseCard().dump()));
    importCard();
    EXPECT_EQ(editor()->notice(), QStringLiteral("已载入预览并开启角色卡与世界书，保存后用于聊天。"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("dialogue-card-name"))->text(), QStringLiteral("灯塔守"));
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("card-description"))->toPlainText(), QStringLiteral("守着旧灯塔的人"));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("dialogue-world-book-enabled"))->isChecked());
    EXPECT_EQ(draftHere()["reference"]["name"], "灯塔守");
    EXPECT_EQ(draftHere()["worldBookEnabled"], true);
    EXPECT_EQ(draftHere()["referenceEnabled"], true);

    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString notice;
    };
    // Each case should fail for one reason only. The first differs from the accepted card just in
    // its format name. The second is still valid JSON, since leading spaces are allowed, so only
    // its size of about 250 KB can be refused. The last starts with bytes that never occur in
    // UTF-8.
    const QList<Case> cases = {
        {"another format", QByteArray::fromStdString(lighthouseCard("chara_card_v3").dump()),
         QStringLiteral("目前支持 Character Card V2 和基础 JSON 角色卡")},
        {"too large", QByteArray(250'000, ' ') + "{}", QStringLiteral("角色卡需为不超过 200 KB 的 JSON 文件")},
        {"no name", R"({"description":"无名"})", QStringLiteral("角色卡需包含名称，以及角色说明、性格或场景")},
        {"not UTF-8", QByteArray("\xff\xfe{}", 4), QStringLiteral("无法导入角色卡，请检查 JSON 文件")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        offerFile(c.bytes);
        importCard();
        EXPECT_EQ(editor()->notice(), c.notice);
        // The card imported before stays.
        EXPECT_EQ(draftHere()["reference"]["name"], "灯塔守");
        // A refused file must leave the button usable for another try.
        EXPECT_TRUE(find(QStringLiteral("dialogue-import"))->isEnabled());
    }
    // Text that is no JSON shows the reader's own message.
    offerFile("not json at all");
    importCard();
    // The reader's wording is not fixed here, so the checks only rule out an empty notice, the
    // general failure text and the success text.
    EXPECT_FALSE(editor()->notice().isEmpty());
    EXPECT_NE(editor()->notice(), QStringLiteral("无法导入角色卡，请检查 JSON 文件"));
    EXPECT_NE(editor()->notice(), QStringLiteral("已载入预览并开启角色卡与世界书，保存后用于聊天。"));

    // A cancelled dialog changes nothing, the notice included.
    const QString notice = editor()->notice();
    dialogs->answer.reset();
    importCard();
    EXPECT_EQ(editor()->notice(), notice);
}

TEST_F(DialogueEditorTest, FieldsRefuseTheCodePointPastWhatTheChatKeeps)
{
    start();
    open(QStringLiteral("knowledge"));
    struct Case
    {
        const char *field;
        int limit;
    };
    const QList<Case> cases = {{"dialogue-userPersona", 400}, {"dialogue-scenario", 600}, {"card-description", 1500},
                               {"card-personality", 1500},    {"card-scenario", 1000},    {"entry-0-content", 1000}};
    // One code point but two UTF-16 units: 400 of them make a QString of size 800. A limit that
    // counted units would cut the text in half.
    const QString face = QStringLiteral("😀");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        auto *field = find<QPlainTextEdit>(QString::fromLatin1(c.field));
        // Characters outside the basic plane count once, as the chat counts them.
        QString full;
        for (int i = 0; i < c.limit; ++i)
            full += face;
        field->setPlainText(full);
        EXPECT_EQ(core::codePointCount(field->toPlainText()), c.limit);
        // With the cursor at the end, the inserted character is number limit + 1, the first that
        // must be refused.
        field->moveCursor(QTextCursor::End);
        field->insertPlainText(QStringLiteral("字"));
        EXPECT_EQ(field->toPlainText(), full);
        // arg() replaces both %1 markers with the same number, giving "400/400" for the first
        // field.
        EXPECT_EQ(find<QLabel>(QString::fromLatin1(c.field) + QStringLiteral("-counter"))->text(),
                  QStringLiteral("%1/%1").arg(c.limit));
    }
    // The full texts have reached the draft without a save, so the limit holds in the data as well
    // as in the widgets.
    const Json draft = draftHere();
    EXPECT_EQ(core::codePointCount(core::jsonText(draft, "userPersona")), 400);
    EXPECT_EQ(core::codePointCount(core::jsonText(draft["reference"]["character_book"]["entries"][0], "content")), 1000);
    // What the editor holds survives the chat's own reading unchanged.
    EXPECT_EQ(room_context::RoomChatSettings::normalize(draft)["userPersona"], draft["userPersona"]);
    EXPECT_EQ(room_context::RoomChatSettings::normalize(draft)["reference"]["description"], draft["reference"]["description"]);
}

TEST_F(DialogueEditorTest, PreviewFollowsTheSampleTheSpoilerRuleAndTheWorldBookSwitch)
{
    start();
    open(QStringLiteral("knowledge"));
    offerFile(QByteArray::fromStdString(lighthouseCard().dump()));
    importCard();
    // The sample contains "咖啡" and so brings up both entries with that key, the spoiler included;
    // "火车" does not occur in it. The constant entry comes first without a match.
    find<QLineEdit>(QStringLiteral("dialogue-sample"))->setText(QStringLiteral("想喝咖啡"));
    EXPECT_EQ(previewNames(), (QStringList{QStringLiteral("潮汐"), QStringLiteral("咖啡馆"), QStringLiteral("结局")}));
    // The sample is no setting.
    EXPECT_FALSE(draftHere().contains("sample"));

    auto *spoiler = find<QComboBox>(QStringLiteral("dialogue-spoiler"));
    // setCurrentIndex() does not emit activated(), which Qt sends only for a user's choice, so the
    // signal is sent by hand. Index 0 stands for "avoid", which drops the spoiler entry from the
    // preview.
    spoiler->setCurrentIndex(0);
    Q_EMIT spoiler->activated(0);
    EXPECT_EQ(draftHere()["spoiler"], "avoid");
    EXPECT_EQ(previewNames(), (QStringList{QStringLiteral("潮汐"), QStringLiteral("咖啡馆")}));

    find<QCheckBox>(QStringLiteral("dialogue-world-book-enabled"))->setChecked(false);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("dialogue-preview-entries"))->isHidden());
    EXPECT_EQ(find<QLabel>(QStringLiteral("dialogue-preview-book"))->text(), QStringLiteral("世界书未启用"));
    // The entries and their switches stay.
    EXPECT_NE(page->findChild<QCheckBox *>(QStringLiteral("entry-1-enabled")), nullptr);
    // Switching the world book off hides the preview but removes nothing: all four entries stay in
    // the draft.
    EXPECT_EQ(draftHere()["reference"]["character_book"]["entries"].size(), 4u);
}

TEST_F(DialogueEditorTest, ExportWritesTheBuiltInCard)
{
    start();
    open(QStringLiteral("knowledge"));
    // Even with another card imported.
    offerFile(QByteArray::fromStdString(lighthouseCard().dump()));
    importCard();
    // The answer for the save dialog must be in place before the click that opens it.
    dialogs->saveAnswer = folder.filePath(QStringLiteral("out.json"));
    find(QStringLiteral("dialogue-export"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(folder.filePath(QStringLiteral("out.json"))); }, 3000));
    ASSERT_EQ(dialogs->saveRequests.size(), 1);
    EXPECT_EQ(dialogs->saveRequests[0].suggestedName, QStringLiteral("venloe-post-film-v3.character.json"));
    QFile file(folder.filePath(QStringLiteral("out.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Both sides are compared as parsed JSON, so the spacing and line breaks in the file do not
    // matter.
    EXPECT_EQ(Json::parse(file.readAll().toStdString()), room_context::RoomReference::part("dialogueBuiltinCard"));
}

} // namespace
