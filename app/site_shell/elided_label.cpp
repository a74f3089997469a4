/*
 * Wraps and draws the label's text itself instead of leaving it to QLabel. Painting, sizeHint and
 * heightForWidth all get their lines from linesAt, so the height reported for a width matches what
 * is drawn at it.
 */
#include "site_shell/elided_label.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace site_shell {

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(text, parent), m_maxLines(std::max(1, maxLines))
{
    // The width hint is that of the whole text on one line; Ignored keeps a long text from forcing
    // its layout that wide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int lines = std::max<int>(1, shownLines().size());
    return {metrics.horizontalAdvance(text()), metrics.lineSpacing() * lines};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

int ElidedLabel::heightForWidth(int width) const
{
    return QFontMetrics(font()).lineSpacing() * std::max<int>(1, linesAt(width).size());
}

QStringList ElidedLabel::shownLines() const
{
    return linesAt(width());
}

QStringList ElidedLabel::linesAt(int width) const
{
    const QFontMetrics metrics(font());
    const int available = std::max(1, width);
    QStringList lines;
    QTextLayout layout(text(), font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        const QString part = text().mid(line.textStart(), line.textLength());
        if (lines.size() + 1 == m_maxLines) {
            // The last allowed line takes all the remaining text, not just its own part: with a
            // limit of 2, a text of three lines has its second and third joined by simplified and
            // cut to the width.
            lines << metrics.elidedText(text().mid(line.textStart()).simplified(), Qt::ElideRight, available);
            break;
        }
        lines << part.trimmed();
    }
    layout.endLayout();
    return lines;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    // drawText takes the baseline, so the first line starts one ascent down.
    int y = metrics.ascent();
    for (const QString &line : shownLines()) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

} // namespace site_shell

#include "moc_elided_label.cpp"
