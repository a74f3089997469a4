#include "core/appearance/site_card.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/theme_transition.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace core {

SiteCard::SiteCard(QWidget *child, int padding, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_padding(padding)
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(0);
    m_shown = m_target = paletteShape();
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
    retarget();
}

SiteCard::Shape SiteCard::paletteShape() const
{
    const SitePalette palette = SitePalette::of(this);
    return {palette.surface(), palette.line(), m_radius};
}

void SiteCard::retarget()
{
    const Shape target = paletteShape();
    if (target == m_target)
        return;
    m_target = target;
    // A change during a glide starts from what is on screen.
    m_from = m_shown;
    const bool gliding = startGlide(this, m_animation, kShapeMillis, [this](double t) {
        m_shown = {lerpColor(m_from.fill, m_target.fill, t), lerpColor(m_from.border, m_target.border, t),
                   m_from.radius + (m_target.radius - m_from.radius) * t};
        updateMask();
        update();
    });
    if (!gliding) {
        m_shown = m_target;
        updateMask();
        update();
    }
}

bool SiteCard::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ParentChange:
    case QEvent::StyleChange:
        retarget();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SiteCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_shown.radius, m_shown.radius);
    painter.fillPath(card, m_shown.fill);
    painter.setPen(QPen(m_shown.border, 1));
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
    shape.addRoundedRect(QRectF(rect()), m_shown.radius, m_shown.radius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace core

#include "moc_site_card.cpp"
