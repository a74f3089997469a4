/*
 * Checks the record editor dialog on its own, without a room or a site. A small harness shows the
 * dialog, fills its fields by object name and presses save; a test then reads either the error or
 * the resulting record. Refused input leaves the dialog open with its text intact, and accepted
 * input closes it with a result. The same dialog serves memory records, with type, scores and a
 * list of tags, and knowledge entries, with a title, a switch and tags as plain text.
 */
#include "printers.h"
#include "settings/memory/room_record_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using settings::RecordEditorOptions;
using settings::RoomRecordEditor;

namespace {

struct Editor
{
    explicit Editor(Json record, RecordEditorOptions options = {})
        : dialog(QStringLiteral("编辑记忆"), std::move(record), options)
    {
        // show() returns at once, unlike exec(), so the test can go on to operate the dialog.
        dialog.show();
    }

    template<typename T>
    T *find(const QString &name)
    {
        T *found = dialog.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Works in both modes: the first field is the title where the dialog has one and the summary
    // otherwise. Leaving out the tags empties that field.
    void fill(const QString &first, const QString &content, const QString &tags = {})
    {
        find<QLineEdit>(dialog.findChild<QLineEdit *>(QStringLiteral("record-title")) ? QStringLiteral("record-title")
                                                                                      : QStringLiteral("record-summary"))
            ->setText(first);
        find<QPlainTextEdit>(QStringLiteral("record-content"))->setPlainText(content);
        find<QLineEdit>(QStringLiteral("record-tags"))->setText(tags);
    }
    void typeScore(const char *key, const QString &text)
    {
        auto *field = find<QLineEdit>(QStringLiteral("memory-%1-number").arg(QLatin1String(key)));
        // At once, as a paste: typed key by key "1.2" passes through the valid "1".
        field->selectAll();
        // For an empty text this key press is the whole edit, since insert() then adds nothing.
        QTest::keyClick(field, Qt::Key_Backspace);
        field->insert(text);
    }
    void save() { find<QPushButton>(QStringLiteral("record-save"))->click(); }

    RoomRecordEditor dialog;
};

TEST(RoomRecordEditorTest, RefusesIncompleteOrTooLongContentAndStaysOpen)
{
    // An empty error marks input that must be accepted; the checks on result and visibility follow
    // from it.
    struct Case
    {
        const char *name;
        QString summary;
        QString content;
        qint64 limit;
        QString error;
    };
    // Says that the record will not be cut, and the check on the kept text below holds the dialog
    // to that.
    const QString limitMessage = QStringLiteral("内容不能超过 12000 字，原记录不会被截断");
    const QList<Case> cases = {
        {"empty title", QStringLiteral("  "), QStringLiteral("内容"), 12000, QStringLiteral("请填写标题/摘要和内容")},
        {"empty content", QStringLiteral("摘要"), QStringLiteral("\n \n"), 12000, QStringLiteral("请填写标题/摘要和内容")},
        {"at the limit", QStringLiteral("摘要"), QString(12000, u'记'), 12000, QString()},
        // Blanks around the content do not count; one character more does.
        {"past the limit", QStringLiteral("摘要"), QStringLiteral(" ") + QString(12001, u'记'), 12000, limitMessage},
        {"a site's lower limit", QStringLiteral("摘要"), QString(4001, u'a'), 4000,
         QStringLiteral("内容不能超过 4000 字，原记录不会被截断")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no error carries over from the one before.
        Editor editor(Json::object(), {.knowledge = false, .maxContentLength = c.limit});
        editor.fill(c.summary, c.content);
        editor.save();
        EXPECT_EQ(editor.dialog.error(), c.error);
        EXPECT_EQ(editor.dialog.result().has_value(), c.error.isEmpty());
        EXPECT_EQ(editor.dialog.isVisible(), !c.error.isEmpty());
        if (!c.error.isEmpty()) {
            // The refused text stays exactly as typed, including the outer blanks that the length
            // check ignored.
            EXPECT_EQ(editor.find<QPlainTextEdit>(QStringLiteral("record-content"))->toPlainText(), c.content);
        }
    }
}

TEST(RoomRecordEditorTest, ScoresMustBeNumbersFromZeroToOne)
{
    for (const QString &typed : {QStringLiteral("1.2"), QStringLiteral("abc"), QString(), QStringLiteral("-0.1"), QStringLiteral("inf")}) {
        SCOPED_TRACE(typed.toStdString());
        Editor editor(Json{{"summary", "喜欢咖啡"}, {"content", "每天一杯"}, {"importance", 0.3}});
        auto *slider = editor.find<QSlider>(QStringLiteral("memory-importance-slider"));
        // The slider counts in hundredths: 0.3 is position 30.
        EXPECT_EQ(slider->value(), 30);
        editor.typeScore("importance", typed);
        // The slider does not follow a text that is no score; the text stays as typed.
        EXPECT_EQ(slider->value(), 30);
        EXPECT_EQ(editor.find<QLineEdit>(QStringLiteral("memory-importance-number"))->text(), typed);
        editor.save();
        EXPECT_EQ(editor.dialog.error(), QStringLiteral("重要度和置信度请填写 0 到 1 的数值"));
        EXPECT_FALSE(editor.dialog.result());
    }

    Editor editor(Json{{"summary", "喜欢咖啡"}, {"content", "每天一杯"}});
    editor.typeScore("importance", QStringLiteral("0.7"));
    EXPECT_EQ(editor.find<QSlider>(QStringLiteral("memory-importance-slider"))->value(), 70);
    // Typing moves the slider to 70 but does not rewrite the field, which stays "0.7" and does not
    // become "0.70".
    EXPECT_EQ(editor.find<QLineEdit>(QStringLiteral("memory-importance-number"))->text(), QStringLiteral("0.7"));
    editor.find<QSlider>(QStringLiteral("memory-confidence-slider"))->setValue(25);
    // The other way round, the slider does write the field, with two decimals: 25 becomes "0.25".
    EXPECT_EQ(editor.find<QLineEdit>(QStringLiteral("memory-confidence-number"))->text(), QStringLiteral("0.25"));
    editor.save();
    ASSERT_TRUE(editor.dialog.result());
    EXPECT_DOUBLE_EQ((*editor.dialog.result())["importance"].get<double>(), 0.7);
    EXPECT_DOUBLE_EQ((*editor.dialog.result())["confidence"].get<double>(), 0.25);
}

TEST(RoomRecordEditorTest, MemoryModeKeepsUnknownTypesAndOtherKeysAndSplitsTags)
{
    const Json record{{"id", "m1"}, {"type", "habit"}, {"summary", "旧"}, {"tags", Json::array({"x", "y"})},
                      {"importance", 3}, {"source", "site"}};
    Editor editor(record);
    // "habit" is not among the choices, so the box falls back to "semantic". That is display only:
    // the saved record below still has "habit".
    EXPECT_EQ(editor.find<QComboBox>(QStringLiteral("record-type"))->currentData().toString(), QStringLiteral("semantic"));
    EXPECT_EQ(editor.find<QLineEdit>(QStringLiteral("record-tags"))->text(), QStringLiteral("x, y"));
    // A stored score out of range starts at its limit.
    EXPECT_EQ(editor.find<QLineEdit>(QStringLiteral("memory-importance-number"))->text(), QStringLiteral("1.00"));
    // The record has no confidence, so the field starts at the default of 0.8.
    EXPECT_EQ(editor.find<QLineEdit>(QStringLiteral("memory-confidence-number"))->text(), QStringLiteral("0.80"));
    editor.fill(QStringLiteral(" 新摘要 "), QStringLiteral(" 新内容\n"), QStringLiteral("a, b，,c "));
    editor.save();
    ASSERT_TRUE(editor.dialog.result());
    const Json &saved = *editor.dialog.result();
    EXPECT_EQ(saved["type"], "habit");
    EXPECT_EQ(saved["summary"], "新摘要");
    EXPECT_EQ(saved["content"], "新内容");
    // Tags are split at the ASCII and the full-width comma, trimmed, and empty pieces dropped: "a,
    // b，,c " gives a, b and c.
    EXPECT_EQ(saved["tags"], Json::array({"a", "b", "c"}));
    EXPECT_EQ(saved["id"], "m1");
    EXPECT_EQ(saved["source"], "site");
    // The score was stored as the integer 3 and is saved as a floating-point number.
    EXPECT_TRUE(saved["importance"].is_number_float());

    // Picking a type replaces the unknown one.
    Editor picked(record);
    auto *type = picked.find<QComboBox>(QStringLiteral("record-type"));
    type->setCurrentIndex(0);
    // Sent by hand, because setCurrentIndex() alone does not emit activated(), the signal of a
    // choice by the user.
    Q_EMIT type->activated(0);
    picked.fill(QStringLiteral("摘要"), QStringLiteral("内容"));
    picked.save();
    ASSERT_TRUE(picked.dialog.result());
    EXPECT_EQ((*picked.dialog.result())["type"], "profile");
    // The editor works on its own copy, so the caller's record is unchanged.
    EXPECT_EQ(record["type"], "habit");
}

TEST(RoomRecordEditorTest, KnowledgeModeKeepsTagsAsTypedAndTheSwitch)
{
    Editor editor(Json{{"id", "k1"}, {"title", "旧"}, {"enabled", false}, {"edition", nullptr}}, {.knowledge = true});
    // Knowledge entries have neither a type nor scores, so those controls are not created at all.
    EXPECT_EQ(editor.dialog.findChild<QComboBox *>(), nullptr);
    EXPECT_EQ(editor.dialog.findChild<QSlider *>(), nullptr);
    auto *enabled = editor.find<QCheckBox>(QStringLiteral("record-enabled"));
    EXPECT_FALSE(enabled->isChecked());
    enabled->setChecked(true);
    editor.fill(QStringLiteral(" 标题 "), QStringLiteral("内容"), QStringLiteral("a, b，,c "));
    editor.save();
    ASSERT_TRUE(editor.dialog.result());
    const Json &saved = *editor.dialog.result();
    // Comparing the whole object also rules out added keys such as a type or scores. The null
    // "edition" survives, the title is trimmed, and the tags keep their commas and trailing blank.
    EXPECT_EQ(saved, (Json{{"id", "k1"}, {"title", "标题"}, {"enabled", true}, {"edition", nullptr},
                           {"content", "内容"}, {"tags", "a, b，,c "}}));
}

} // namespace
