#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace core {
class SitePalette;
}

namespace site_shell {

// The seasonal page background: the season's picture covering the area (centred on wide
// windows, right of centre at the top on narrow ones) under a horizontal veil of the palette's
// background colour; the child lies over both. The first paint of a size and look draws straight
// onto the page; a layer of the whole is kept once a large part is painted again, and the scaled
// picture only once the look changes over it.
class SiteBackground : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxDecodeHeight = 1600;

    explicit SiteBackground(QWidget *child = nullptr, QWidget *parent = nullptr);
    ~SiteBackground() override;

    QWidget *child() const { return m_child; }
    void setChild(QWidget *child);

    // The picture's path for the current season and brightness.
    QString picturePath() const;
    // The height the picture is decoded at: the screen's height in device pixels, 1 to 1600.
    int decodeHeight() const;
    // Where the picture sits horizontally and vertically, -1 to 1 (0 is the centre).
    QPointF alignment() const;

    // The veil's opacities at the stops 0, 0.24, 0.5, 0.76 and 1.
    static QList<qreal> veilOpacities(bool dark);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &picture();
    void paintArt(QPainter &painter, QPointF align);
    // The page colour, the picture (or art: the picture already scaled) and the veil.
    void paintLook(QPainter &painter, const core::SitePalette &palette, QPointF align, const QPixmap *art);
    // Whether a paint of region in the look key is better served by a layer of the whole.
    bool worthALayer(const QRegion &region, const QString &key);

    QWidget *m_child = nullptr;
    // The picture a worker decodes for the first paint, until that paint takes it.
    QString m_aheadFile;
    int m_aheadHeight = 0;
    QString m_picturePath;
    int m_pictureHeight = 0;
    QImage m_picture;
    // The picture scaled to the widget (kept only while the colours change over it), and the
    // layer with the colours and veil over it.
    QPixmap m_art;
    QString m_artKey;
    QPixmap m_layer;
    QString m_layerKey;
    // The look and art of the last paint, straight or through the layer.
    QString m_paintedKey;
    QString m_paintedArtKey;
    // Paints of a quarter of the area or more in the last look, straight onto the page.
    static constexpr int kStraightLargePaints = 2;
    int m_largePaints = 0;
};

} // namespace site_shell
