/*
 * Reads language, title and text from a code block's pre element, prepares the text for a
 * QTextLayout and paints the frame around it. codeLayoutText swaps line breaks one character for
 * one, so the positions that codeFormats counts over the highlighter's runs still fit the text.
 * The copy button, the code area and the frame are all derived from the same box, so a change to
 * one measure has to suit all three.
 */
#include "articles/code_block_frame.h"

#include "articles/rich_text_blocks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace articles {

namespace {

constexpr double kIcon = 14;
constexpr double kButtonPadding = 8;

// Finds a code element at any depth; null tells the callers to fall back.
const DomNode *firstCode(const DomNode &pre)
{
    for (DomNode *element : pre.descendantElements())
        if (element->isElement(QStringLiteral("code")))
            return element;
    return nullptr;
}

QFont captionFont()
{
    return articleMonospaceFont(12.8);
}

// at is the position shared by the whole tree: a run's own text comes first, then its children. A
// run starting at 5 with "ab" and a child "c" places the child at 7 and leaves at on 8. A run
// without a colour takes the one around it.
void appendFormats(QList<QTextLayout::FormatRange> &formats, const HighlightRun &run, const QColor &around, int &at)
{
    const QColor color = run.color.value_or(around);
    const int start = at;
    at += int(run.text.size());
    for (const HighlightRun &child : run.children)
        appendFormats(formats, child, color, at);
    // Text that keeps the surrounding colour needs no range, and an empty run would give one of
    // length zero.
    if (color != around && at > start) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = at - start;
        range.format.setForeground(color);
        formats.append(range);
    }
}

void paintCopyIcon(QPainter &painter, const QRectF &icon, bool copied, const QColor &ink)
{
    painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (copied) {
        QPainterPath check;
        check.moveTo(icon.left() + 2, icon.center().y());
        check.lineTo(icon.left() + icon.width() * 0.42, icon.bottom() - 3);
        check.lineTo(icon.right() - 1.5, icon.top() + 3);
        painter.drawPath(check);
        return;
    }
    // At a 14px icon a side is 8.96px, so the squares span 1 to 9.96 and 4.04 to 13 and overlap
    // like two sheets.
    const double side = icon.width() * 0.64;
    painter.drawRoundedRect(QRectF(icon.left() + 1, icon.top() + 1, side, side), 2, 2);
    painter.drawRoundedRect(QRectF(icon.right() - side - 1, icon.bottom() - side - 1, side, side), 2, 2);
}

} // namespace

QString codeBlockLanguage(const DomNode &pre)
{
    const DomNode *code = firstCode(pre);
    if (!code || !code->hasAttribute(QStringLiteral("class")))
        return {};
    QString language = code->attribute(QStringLiteral("class"));
    const qsizetype at = language.indexOf(QLatin1String("language-"));
    // The prefix has 9 characters: "language-cpp wide" becomes "cpp wide" and then "cpp". A class
    // without the prefix is itself taken as the language, up to its first blank.
    if (at >= 0)
        language.remove(at, 9);
    const qsizetype blank = language.indexOf(QLatin1Char(' '));
    return blank < 0 ? language : language.left(blank);
}

QString codeBlockTitle(const DomNode &pre)
{
    static const QRegularExpression title(QStringLiteral("title=\"([^\"\\r\\n]*)\""));
    const QRegularExpressionMatch match = title.match(pre.attribute(QStringLiteral("data-metadata")));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString codeBlockCode(const DomNode &pre)
{
    const DomNode *code = firstCode(pre);
    // A pre without a code element is read as a whole.
    return code ? code->textContent() : pre.textContent();
}

QString codeBlockCaption(const QString &title, const QString &language)
{
    if (!title.isEmpty())
        return title;
    return language.isEmpty() ? QStringLiteral("text") : language;
}

QString codeLayoutText(const QString &code)
{
    QString text = code;
    // One final line break is cut so that no empty line is laid out at the end; "a\n\n" still
    // keeps one blank line. QTextLayout breaks at the line separator, not at a newline.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

QList<QTextLayout::FormatRange> codeFormats(const std::vector<HighlightRun> &runs)
{
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const HighlightRun &run : runs)
        appendFormats(formats, run, kCodeInk, at);
    return formats;
}

QRectF codeCopyButton(const CodeFrame &frame)
{
    const double text = QFontMetricsF(captionFont()).horizontalAdvance(frame.button);
    // Comes to 36 plus the label's width, so a 40px label gives 76px. The right edge stays put,
    // and a longer label grows to the left.
    const double width = kButtonPadding + kIcon + 6 + text + kButtonPadding;
    return {frame.box.right() - 6 - width, frame.box.top() + 5, width, kCodeCaptionHeight - 10};
}

QRectF codeArea(const QRectF &box)
{
    return box.adjusted(1, kCodeCaptionHeight + 1, -1, -1);
}

void paintCodeFrame(QPainter &painter, const CodeFrame &frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels; without it antialiasing
    // would smear the line over two.
    const QRectF box = frame.box.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 10, 10);
    painter.fillPath(outline, kCodeBackground);
    // Clipping gives the caption bar the rounded top corners. It is lifted before the border is
    // drawn, or the outer half of the line would be cut off.
    painter.setClipPath(outline);
    // With the inset above, the extra half pixel ends the bar exactly where codeArea begins.
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), kCodeCaptionHeight + 0.5), kCodeCaptionBar);
    painter.setClipping(false);
    painter.setPen(QPen(frame.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(kCodeCaptionInk);
    const QRectF button = codeCopyButton(frame);
    // Centres the text in the bar: an ascent of 12 and a descent of 4 put the baseline 4 below the
    // middle.
    const double baseline = box.top() + (kCodeCaptionHeight + metrics.ascent() - metrics.descent()) / 2;
    // Space is given out from the right: button, then notice, then the caption, which is shortened
    // to what remains. In a very narrow box that may be less than nothing, hence the floor of
    // zero.
    double right = button.left() - 8;
    if (!frame.notice.isEmpty()) {
        const double width = metrics.horizontalAdvance(frame.notice);
        right -= width;
        painter.drawText(QPointF(right, baseline), frame.notice);
        right -= 12;
    }
    const QString caption = metrics.elidedText(frame.caption, Qt::ElideRight, std::max(0.0, right - box.left() - kCodePaddingX));
    painter.drawText(QPointF(box.left() + kCodePaddingX, baseline), caption);

    const QRectF icon(button.left() + kButtonPadding, button.center().y() - kIcon / 2, kIcon, kIcon);
    paintCopyIcon(painter, icon, frame.copied, kCodeCaptionInk);
    painter.setPen(kCodeCaptionInk);
    painter.drawText(QPointF(icon.right() + 6, baseline), frame.button);
    painter.restore();
}

void paintSidewaysThumb(QPainter &painter, const QRectF &box, double contentWidth, double scrollX, const QColor &color)
{
    // The tolerance hides the thumb when content is wider only by rounding, and the divisions
    // below then have a positive divisor.
    if (contentWidth <= box.width() + 0.5)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // With 800 of content in a box of 400 the thumb is 200 wide; scrolled to the end, at 400, it
    // starts at 200 and touches the right edge.
    const double along = scrollX / contentWidth * box.width();
    painter.drawRoundedRect(QRectF(box.left() + along, box.bottom() - 5, box.width() * box.width() / contentWidth, 4), 2, 2);
    painter.restore();
}

} // namespace articles
