#pragma once

#include <QPlainTextEdit>

namespace site_shell {

// How a composer's field behaves: which keys send, how tall it grows, how long it may be.
struct SiteComposerFieldOptions
{
    // Return and keypad Enter alone send (Ctrl or Meta with them always do).
    bool enterSends = false;
    // Visual lines (wrapped ones count) the height follows; beyond the most the field scrolls.
    int minLines = 1;
    int maxLines = 4;
    // The longest text in user-perceived characters, 0 for no limit. An edit past it is undone;
    // while an input method composes the text may run longer, and the excess is cut when the
    // composition ends.
    int maxCharacters = 0;
};

// A plain-text message field that knows about input-method compositions: no key sends while a
// composition (a non-empty preedit) is open, pasted and dropped content arrives as plain text
// (never as a file path), and the height fits the text between a least and a most number of
// lines.
class SiteComposerField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SiteComposerField(SiteComposerFieldOptions options, QWidget *parent = nullptr);

    const SiteComposerFieldOptions &options() const { return m_options; }
    bool isComposing() const { return m_composing; }
    // Replaces the text with the caret collapsed at its end.
    void replaceText(const QString &text);
    // Replaces the text and selects [selectionStart, selectionEnd) in UTF-16 units; any
    // composition ends.
    void replaceText(const QString &text, int selectionStart, int selectionEnd);

    // The number of user-perceived characters of text.
    static int characterCount(const QString &text);

signals:
    void sendRequested();
    // A composition started or ended.
    void composingChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    void enforceLimit();
    void remember();

    SiteComposerFieldOptions m_options;
    bool m_composing = false;
    bool m_enforcing = false;
    // A composition is being committed: its excess is cut rather than the edit undone.
    bool m_commitPending = false;
    // The last text within the limit and its caret, to go back to when an edit passes it.
    QString m_accepted;
    int m_acceptedCursor = 0;
};

} // namespace site_shell
