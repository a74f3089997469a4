#include "core/appearance/site_card.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/theme_transition.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace core {

namespace {

SiteCard::Shape blendShapes(const SiteCard::Shape &from, const SiteCard::Shape &to, double t)
{
    return {lerpColor(from.fill, to.fill, t), lerpColor(from.border, to.border, t),
            from.radius + (to.radius - from.radius) * t};
}

} // namespace

SiteCard::SiteCard(QWidget *child, int padding, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_padding(padding),
      m_glide(this, kShapeMillis, blendShapes, [this] {
          updateMask();
          update();
      })
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(0);
    m_glide.reset(paletteShape());
    setChild(child);
}

void SiteCard::setChild(QWidget *child)
{
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void SiteCard::setPadding(int padding)
{
    m_padding = padding;
    m_layout->setContentsMargins(padding, padding, padding, padding);
}

void SiteCard::setClipsContent(bool clips)
{
    m_clips = clips;
    updateMask();
}

void SiteCard::setRadius(qreal radius)
{
    m_radius = radius;
    m_glide.retarget(paletteShape());
}

SiteCard::Shape SiteCard::paletteShape() const
{
    const SitePalette palette = SitePalette::of(this);
    return {palette.surface(), palette.line(), m_radius};
}

bool SiteCard::event(QEvent *event)
{
    if (m_glide.isLookChange(event))
        m_glide.retarget(paletteShape());
    return QWidget::event(event);
}

void SiteCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_glide.shown().radius, m_glide.shown().radius);
    painter.fillPath(card, m_glide.shown().fill);
    painter.setPen(QPen(m_glide.shown().border, 1));
    painter.drawPath(card);
}

void SiteCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void SiteCard::updateMask()
{
    if (!m_clips) {
        clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_glide.shown().radius, m_glide.shown().radius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace core

#include "moc_site_card.cpp"
