#pragma once

#include "core/appearance/site_card.h"

#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QWidget>

#include <functional>

namespace site_pages {

// A picture of the application bundle filling its box like a cover (cut, never stretched),
// placed by an alignment of -1 … 1 across and down; an optional dark veil over it.
class AssetPicture : public QWidget
{
    Q_OBJECT

public:
    explicit AssetPicture(const QString &asset, QWidget *parent = nullptr);

    const QString &asset() const { return m_asset; }
    bool loaded() const { return !m_picture.isNull(); }
    void setAlignment(QPointF alignment);
    void setVeil(qreal opacity);
    void setRadius(qreal radius);

    // Draws picture into target as a cover with the alignment.
    static void paintCover(QPainter &painter, const QImage &picture, const QRectF &target, QPointF alignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_asset;
    QImage m_picture;
    QPointF m_alignment;
    qreal m_veil = 0;
    qreal m_radius = 0;
};

// A site card that runs open when clicked anywhere on it.
class ClickableCard : public core::SiteCard
{
    Q_OBJECT

public:
    ClickableCard(QWidget *child, int padding, std::function<void()> open, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_open;
};

// Reads an image of the application bundle ("assets/..."); null when it is missing.
QImage bundleImage(const QString &asset);

} // namespace site_pages
