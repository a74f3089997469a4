/*
 * Decides what a typed line break does to a Markdown body by comparing the text before and after
 * the edit. formatEditUpdate() first makes sure that the edit is exactly one newline at the
 * cursor, then that the line lies outside a fenced block, and only then matches the line's marker.
 * From the captured groups it either removes an empty marker or builds the next one, working from
 * the old text and not from the produced one. The functions keep no state between calls apart from
 * the compiled patterns.
 */
#include "articles/editor/format_edit_update.h"

#include "core/js_regex.h"

namespace articles {

namespace {

const core::JsRegExp &fencePattern()
{
    // Group 1 is the run of marks, group 2 the rest of the line.
    static const core::JsRegExp pattern(QStringLiteral("^ {0,3}(`{3,}|~{3,})(.*)$"));
    return pattern;
}

const core::JsRegExp &listLinePattern()
{
    // Groups: 1 indent, 2 bullet, 3 task box, 4 number, 5 its delimiter, 6 quote mark, 7 text. "
    // 3. abc" gives indent "  ", number "3", delimiter "." and text "abc".
    static const core::JsRegExp pattern(
        QStringLiteral("^(\\s*)(?:([-+*])\\s+(\\[[ xX]\\]\\s+)?|(\\d+)([.)])\\s+|([>])\\s+)(.*)$"));
    return pattern;
}

bool isBlank(const QString &text)
{
    static const core::JsRegExp visible(QStringLiteral("\\S"));
    return !visible.test(text);
}

// Most lines cannot open or close a fence; the expression runs only on those that might, which
// keeps an Enter near the end of a long body cheap.
bool mayBeFence(QStringView line)
{
    qsizetype at = 0;
    while (at < 3 && at < line.size() && line.at(at) == u' ')
        ++at;
    // Also keeps the reads at at + 1 and at + 2 inside the line.
    if (line.size() - at < 3)
        return false;
    const QChar mark = line.at(at);
    return (mark == u'`' || mark == u'~') && line.at(at + 1) == mark && line.at(at + 2) == mark;
}

// Whether the lines before lineStart leave a fenced code block open.
bool insideFence(const QString &text, qsizetype lineStart)
{
    // The run that opened the current block, empty outside one. A closing run needs the same mark,
    // at least the same length and nothing after it: "````" is not closed by "```", but is by
    // "`````".
    QString open;
    qsizetype from = 0;
    while (from < lineStart) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0 || end > lineStart)
            end = lineStart;
        const QStringView line = QStringView(text).mid(from, end - from);
        from = end + 1;
        if (!mayBeFence(line))
            continue;
        const QRegularExpressionMatch match = fencePattern().match(line.toString());
        if (!match.hasMatch())
            continue;
        const QString run = match.captured(1);
        if (open.isEmpty())
            open = run;
        else if (run.at(0) == open.at(0) && run.size() >= open.size() && isBlank(match.captured(2)))
            open.clear();
    }
    return !open.isEmpty();
}

bool isTypedLineBreak(const TextEditingValue &old, const TextEditingValue &produced)
{
    const int cursor = old.selectionBase;
    if (!old.isCursor() || cursor < 0 || cursor > old.text.size())
        return false;
    // Text still being composed by an input method is left alone, and a paste or a replaced
    // selection fails the length or cursor test.
    if (produced.composing() || produced.text.size() != old.text.size() + 1)
        return false;
    const QStringView before(old.text);
    const QStringView after(produced.text);
    return after.at(cursor) == u'\n' && after.left(cursor) == before.left(cursor)
        && after.mid(cursor + 1) == before.mid(cursor);
}

TextEditingValue cursorValue(QString text, int cursor)
{
    TextEditingValue value;
    value.text = std::move(text);
    value.selectionBase = cursor;
    value.selectionExtent = cursor;
    return value;
}

} // namespace

QString incrementDecimal(QStringView digits)
{
    // The last digit is kept even if it is zero, so "000" becomes "0" and then "1".
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits.at(first) == u'0')
        ++first;
    QString number = digits.mid(first).toString();
    if (number.isEmpty())
        return QStringLiteral("1");
    // Carries over trailing nines: "0099" is cut to "99", turns into "00" with no digit left to
    // raise, and gets a 1 in front: "100".
    qsizetype at = number.size() - 1;
    while (at >= 0 && number.at(at) == u'9')
        number[at--] = u'0';
    if (at < 0)
        number.prepend(u'1');
    else
        number[at] = QChar(number.at(at).unicode() + 1);
    return number;
}

TextEditingValue formatEditUpdate(const TextEditingValue &old, const TextEditingValue &produced)
{
    if (!isTypedLineBreak(old, produced))
        return produced;
    const int cursor = old.selectionBase;
    // Cursor 0 is handled apart because lastIndexOf() takes -1 as the end of the text.
    const int lineStart = cursor == 0 ? 0 : int(old.text.lastIndexOf(u'\n', cursor - 1) + 1);
    if (insideFence(old.text, lineStart))
        return produced;

    // Only the part before the cursor is matched, so a break in mid-line moves the rest behind the
    // new marker.
    const QRegularExpressionMatch match = listLinePattern().match(old.text.mid(lineStart, cursor - lineStart));
    if (!match.hasMatch())
        return produced;
    // The marker goes and no newline is added: "- " with the cursor at 2 becomes an empty line
    // with the cursor at 0.
    if (isBlank(match.captured(7)))
        return cursorValue(old.text.left(lineStart) + old.text.mid(cursor), lineStart);

    QString continuation;
    if (match.hasCaptured(2)) {
        continuation = match.captured(2) + u' ';
        // The new task starts unticked even after a ticked one.
        if (match.hasCaptured(3))
            continuation += QStringLiteral("[ ] ");
    } else if (match.hasCaptured(4)) {
        continuation = incrementDecimal(match.capturedView(4)) + match.captured(5) + u' ';
    } else {
        continuation = QStringLiteral("> ");
    }
    const QString inserted = u'\n' + match.captured(1) + continuation;
    QString text = old.text;
    text.insert(cursor, inserted);
    return cursorValue(std::move(text), cursor + int(inserted.size()));
}

} // namespace articles
