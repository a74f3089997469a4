/*
 * Checks what formatEditUpdate makes of an edit in a text with lists, quotes and code fences.
 * Texts are written with the cursor marked in them; at() turns one into an editing value and
 * typedLineBreak() derives the value that pressing Enter produces. Both the old and the produced
 * value go into formatEditUpdate, and the result must equal either the produced value or the
 * expected marked text. Further tests pass edits that must come back unchanged, and increment list
 * numbers kept as text.
 */
#include "articles/editor/format_edit_update.h"

#include "printers.h"

#include <gtest/gtest.h>

namespace articles {

// Lives in the namespace of TextEditingValue because GoogleTest finds PrintTo by
// argument-dependent lookup. The text is copied before replace(), which changes a string in place.
void PrintTo(const TextEditingValue &value, std::ostream *os)
{
    *os << '"' << QString(value.text).replace(u'\n', QStringLiteral("\\n")).toStdString() << "\" selection "
        << value.selectionBase << ".." << value.selectionExtent << " composing " << value.composingStart << ".."
        << value.composingEnd;
}

} // namespace articles

namespace {

using articles::TextEditingValue;

// "|" marks the cursor.
TextEditingValue at(const QString &marked)
{
    TextEditingValue value;
    // The text needs a bar, since without one indexOf() gives -1 and the selection is invalid. "-
    // ab|cd" becomes "- abcd" with the cursor at 4.
    const int cursor = int(marked.indexOf(u'|'));
    value.text = QString(marked).remove(cursor, 1);
    value.selectionBase = cursor;
    value.selectionExtent = cursor;
    return value;
}

// Expects a collapsed selection: the break goes in at selectionBase and no selected text is
// removed. "- ab|cd" gives "- ab", a break and "cd", with the cursor at 5.
TextEditingValue typedLineBreak(const TextEditingValue &old)
{
    TextEditingValue produced = old;
    produced.text.insert(old.selectionBase, u'\n');
    produced.selectionBase = produced.selectionExtent = old.selectionBase + 1;
    return produced;
}

struct Case
{
    const char *name;
    QString before;
    // Empty: the produced value passes unchanged.
    QString after;
};

TEST(FormatEditUpdate, EnterOnListLines)
{
    // As indentation the ideographic space is repeated on the new line, while a no-break space
    // after the bullet is followed by a new marker with an ordinary space.
    const QString ideographic = QString(QChar(0x3000));
    const QString noBreak = QString(QChar(0xA0));
    // In the fence rows a fence closes on a run of its own character, at least as long as the
    // opening one, with nothing but white space after it. While a fence is open, Enter adds no
    // marker.
    const std::vector<Case> cases = {
        {"bullet", "- item|", "- item\n- |"},
        {"plus bullet after text", "intro\n+ b|", "intro\n+ b\n+ |"},
        {"ticked task, indented", "  * [x] done|", "  * [x] done\n  * [ ] |"},
        {"open task", "- [ ] todo|", "- [ ] todo\n- [ ] |"},
        {"capital X task", "- [X] todo|", "- [X] todo\n- [ ] |"},
        {"number 9 to 10", "9. nine|", "9. nine\n10. |"},
        {"parenthesis delimiter", "3) three|", "3) three\n4) |"},
        {"later items not renumbered", "9. nine|\n10. ten", "9. nine\n10. |\n10. ten"},
        {"leading zeros dropped", "007. a|", "007. a\n8. |"},
        {"21 digits", "123456789012345678999. big|", "123456789012345678999. big\n123456789012345679000. |"},
        {"quote", "> said|", "> said\n> |"},
        {"tab indentation", "\t- a|", "\t- a\n\t- |"},
        {"ideographic indentation", ideographic + "- a|", ideographic + "- a\n" + ideographic + "- |"},
        {"no-break space after bullet", "-" + noBreak + "a|", "-" + noBreak + "a\n- |"},
        {"middle of the item text", "- ab|cd", "- ab\n- |cd"},
        {"bullet only ends the list", "text\n- |\nmore", "text\n|\nmore"},
        {"indented bullet only", "a\n   - |", "a\n|"},
        {"empty task", "- [ ] |", "|"},
        {"number only", "12. |", "|"},
        {"quote only, rest of line kept", "> |tail", "|tail"},
        {"marker without white space", "-item|", ""},
        {"quote without white space", ">q|", ""},
        {"plain line", "just text|", ""},
        {"start of a list line", "|- item", ""},
        {"start of a later list line", "a\n|- item", ""},
        {"task box without white space after it", "- [x]done|", "- [x]done\n- |"},
        {"inside a backtick fence", "```\n- a|", ""},
        {"inside a tilde fence", "~~~\n- a|", ""},
        {"after the closing fence", "```\ncode\n```\n- a|", "```\ncode\n```\n- a\n- |"},
        {"longer closing run", "```\ncode\n`````  \n- a|", "```\ncode\n`````  \n- a\n- |"},
        {"text after the run does not close", "```\n```js\n- a|", ""},
        {"shorter run does not close", "````\n```\n- a|", ""},
        {"other character does not close", "~~~\n```\n- a|", ""},
        {"fence indented three", "   ```\n- a|", ""},
        {"four spaces are no fence", "    ```\n- a|", "    ```\n- a\n- |"},
        {"fence after the cursor line plays no part", "- a|\n```", "- a\n- |\n```"},
        {"second fence reopens", "```\n```\n~~~~ x\n1. a|", ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const TextEditingValue old = at(test.before);
        const TextEditingValue produced = typedLineBreak(old);
        const TextEditingValue result = articles::formatEditUpdate(old, produced);
        // An expected text that is itself empty is written "|", so an empty string here can stand
        // for "unchanged".
        if (test.after.isEmpty())
            EXPECT_EQ(result, produced);
        else
            EXPECT_EQ(result, at(test.after));
    }
}

TEST(FormatEditUpdate, OtherEditsPassUnchanged)
{
    const TextEditingValue old = at("- item|");

    // Base 4 and extent 6 select "em", which Enter then replaces.
    TextEditingValue selection = at("- it|em");
    selection.selectionExtent = 6;
    TextEditingValue replaced = selection;
    replaced.text = "- it\n";
    replaced.selectionBase = replaced.selectionExtent = 5;

    TextEditingValue pasted = old;
    pasted.text = "- item\na\nb";
    pasted.selectionBase = pasted.selectionExtent = 10;

    // The same edit as Enter after a bullet item, which would add a marker; the composing range
    // over "item" is what makes it pass unchanged.
    TextEditingValue composing = typedLineBreak(old);
    composing.composingStart = 2;
    composing.composingEnd = 6;

    TextEditingValue letter = old;
    letter.text = "- itemx";
    letter.selectionBase = letter.selectionExtent = 7;

    TextEditingValue invalid = old;
    invalid.selectionBase = invalid.selectionExtent = -1;

    // The break is at index 0 while the cursor stays at 6, so it was not typed at the cursor.
    TextEditingValue elsewhere = old;
    elsewhere.text = "\n- item";

    const std::vector<std::tuple<const char *, TextEditingValue, TextEditingValue>> cases = {
        {"Enter over a selection", selection, replaced},
        {"several lines pasted", old, pasted},
        {"input method composing", old, composing},
        {"a letter typed", old, letter},
        {"invalid old selection", invalid, typedLineBreak(at("- item|"))},
        {"line break away from the cursor", old, elsewhere},
    };
    for (const auto &[name, before, produced] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(articles::formatEditUpdate(before, produced), produced);
    }
}

TEST(FormatEditUpdate, IncrementsDecimalTextOfAnyLength)
{
    EXPECT_EQ(articles::incrementDecimal(u"0"), "1");
    EXPECT_EQ(articles::incrementDecimal(u"000"), "1");
    EXPECT_EQ(articles::incrementDecimal(u"0099"), "100");
    // The largest signed 64-bit number must carry on exactly, so a result that went through qint64
    // would not pass.
    EXPECT_EQ(articles::incrementDecimal(u"9223372036854775807"), "9223372036854775808");
    EXPECT_EQ(articles::incrementDecimal(u"999999999999999999999"), "1000000000000000000000");
}

} // namespace
