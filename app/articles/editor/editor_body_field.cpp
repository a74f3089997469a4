/*
 * Holds the article body and exchanges it with the editor as a value of text and selection. A key
 * press is first checked for a shortcut, then a plain Enter is offered to the list formatter, and
 * the rest goes to the base class. The formatter's result comes back through apply, which edits
 * only the part that differs and so keeps the undo history. One flag records whether the field was
 * used yet, another whether an input method is composing.
 */
#include "articles/editor/editor_body_field.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace articles {

// Separators are replaced one for one, so an index into this string is also a cursor position in
// the document. value() and apply() rely on that.
QString plainTextOf(const QPlainTextEdit &field)
{
    // toPlainText() would turn no-break spaces into blanks.
    return field.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

void setTextKeepingSelection(QPlainTextEdit &field, const QString &text)
{
    // The ends are read before setPlainText, which resets the cursor and clears the undo history.
    // A selection from 3 to 10 in a new text of 6 characters becomes 3 to 6.
    const QTextCursor old = field.textCursor();
    const int length = int(text.size());
    const int anchor = std::min(old.anchor(), length);
    const int position = std::min(old.position(), length);
    field.setPlainText(text);
    QTextCursor cursor(field.document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
}

EditorBodyField::EditorBodyField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("editor-content"));
    setTabChangesFocus(true);
}

TextEditingValue EditorBodyField::value() const
{
    TextEditingValue value;
    value.text = text();
    // Without this check an untouched field would report a caret at 0 as if the user had put it
    // there.
    if (!m_used)
        return value;
    const QTextCursor cursor = textCursor();
    value.selectionBase = cursor.anchor();
    value.selectionExtent = cursor.position();
    return value;
}

void EditorBodyField::apply(const TextEditingValue &value)
{
    const QString current = text();
    const qsizetype shorter = std::min(current.size(), value.text.size());
    qsizetype prefix = 0;
    while (prefix < shorter && current.at(prefix) == value.text.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix, hence shorter - prefix. From "abcd" to "abXd" the
    // prefix is 2 and the suffix 1, so only "c" is replaced. From "aa" to "aaa" the prefix takes
    // both characters, the suffix stays 0 and one "a" is inserted at 2.
    while (suffix < shorter - prefix
           && current.at(current.size() - 1 - suffix) == value.text.at(value.text.size() - 1 - suffix))
        ++suffix;
    QTextCursor cursor(document());
    // The edit block joins the removal and the insertion into one undo step.
    cursor.beginEditBlock();
    cursor.setPosition(int(prefix));
    cursor.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
    cursor.insertText(value.text.mid(prefix, value.text.size() - suffix - prefix));
    cursor.endEditBlock();
    const int length = int(value.text.size());
    // A negative end stands for no selection and goes to the end of the text; one past the end is
    // held there.
    const int base = value.selectionBase < 0 ? length : std::min(value.selectionBase, length);
    const int extent = value.selectionExtent < 0 ? length : std::min(value.selectionExtent, length);
    QTextCursor selection(document());
    selection.setPosition(base);
    selection.setPosition(extent, QTextCursor::KeepAnchor);
    setTextCursor(selection);
    m_used = true;
}

QString EditorBodyField::shortcutOf(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const Qt::KeyboardModifiers command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    // Alt rules a shortcut out, since AltGr can arrive as Ctrl+Alt and must still type its
    // character.
    if (!command || (modifiers & Qt::AltModifier))
        return {};
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_B:
        return shift ? QString() : QStringLiteral("加粗");
    case Qt::Key_I:
        return shift ? QString() : QStringLiteral("斜体");
    case Qt::Key_K:
        return shift ? QString() : QStringLiteral("链接");
    // Without Shift this is the ordinary copy command, which has to reach the base class.
    case Qt::Key_C:
        return shift ? QStringLiteral("代码块") : QString();
    default:
        return {};
    }
}

bool EditorBodyField::event(QEvent *event)
{
    // Claimed before the window's shortcuts and the field's own bindings (Ctrl+K deletes to the
    // end of the line) see them.
    if (event->type() == QEvent::ShortcutOverride && !shortcutOf(static_cast<QKeyEvent *>(event)).isEmpty()) {
        // Accepting the override makes Qt deliver the key as a normal press, and keyPressEvent
        // then emits the signal.
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void EditorBodyField::focusInEvent(QFocusEvent *event)
{
    m_used = true;
    QPlainTextEdit::focusInEvent(event);
}

void EditorBodyField::mousePressEvent(QMouseEvent *event)
{
    m_used = true;
    QPlainTextEdit::mousePressEvent(event);
}

void EditorBodyField::keyPressEvent(QKeyEvent *event)
{
    if (const QString action = shortcutOf(event); !action.isEmpty()) {
        event->accept();
        if (action == u"代码块")
            emit snippetShortcut(action);
        else
            emit formatShortcut(action);
        return;
    }
    // Shift+Enter and other modified forms do not count; Enter on the keypad does.
    const bool lineBreak = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~Qt::KeypadModifier);
    // The read-only check is needed because apply edits through a QTextCursor, which a read-only
    // field does not stop.
    if (lineBreak && m_listContinuation && !m_composing && !isReadOnly()) {
        const TextEditingValue old = value();
        TextEditingValue produced = old;
        // Builds the value a plain Enter would leave, for the formatter to compare with the old
        // one: "- a" with the caret at 3 becomes "- a" plus a line break, with the caret at 4.
        produced.text.insert(std::max(old.selectionBase, 0), u'\n');
        produced.selectionBase = produced.selectionExtent = old.selectionBase + 1;
        const TextEditingValue result = formatEditUpdate(old, produced);
        // Anything the formatter lets pass (a selection replaced, say) is typed as usual.
        if (!(result == produced)) {
            event->accept();
            apply(result);
            ensureCursorVisible();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EditorBodyField::inputMethodEvent(QInputMethodEvent *event)
{
    // The event that commits or cancels a composition has an empty preedit string, which clears
    // the flag again.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

} // namespace articles

#include "moc_editor_body_field.cpp"
