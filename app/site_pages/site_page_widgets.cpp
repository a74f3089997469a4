/*
 * Paints bundle pictures as covers and gives cards a click action. A picture is read once, on
 * construction; the setters change only how it is drawn and ask for a repaint.
 */
#include "site_pages/site_page_widgets.h"

#include "core/bundle_assets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace site_pages {

QImage bundleImage(const QString &asset)
{
    return QImage(core::bundleAssetPath(asset));
}

AssetPicture::AssetPicture(const QString &asset, QWidget *parent)
    : QWidget(parent), m_asset(asset), m_picture(bundleImage(asset))
{
    setAttribute(Qt::WA_OpaquePaintEvent, m_radius == 0);
}

void AssetPicture::setAlignment(QPointF alignment)
{
    m_alignment = alignment;
    update();
}

void AssetPicture::setVeil(qreal opacity)
{
    m_veil = opacity;
    update();
}

void AssetPicture::setRadius(qreal radius)
{
    m_radius = radius;
    // Opaque painting promises Qt that every pixel gets drawn. Rounded corners are clipped away
    // and stay undrawn, so the promise holds only at radius 0.
    setAttribute(Qt::WA_OpaquePaintEvent, radius == 0);
    update();
}

void AssetPicture::paintCover(QPainter &painter, const QImage &picture, const QRectF &target, QPointF alignment)
{
    if (picture.isNull() || target.isEmpty())
        return;
    // The larger ratio fills both sides. A 200x100 picture in a 100x100 target at the origin gets
    // scale 1, not 0.5, and is 200 wide; alignments -1, 0 and 1 then put its left edge at 0, -50
    // and -100.
    const qreal scale = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF shown(picture.width() * scale, picture.height() * scale);
    const qreal x = target.left() + (target.width() - shown.width()) * (alignment.x() + 1) / 2;
    const qreal y = target.top() + (target.height() - shown.height()) * (alignment.y() + 1) / 2;
    // The picture may reach past target and no clip is set here, so the caller's painter has to
    // cut it.
    painter.drawImage(QRectF(QPointF(x, y), shown), picture);
}

void AssetPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.setClipPath(clip);
    }
    // paintCover draws nothing for a null picture, so this fill is all that shows then.
    if (m_picture.isNull())
        painter.fillRect(rect(), QColor(0x2A, 0x30, 0x40));
    paintCover(painter, m_picture, QRectF(rect()), m_alignment);
    if (m_veil > 0)
        painter.fillRect(rect(), QColor(0, 0, 0, int(m_veil * 255)));
}

ClickableCard::ClickableCard(QWidget *child, int padding, std::function<void()> open, QWidget *parent)
    : core::SiteCard(child, padding, parent), m_open(std::move(open))
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the card cancels the click, and an empty callback is ignored.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
        m_open();
}

} // namespace site_pages

#include "moc_site_page_widgets.cpp"
