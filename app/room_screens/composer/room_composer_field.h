#pragma once

#include <QPlainTextEdit>

namespace room_screens {

// The composer's text field: one to four lines high, plain text only, and the keys that send.
// Return and keypad Enter send in the desktop layout; Ctrl+Enter and Meta+Enter in both; no key
// sends while an input method composition (a non-empty preedit) is open.
class RoomComposerField : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;

    explicit RoomComposerField(bool mobile, QWidget *parent = nullptr);

    bool isComposing() const { return m_composing; }
    // Replaces the text with the caret collapsed at its end.
    void replaceText(const QString &text);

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

    bool m_mobile;
    bool m_composing = false;
};

} // namespace room_screens
