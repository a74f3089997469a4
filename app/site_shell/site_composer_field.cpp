/*
 * A text field that grows with its content, keeps to a length limit and leaves input-method
 * compositions undisturbed. Each text change runs enforceLimit(), when there is a limit, which
 * either records the text as accepted or restores an allowed one. While a composition is open that
 * check stands back, and inputMethodEvent() runs it once the composition has closed. The height is
 * worked out separately in fitHeight(), on changes of the document's size and of the widget's.
 */
#include "site_shell/site_composer_field.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace site_shell {

namespace {

// The UTF-16 length of the first count user-perceived characters of text.
int prefixOfCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    // Running past the last boundary leaves the position at -1, which stands for the whole text
    // here. For "e", a combining accent and "x", a count of 1 gives 2 units, so the accent stays
    // with its letter.
    return finder.position() < 0 ? int(text.size()) : int(finder.position());
}

} // namespace

SiteComposerField::SiteComposerField(SiteComposerFieldOptions options, QWidget *parent)
    : QPlainTextEdit(parent), m_options(options)
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    if (m_options.maxCharacters > 0)
        connect(this, &QPlainTextEdit::textChanged, this, &SiteComposerField::enforceLimit);
    fitHeight();
}

int SiteComposerField::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

void SiteComposerField::replaceText(const QString &text)
{
    replaceText(text, int(text.size()), int(text.size()));
}

void SiteComposerField::replaceText(const QString &text, int selectionStart, int selectionEnd)
{
    // Ended before the text is set, because enforceLimit(), called from within setPlainText(),
    // does nothing while a composition is open.
    if (m_composing) {
        m_composing = false;
        emit composingChanged();
    }
    setPlainText(text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(selectionStart, 0, int(text.size())));
    cursor.setPosition(std::clamp(selectionEnd, 0, int(text.size())), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    // setPlainText() puts the caret at the start, and a limit check made during it records that
    // place; this stores the caret just set.
    remember();
}

void SiteComposerField::remember()
{
    m_accepted = toPlainText();
    m_acceptedCursor = textCursor().position();
}

void SiteComposerField::enforceLimit()
{
    // The setPlainText() further down emits textChanged and would come back in here; m_enforcing
    // stops that round.
    if (m_enforcing || m_composing)
        return;
    const QString text = toPlainText();
    if (characterCount(text) <= m_options.maxCharacters) {
        remember();
        return;
    }
    m_enforcing = true;
    // An edit over the limit is undone as a whole; what a composition left over is cut.
    const bool fromComposition = m_commitPending;
    // With a limit of 5 and "abc" accepted, pasting "def" makes 6 characters and brings back
    // "abc", while committing "def" from a composition keeps "abcde".
    QString kept = fromComposition ? text.left(prefixOfCharacters(text, m_options.maxCharacters)) : m_accepted;
    if (characterCount(kept) > m_options.maxCharacters)
        kept = kept.left(prefixOfCharacters(kept, m_options.maxCharacters));
    // After an undone edit the caret returns to where it was last recorded; after a cut it goes to
    // the end.
    const int caret = fromComposition ? int(kept.size()) : std::min(m_acceptedCursor, int(kept.size()));
    setPlainText(kept);
    QTextCursor cursor = textCursor();
    cursor.setPosition(caret);
    setTextCursor(cursor);
    m_enforcing = false;
    remember();
}

void SiteComposerField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_composing && !isReadOnly()) {
        // Keypad Enter arrives with the keypad modifier set, which would make it fail the
        // comparisons with no modifier or with Ctrl alone. Shift with Enter matches neither case
        // and goes on to the base class.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const bool chord = mods == Qt::ControlModifier || mods == Qt::MetaModifier;
        if (chord || (mods == Qt::NoModifier && m_options.enterSends)) {
            event->accept();
            emit sendRequested();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SiteComposerField::inputMethodEvent(QInputMethodEvent *event)
{
    const bool composing = !event->preeditString().isEmpty();
    // Set before the base class changes the text, and true just when an open preedit becomes
    // empty, by commit or by cancel.
    m_commitPending = m_composing && !composing;
    QPlainTextEdit::inputMethodEvent(event);
    if (composing != m_composing) {
        m_composing = composing;
        emit composingChanged();
    }
    // The textChanged emitted inside the base call found m_composing still true and was passed
    // over, so the check is made up for here.
    if (m_commitPending && m_options.maxCharacters > 0)
        enforceLimit();
    m_commitPending = false;
}

bool SiteComposerField::canInsertFromMimeData(const QMimeData *source) const
{
    // A dropped file is neither pasted as its path nor attached: files come through the pickers.
    return source && source->hasText() && !source->hasUrls();
}

void SiteComposerField::insertFromMimeData(const QMimeData *source)
{
    if (canInsertFromMimeData(source))
        insertPlainText(source->text());
}

void SiteComposerField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // Another width wraps the text differently, so the number of lines may have changed.
    fitHeight();
}

void SiteComposerField::fitHeight()
{
    int lines = 0;
    // A block not laid out yet reports no lines and counts as one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // Decided before the clamp, which would hide that there are more lines than fit.
    setVerticalScrollBarPolicy(lines > m_options.maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, m_options.minLines, m_options.maxLines);
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    const QMargins margins = contentsMargins();
    // With a line height of 20, a document margin of 4 and no other margins or frame, 3 lines make
    // 60 + 8 + 2 = 70; 6 lines with a most of 4 make 90 and scroll.
    const int height = lines * lineHeight + int(std::ceil(2 * document()->documentMargin())) + margins.top()
                       + margins.bottom() + 2 * frameWidth() + 2;
    // A new height causes a resize, which calls this again; the comparison ends that circle.
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace site_shell

#include "moc_site_composer_field.cpp"
