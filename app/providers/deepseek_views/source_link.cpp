/*
 * Builds a clickable entry from a title label, a shortened address and an arrow mark, and tints
 * its background while it is hovered, focused or pressed. The address is painted by a widget of
 * its own whose line breaking lives in linesFor(). Both heightForWidth() and paintEvent() call
 * that function, so the height asked for and the lines drawn agree at the same width.
 */
#include "providers/deepseek_views/source_link.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

namespace providers {
namespace {

constexpr int kMaxLines = 2;

} // namespace

SourceLink::SourceLink(const QString &title, const QString &url, QWidget *parent)
    : QAbstractButton(parent)
    , m_url(url)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(url);
    // The title sits in a child label and the button's own text stays unset, so the name is given
    // to assistive tools here.
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);
    auto *address = new TwoLineText(url, this);
    QPalette muted = address->palette();
    // TwoLineText paints with the WindowText role, so the muted colour has to be stored under that
    // role.
    muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    address->setPalette(muted);
    auto *mark = new QLabel(QStringLiteral("↗"), this);
    mark->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(1);
    layout->addWidget(titleLabel, 0, 0);
    layout->addWidget(address, 1, 0);
    layout->addWidget(mark, 0, 1, 2, 1);
    layout->setColumnStretch(0, 1);
}

// Paints just the tint; the child widgets draw themselves on top of it.
void SourceLink::paintEvent(QPaintEvent *)
{
    if (!underMouse() && !hasFocus() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlphaF(isDown() ? 0.18 : 0.08);
    painter.setBrush(shade);
    painter.drawRoundedRect(rect(), 6, 6);
}

TwoLineText::TwoLineText(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList TwoLineText::linesFor(int width) const
{
    QStringList lines;
    if (width <= 0 || m_text.isEmpty())
        return lines;
    QTextLayout layout(m_text, font());
    QTextOption option;
    // An address may hold no spaces to break at, so a line may end after any character.
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and elides it to the width: an
        // address needing five lines shows one full line and one cut line. A remainder that fits
        // stays whole.
        if (lines.size() == kMaxLines - 1) {
            lines.append(fontMetrics().elidedText(m_text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

int TwoLineText::heightForWidth(int width) const
{
    // An empty text or a width of 0 still gets the height of one line.
    return int(std::max<qsizetype>(linesFor(width).size(), 1)) * fontMetrics().lineSpacing();
}

QSize TwoLineText::sizeHint() const
{
    // A text 1000 pixels wide hints at 480 pixels and two lines.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 480);
    return {width, heightForWidth(width)};
}

QSize TwoLineText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 8, fontMetrics().lineSpacing()};
}

void TwoLineText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // drawText() takes the baseline, so the first line starts one ascent below the top.
    int y = fontMetrics().ascent();
    for (const QString &line : linesFor(width())) {
        painter.drawText(0, y, line);
        y += fontMetrics().lineSpacing();
    }
}

} // namespace providers

#include "moc_source_link.cpp"
