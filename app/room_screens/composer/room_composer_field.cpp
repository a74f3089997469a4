#include "room_screens/composer/room_composer_field.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace room_screens {

RoomComposerField::RoomComposerField(bool mobile, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_mobile(mobile)
{
    setObjectName(QStringLiteral("message-input"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f = font();
    f.setPointSizeF(mobile ? 15 : 13);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

void RoomComposerField::replaceText(const QString &text)
{
    setPlainText(text);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void RoomComposerField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_composing && !isReadOnly()) {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const bool chord = mods == Qt::ControlModifier || mods == Qt::MetaModifier;
        if (chord || (mods == Qt::NoModifier && !m_mobile)) {
            event->accept();
            emit sendRequested();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void RoomComposerField::inputMethodEvent(QInputMethodEvent *event)
{
    const bool composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
    if (composing != m_composing) {
        m_composing = composing;
        emit composingChanged();
    }
}

bool RoomComposerField::canInsertFromMimeData(const QMimeData *source) const
{
    // A dropped file is neither pasted as its path nor attached: files come through the pickers.
    return source && source->hasText() && !source->hasUrls();
}

void RoomComposerField::insertFromMimeData(const QMimeData *source)
{
    if (canInsertFromMimeData(source))
        insertPlainText(source->text());
}

void RoomComposerField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void RoomComposerField::fitHeight()
{
    // Visual lines (wrapped ones count), between one and four; beyond that the field scrolls.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, 1, kMaxLines);
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    const QMargins margins = contentsMargins();
    const int height = lines * lineHeight + int(std::ceil(2 * document()->documentMargin())) + margins.top()
                       + margins.bottom() + 2 * frameWidth() + 2;
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace room_screens

#include "moc_room_composer_field.cpp"
