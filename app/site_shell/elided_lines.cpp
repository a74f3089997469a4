/*
 * Breaks a text into lines with QTextLayout and shortens only the last permitted one, if text
 * remains after it.
 */
#include "site_shell/elided_lines.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace site_shell {

QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    const int lineWidth = std::max(width, 40);
    QTextLayout layout(text, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    QStringList lines;
    for (int line = 0; line < maxLines; ++line) {
        QTextLine next = layout.createLine();
        if (!next.isValid())
            break;
        next.setLineWidth(lineWidth);
        const QString part = text.mid(next.textStart(), next.textLength());
        // With maxLines 2 and 30 characters, a second line ending at 20 is cut, while one ending
        // at 30 stays whole.
        if (line == maxLines - 1 && next.textStart() + next.textLength() < text.size()) {
            // The part alone already fits the width and would come back unmarked, so the ellipsis
            // is added before eliding.
            QString last = QFontMetrics(font).elidedText(part + QStringLiteral("…"), Qt::ElideRight, lineWidth);
            if (!last.endsWith(u'…'))
                last += u'…';
            lines.append(last);
            break;
        }
        lines.append(part);
    }
    layout.endLayout();
    return lines;
}

} // namespace site_shell
