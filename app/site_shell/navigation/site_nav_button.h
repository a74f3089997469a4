#pragma once

#include <QAbstractButton>
#include <QColor>

namespace site_shell {

// A navigation entry: a site icon beside (or above) a label. An active entry has a filled,
// outlined look and is checked, so assistive technology announces it as selected.
class SiteNavButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Shape { Row, Stacked };

    SiteNavButton(const QString &icon, const QString &label, Shape shape = Shape::Row, QWidget *parent = nullptr);

    const QString &iconName() const { return m_icon; }
    void setActive(bool active);
    bool isActive() const { return isChecked(); }
    // Colour of icon and label when not active (an invalid colour: the palette's ink).
    void setInk(const QColor &ink) { m_ink = ink; update(); }
    // Colour of an active stacked entry's icon and label (the dock marks in the accent colour).
    void setActiveColor(const QColor &color) { m_activeColor = color; update(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_icon;
    Shape m_shape;
    QColor m_ink;
    QColor m_activeColor;
};

} // namespace site_shell
