/*
 * Draws and sizes a navigation entry in two shapes: a row with the icon beside the label, and a
 * stacked item with the icon above it. The checked state of the button is the active mark, which
 * setActive writes and paintEvent reads to choose colours. The size hints and the painting share
 * the same icon size and similar paddings, so a change to one usually needs the other.
 */
#include "site_shell/navigation/site_nav_button.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "site_shell/site_icon.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace site_shell {

namespace {
constexpr int kIconSize = 18;
}

SiteNavButton::SiteNavButton(const QString &icon, const QString &label, Shape shape, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_shape(shape)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    // The mark follows the page, never a click.
    connect(this, &QAbstractButton::toggled, this, [this](bool) { update(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SiteNavButton::setActive(bool active)
{
    // Blocked signals keep listeners of toggled from taking this for a user action. The repaint
    // connected in the constructor is silenced too, so update() is called here.
    const QSignalBlocker quiet(this);
    setChecked(active);
    update();
}

QSize SiteNavButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_shape == Shape::Stacked)
        return {qMax(kIconSize, metrics.horizontalAdvance(text())) + 8, kIconSize + metrics.height() + 14};
    // The painted row uses 14 + 18 + 10 before the text and 10 after it, 52 in all; the hint
    // reserves 58, so a label at the hinted width is not elided.
    return {kIconSize + 12 + metrics.horizontalAdvance(text()) + 28, qMax(40, metrics.height() + 18)};
}

QSize SiteNavButton::minimumSizeHint() const
{
    // The minimum width ignores the label, so a layout may squeeze an entry below its text;
    // paintEvent then elides a row's label or shrinks a stacked one.
    const QSize hint = sizeHint();
    return {m_shape == Shape::Stacked ? 24 : 60, hint.height()};
}

void SiteNavButton::keyPressEvent(QKeyEvent *event)
{
    // Checkable buttons toggle on Space; an entry is pressed instead.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SiteNavButton::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = isChecked();
    QColor ink = m_ink.isValid() ? m_ink : palette.ink();
    if (m_shape == Shape::Row) {
        QPainterPath box;
        // The half-pixel inset puts the 1 pixel outline on whole pixels and keeps it inside the
        // widget.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        if (active) {
            painter.fillPath(box, palette.selected());
            painter.setPen(QPen(palette.accent(), 1));
            painter.drawPath(box);
        } else if (underMouse() || hasFocus()) {
            painter.fillPath(box, core::withOpacity(palette.accent(), 0.08));
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette.accent(), 2));
            painter.drawPath(box);
        }
        const qreal ratio = devicePixelRatioF();
        const QRectF iconBox(14, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
        painter.drawImage(iconBox, siteIconImage(m_icon, kIconSize, ratio, active ? palette.accent() : ink));
        painter.setPen(ink);
        const QRect textBox = rect().adjusted(14 + kIconSize + 10, 0, -10, 0);
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textBox.width()));
        return;
    }
    // The active colour replaces the ink for icon and label alike; a row instead keeps its ink for
    // the text and gives only the icon the accent.
    if (active && m_activeColor.isValid())
        ink = m_activeColor;
    if (hasFocus()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        painter.fillPath(box, core::withOpacity(palette.accent(), 0.1));
    }
    const qreal ratio = devicePixelRatioF();
    const QFontMetrics metrics(font());
    const qreal top = (height() - kIconSize - metrics.height() - 2) / 2.0;
    painter.drawImage(QRectF((width() - kIconSize) / 2.0, top, kIconSize, kIconSize),
                      siteIconImage(m_icon, kIconSize, ratio, ink));
    // Scaled down to fit: a label wider than the item shrinks.
    QFont font = this->font();
    const int advance = metrics.horizontalAdvance(text());
    // With a width of 50 and a label 60 wide at 13 pixels, the size becomes 13 * 46 / 60, cut to
    // 9; it never goes below 8. QFontInfo is asked because QFont::pixelSize() is -1 for a font set
    // in points. The advance > 0 test prevents a division by zero for an empty label in an item
    // narrower than 4.
    if (advance > width() - 4 && advance > 0)
        font.setPixelSize(qMax(8, int(QFontInfo(font).pixelSize() * (width() - 4.0) / advance)));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, top + kIconSize + 2, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace site_shell

#include "moc_site_nav_button.cpp"
