#pragma once

#include "articles/editor/format_edit_update.h"

#include <QPlainTextEdit>

namespace articles {

// A plain-text field's text as typed: no-break spaces kept, line breaks as "\n".
QString plainTextOf(const QPlainTextEdit &field);
// Sets the text keeping the selection where it was, each end held inside the new text.
void setTextKeepingSelection(QPlainTextEdit &field, const QString &text);

// The article body's text field: a typed line break goes through the Markdown list continuation
// (while that is on) as one undo step, input-method composition is followed so that Enter while
// composing passes untouched, and the editor's shortcuts (Ctrl or Super with B, I, K and
// Shift+C) are reported instead of reaching the text.
class EditorBodyField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit EditorBodyField(QWidget *parent = nullptr);

    void setListContinuation(bool on) { m_listContinuation = on; }
    bool listContinuation() const { return m_listContinuation; }
    bool composing() const { return m_composing; }

    QString text() const { return plainTextOf(*this); }
    // The text with its selection; the selection is invalid until the field was first used.
    TextEditingValue value() const;
    // Replaces what differs from value in one undo step and takes its selection.
    void apply(const TextEditingValue &value);

signals:
    // "加粗", "斜体", "链接" (format actions) or "代码块" (a content block).
    void formatShortcut(const QString &label);
    void snippetShortcut(const QString &name);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The shortcut's action, or "" when the key is none of them.
    static QString shortcutOf(const QKeyEvent *event);

    bool m_listContinuation = true;
    bool m_composing = false;
    bool m_used = false;
};

} // namespace articles
