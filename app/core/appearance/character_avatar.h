#pragma once

#include <QString>
#include <QWidget>

namespace core {

// The companion's portrait cut to a rounded square of size x size logical pixels: the 4:5
// portrait is drawn 3.5 sizes wide and placed so that its face fills the square. Decoration
// only: it has no accessible name, the text beside it carries the meaning.
class CharacterAvatar : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kPortraitAsset = "assets/images/venloe-portrait.webp";

    // portrait: an image file; empty means the shipped portrait.
    CharacterAvatar(double size, double radius, QWidget *parent = nullptr, QString portrait = {});

    double side() const { return m_size; }
    double radius() const { return m_radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints the avatar into the square at topLeft; for views that draw rows themselves.
    static void paint(QPainter &painter, QPointF topLeft, double size, double radius, const QString &portrait = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    double m_radius;
    QString m_portrait;
};

} // namespace core
