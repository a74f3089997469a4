/*
 * A clickable row with a wrapped title, an optional subtitle and optional icons at both ends,
 * whose height follows from its width. layoutFor measures the texts for the size hints as well as
 * for paintEvent, so the space asked for and the drawing agree only while both use the same fonts,
 * insets and wrap flag. Hover and focus affect the painting alone.
 */
#include "site_shell/site_list_row.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "site_shell/site_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace site_shell {

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kGap = 2;
constexpr int kIcon = 18;
constexpr int kIconGap = 10;
constexpr int kLeadingGap = 14;

} // namespace

const QString SiteListRow::kChevron = QStringLiteral(":/site_shell/icons/chevronRight.svg");
const QString SiteListRow::kForwardArrow = QStringLiteral(":/site_shell/icons/arrowRight.svg");

// Text rectangles in widget coordinates; subtitle stays empty when there is none, and height
// includes the padding above and below.
struct SiteListRow::Layout
{
    QRect title;
    QRect subtitle;
    int height = 0;
};

SiteListRow::SiteListRow(const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), m_subtitle(subtitle)
{
    setText(title);
    // Joins both texts, since assistive tools would otherwise be given only the button's text,
    // which is the title.
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the row when the mouse enters or leaves; paintEvent reads underMouse and
    // would otherwise show a stale state.
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts consult heightForWidth only with this flag; without it a row narrower than its size
    // hint would not gain height for the extra lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SiteListRow::setTrailingIcon(const QString &resource)
{
    m_trailing = resource;
    update();
}

void SiteListRow::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    setAccessibleName(subtitle.isEmpty() ? text() : text() + QStringLiteral(", ") + subtitle);
    updateGeometry();
    update();
}

void SiteListRow::setLeadingIcon(const QString &resource, int size)
{
    m_leading = resource;
    // Size 0 is what layoutFor and paintEvent take as "no icon", so an empty resource overrides
    // whatever size was passed.
    m_leadingSize = resource.isEmpty() ? 0 : size;
    updateGeometry();
    update();
}

void SiteListRow::setCard(bool card)
{
    m_card = card;
    update();
}

QFont SiteListRow::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont SiteListRow::subtitleFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    return font;
}

SiteListRow::Layout SiteListRow::layoutFor(int width) const
{
    const int leading = m_leadingSize > 0 ? m_leadingSize + kLeadingGap : 0;
    // For width 360 with a 24 pixel leading icon and a trailing icon: 360 - 28 - 38 - 28 = 266.
    // The floor of 40 keeps a usable wrapping width in a very narrow row.
    const int textWidth = qMax(40, width - 2 * kPadX - leading - (m_trailing.isEmpty() ? 0 : kIcon + kIconGap));
    const int flags = Qt::TextWordWrap;
    Layout layout;
    // The height of 10000 is just room to wrap in; only the measured height is used. The rectangle
    // keeps the full textWidth, so drawing breaks the lines where measuring did.
    const QRect title = QFontMetrics(titleFont()).boundingRect(QRect(0, 0, textWidth, 10000), flags, text());
    layout.title = QRect(kPadX + leading, kPadY, textWidth, title.height());
    // QRect::bottom is the last row inside: a title at 10 with height 20 has bottom 29, and the
    // next free row is 30.
    int bottom = layout.title.bottom() + 1;
    if (!m_subtitle.isEmpty()) {
        const QRect sub = QFontMetrics(subtitleFont()).boundingRect(QRect(0, 0, textWidth, 10000), flags, m_subtitle);
        layout.subtitle = QRect(kPadX + leading, bottom + kGap, textWidth, sub.height());
        bottom = layout.subtitle.bottom() + 1;
    }
    // The texts sit centred beside an icon taller than they are.
    const int iconHeight = m_leadingSize + 2 * kPadY;
    // Example: a 48 pixel icon and a 20 pixel title give iconHeight 68 and bottom 30. The shift is
    // (68 - 30 - 10) / 2 = 14, so the title covers 24 to 44, centred on 34, and the height becomes
    // 68.
    if (bottom + kPadY < iconHeight) {
        const int shift = (iconHeight - bottom - kPadY) / 2;
        layout.title.translate(0, shift);
        layout.subtitle.translate(0, shift);
        bottom = iconHeight - kPadY;
    }
    layout.height = bottom + kPadY;
    return layout;
}

int SiteListRow::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

QSize SiteListRow::sizeHint() const
{
    const int width = 360;
    return {width, heightForWidth(width)};
}

QSize SiteListRow::minimumSizeHint() const
{
    // Measured at the current width, so the minimum height grows as the row narrows and its texts
    // wrap onto more lines.
    return {120, heightForWidth(qMax(width(), 120))};
}

void SiteListRow::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels; on the bare edge half of
    // it would be clipped.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, m_card ? 16 : 12, m_card ? 16 : 12);
    // A card has its fill and outline at all times and only changes shade; a plain row gets a
    // background just while hovered or focused.
    if (m_card) {
        painter.fillPath(shape, underMouse() || hasFocus() ? palette.soft() : palette.low());
        painter.setPen(QPen(palette.line(), 1));
        painter.drawPath(shape);
    } else if (underMouse() || hasFocus()) {
        painter.fillPath(shape, core::withOpacity(palette.soft(), 0.8));
    }
    const Layout layout = layoutFor(width());
    painter.setPen(palette.ink());
    painter.setFont(titleFont());
    painter.drawText(layout.title, Qt::TextWordWrap, text());
    if (!m_subtitle.isEmpty()) {
        painter.setPen(palette.muted());
        painter.setFont(subtitleFont());
        painter.drawText(layout.subtitle, Qt::TextWordWrap, m_subtitle);
    }
    if (m_leadingSize > 0) {
        const QImage icon = tintedLineDrawing(m_leading, m_leadingSize, devicePixelRatioF(), palette.accent());
        // Centred on the full row height, which is also where layoutFor centres the texts when the
        // icon is taller than they are.
        painter.drawImage(QRectF(kPadX, (height() - m_leadingSize) / 2.0, m_leadingSize, m_leadingSize), icon);
    }
    if (!m_trailing.isEmpty()) {
        const QImage icon = tintedLineDrawing(m_trailing, kIcon, devicePixelRatioF(), palette.muted());
        painter.drawImage(QRectF(width() - kPadX - kIcon, (height() - kIcon) / 2.0, kIcon, kIcon), icon);
    }
}

} // namespace site_shell

#include "moc_site_list_row.cpp"
