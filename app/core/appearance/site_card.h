#pragma once

#include "core/appearance/look_glide.h"

#include <QColor>
#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace core {

// The basic site panel: the palette's surface colour with 20-pixel corners and a 1-pixel border
// in the line colour, the child inside the padding. A change of its shape (colours, corners)
// glides over 200 ms, or jumps under reduced motion or while the card is hidden.
class SiteCard : public QWidget
{
    Q_OBJECT

public:
    struct Shape
    {
        QColor fill;
        QColor border;
        qreal radius = 20;

        bool operator==(const Shape &) const = default;
    };

    static constexpr int kShapeMillis = 200;
    static constexpr qreal kRadius = 20;

    explicit SiteCard(QWidget *child = nullptr, int padding = 22, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Replaces (and deletes) the child.
    void setChild(QWidget *child);
    int padding() const { return m_padding; }
    void setPadding(int padding);
    // Clips what the child paints to the rounded corners (heroes with pictures).
    void setClipsContent(bool clips);
    bool clipsContent() const { return m_clips; }

    // The shape drawn now and the one the card is moving to.
    const Shape &shownShape() const { return m_glide.shown(); }
    const Shape &targetShape() const { return m_glide.target(); }
    // The running glide, or nullptr.
    QVariantAnimation *shapeAnimation() const { return m_glide.animation(); }
    // A corner radius other than the usual 20 (animated like any change of shape).
    void setRadius(qreal radius);
    // Paints a card's shape over size at the painter's origin as one rounded outline, filled.
    static void paintOutline(QPainter &painter, QSize size, const Shape &shape);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Shape paletteShape() const;
    // Paints the shape as paintOutline does, from the corners' outlines and whole-pixel fills;
    // false, painting nothing, where those would not give the same pixels.
    bool paintPieces(QPainter &painter, const Shape &shape) const;
    void updateMask();

    QVBoxLayout *m_layout;
    QWidget *m_child = nullptr;
    int m_padding;
    bool m_clips = false;
    qreal m_radius = kRadius;
    LookGlide<Shape> m_glide;
};

} // namespace core
