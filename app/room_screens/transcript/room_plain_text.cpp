/*
 * Draws wrapped, selectable text through a QTextLayout that is built on demand and kept for one
 * width. Measuring, painting and hit testing all go through layoutAt(), which also produces
 * m_shown, the text after newline replacement and any cut. Measuring may leave a layout for
 * another width behind, so code that works on the visible text first calls layoutAt(width()). The
 * selection is a pair of positions, m_anchor and m_cursor, counted in m_shown rather than in the
 * original text.
 */
#include "room_screens/transcript/room_plain_text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <cmath>

namespace room_screens {

RoomPlainText::RoomPlainText(QString text, int pixelSize, QColor color, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_color(std::move(color))
{
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    setFont(font);
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Colour is applied as the pen when painting, so the layout stays valid and a repaint is enough.
void RoomPlainText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void RoomPlainText::setLineHeight(double factor)
{
    m_lineHeight = factor;
    // The layout cache is checked against the width alone, so a change of line height has to drop
    // it by hand. updateGeometry() then makes the parent layout ask for the height again.
    m_layout.reset();
    updateGeometry();
    update();
}

void RoomPlainText::setMaxLines(int lines)
{
    m_maxLines = lines;
    // Dropped for the same reason as in setLineHeight(): the number of lines is not part of the
    // cache check.
    m_layout.reset();
    updateGeometry();
    update();
}

QString RoomPlainText::shownText() const
{
    layoutAt(width());
    QString shown = m_shown;
    // One character replaces one character, so positions in the returned string match those of the
    // layout and the selection.
    return shown.replace(QChar::LineSeparator, u'\n');
}

void RoomPlainText::layoutAt(int width) const
{
    if (m_layout && m_layoutWidth == width)
        return;
    // QTextLayout breaks lines at U+2028; a newline would show as a glyph.
    m_shown = m_text;
    m_shown.replace(u'\n', QChar::LineSeparator);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A 14 pixel font at a factor of 1.8 gives 25.2, rounded up to 26. Whole-pixel steps make the
    // total height the line count times this value.
    const double lineHeight = std::ceil(font().pixelSize() * m_lineHeight);
    // The glyphs sit in the middle of each line's extra space, as CSS places them.
    const double lead = (lineHeight - QFontMetricsF(font()).height()) / 2;
    // Builds the layout from the current m_shown, so it can run a second time after the text has
    // been cut.
    const auto lay = [&] {
        m_layout = std::make_unique<QTextLayout>(m_shown, font());
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        double y = 0;
        for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
            // A width of zero or less, possible before the widget has been sized, is laid out as
            // one pixel.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y + lead));
            y += lineHeight;
        }
        m_layout->endLayout();
        m_layoutHeight = int(std::ceil(y));
    };
    lay();
    if (m_maxLines > 0 && m_layout->lineCount() > m_maxLines) {
        // Keep the lines before the last one shown and elide the rest into that last line.
        const QTextLine last = m_layout->lineAt(m_maxLines - 1);
        // The remainder becomes a single run with spaces for line breaks, since the elided text
        // has to fit on one line. It is elided to one pixel less than the width to leave room
        // against another wrap. The line's start must be read before lay() runs again, because
        // that replaces the layout the line belongs to.
        QString rest = m_shown.mid(last.textStart());
        rest.replace(QChar::LineSeparator, u' ');
        m_shown = m_shown.left(last.textStart())
            + QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, std::max(1, width - 1));
        lay();
    }
    m_layoutWidth = width;
}

// Wraps at maxWidth and returns the widest resulting line, rounded up: lines of 120.2 and 87
// pixels give 121. Starting from 1 keeps the result positive for a text without width. The cached
// layout is afterwards the one for maxWidth.
int RoomPlainText::naturalWidth(int maxWidth) const
{
    layoutAt(maxWidth);
    double widest = 1;
    for (int i = 0; i < m_layout->lineCount(); ++i)
        widest = std::max(widest, m_layout->lineAt(i).naturalTextWidth());
    return std::min(maxWidth, int(std::ceil(widest)));
}

int RoomPlainText::heightForWidth(int width) const
{
    layoutAt(width);
    return m_layoutHeight;
}

QSize RoomPlainText::sizeHint() const
{
    // Text that fits in 480 pixels gets its own width; longer text wraps there, and the height
    // follows from the width chosen.
    const int width = naturalWidth(480);
    return {width, heightForWidth(width)};
}

QString RoomPlainText::selectedText() const
{
    // A drag to the left or upwards leaves the cursor before the anchor, so the two are ordered
    // first.
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    return shownText().mid(from, to - from);
}

void RoomPlainText::selectAll()
{
    m_anchor = 0;
    // Counts the shown text, so when lines are cut the selection ends with the ellipsis and leaves
    // out the hidden rest.
    m_cursor = int(shownText().size());
    update();
}

bool RoomPlainText::copy()
{
    const QString selected = selectedText();
    if (selected.isEmpty())
        return false;
    QApplication::clipboard()->setText(selected);
    return true;
}

int RoomPlainText::positionAt(const QPointF &point) const
{
    layoutAt(width());
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // The first line whose bottom lies below the point wins, and a point under the text falls
        // to the last line. A line's rectangle covers its glyphs, not the extra spacing: with a
        // font height of 20 and a line height of 27, the first line ends at 23.5, and a click at
        // 25 lands on the second.
        if (point.y() < line.rect().bottom() || i == m_layout->lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return 0;
}

void RoomPlainText::paintEvent(QPaintEvent *)
{
    layoutAt(width());
    QPainter painter(this);
    painter.setPen(m_color);
    QList<QTextLayout::FormatRange> selections;
    // Equal positions mean no selection, so no highlight range is passed.
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    m_layout->draw(&painter, QPointF(0, 0), selections);
}

void RoomPlainText::resizeEvent(QResizeEvent *)
{
    layoutAt(width());
}

void RoomPlainText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Both ends move to the click, which clears the old selection and sets the anchor for a drag.
    m_anchor = m_cursor = positionAt(event->position());
    update();
}

void RoomPlainText::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_cursor = positionAt(event->position());
    update();
}

void RoomPlainText::mouseDoubleClickEvent(QMouseEvent *)
{
    selectAll();
}

void RoomPlainText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else
        QWidget::keyPressEvent(event);
}

void RoomPlainText::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("Copy"), this, [this] { copy(); });
    copyAction->setEnabled(!selectedText().isEmpty());
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

} // namespace room_screens

#include "moc_room_plain_text.cpp"
