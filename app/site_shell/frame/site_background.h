#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace site_shell {

// The seasonal page background: the season's picture covering the area (centred on wide
// windows, right of centre at the top on narrow ones) under a horizontal veil of the palette's
// background colour; the child lies over both. The painted layer is kept per size and look; the
// scaled picture only once the look changes over it.
class SiteBackground : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxDecodeHeight = 1600;

    explicit SiteBackground(QWidget *child = nullptr, QWidget *parent = nullptr);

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

    QWidget *m_child = nullptr;
    QString m_picturePath;
    int m_pictureHeight = 0;
    QImage m_picture;
    // The picture scaled to the widget (kept only while the colours change over it), and the
    // layer with the colours and veil over it.
    QPixmap m_art;
    QString m_artKey;
    QPixmap m_layer;
    QString m_layerKey;
    QString m_layerArtKey;
};

} // namespace site_shell
