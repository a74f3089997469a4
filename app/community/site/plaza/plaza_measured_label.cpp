#include "community/site/plaza/plaza_measured_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>

namespace community {

namespace {

constexpr qsizetype kRememberedBoxes = 12;

} // namespace

PlazaMeasuredLabel::PlazaMeasuredLabel(const QString &text, Tone tone, qreal pixelSize, int weight, QWidget *parent)
    : site_shell::SiteLabel(text, tone, pixelSize, weight, parent)
{
    setTranslate(false);
    setWordWrap(true);
}

bool PlazaMeasuredLabel::measuresItself() const
{
    const Qt::TextFormat format = textFormat();
    const bool plain = format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text()));
    const auto selecting = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // An empty label is no text label to QLabel: it sizes it otherwise.
    return !text().isEmpty() && plain && wordWrap() && !(textInteractionFlags() & selecting) && margin() == 0
           && indent() <= 0 && frameWidth() == 0 && pixmap().isNull() && !movie() && !buddy()
           && (alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft && !text().isRightToLeft();
}

QRect PlazaMeasuredLabel::textBox(int width) const
{
    if (m_laidText != text() || m_laidFont != font()) {
        m_laid.clear();
        m_laidText = text();
        m_laidFont = font();
    }
    // Greedy wrapping breaks a text alike at every width from its widest line up to the width
    // it was laid out at, so one layout answers for all of them; a text on one line stays so at
    // any wider width too.
    for (const Laid &laid : std::as_const(m_laid)) {
        if (laid.width == width || (laid.box.width() <= width && (width <= laid.width || laid.oneLine)))
            return laid.box;
    }
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextWordWrap;
    const QFontMetrics metrics = fontMetrics();
    const QRect box = metrics.boundingRect(0, 0, width, 2000, flags, text());
    // Two lines are at least twice as high as the font; a line break makes a second line.
    const bool oneLine = box.height() < 2 * metrics.height() && !text().contains(u'\n');
    if (m_laid.size() >= kRememberedBoxes)
        m_laid.clear();
    m_laid.append({width, box, oneLine});
    return box;
}

QSize PlazaMeasuredLabel::measuredSize(int width) const
{
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QFontMetrics metrics = fontMetrics();
    // Without a width the label tries a line of about 80 characters, then half and a quarter of
    // it for a short text.
    const bool trying = width < 0;
    if (trying)
        width = std::min(metrics.averageCharWidth() * 80, maximumSize().width());
    width -= around.width();
    QRect box = textBox(width);
    if (trying && box.height() < 4 * metrics.lineSpacing() && box.width() > width / 2)
        box = textBox(width / 2);
    if (trying && box.height() < 2 * metrics.lineSpacing() && box.width() > width / 4)
        box = textBox(width / 4);
    return (box.size() + around).expandedTo(minimumSize());
}

QSize PlazaMeasuredLabel::sizeHint() const
{
    if (!measuresItself())
        return site_shell::SiteLabel::sizeHint();
    ensurePolished();
    return measuredSize(-1);
}

QSize PlazaMeasuredLabel::minimumSizeHint() const
{
    if (!measuresItself())
        return site_shell::SiteLabel::minimumSizeHint();
    ensurePolished();
    // The widest word's width, and one line's height at most.
    return {measuredSize(0).width(), std::min(measuredSize(QWIDGETSIZE_MAX).height(), measuredSize(-1).height())};
}

int PlazaMeasuredLabel::heightForWidth(int width) const
{
    return measuresItself() ? measuredSize(width).height() : site_shell::SiteLabel::heightForWidth(width);
}

void PlazaMeasuredLabel::changeEvent(QEvent *event)
{
    m_laid.clear();
    site_shell::SiteLabel::changeEvent(event);
}

} // namespace community

#include "moc_plaza_measured_label.cpp"
