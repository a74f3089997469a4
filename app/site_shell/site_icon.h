#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace site_shell {

// The names of the site's line icons, in table order.
const QStringList &siteIconNames();

// A picture of the table drawn into a size x size square (logical pixels at ratio) and tinted:
// every pixel takes color with the drawing's own coverage. Unknown names draw "home".
QImage siteIconImage(const QString &name, qreal size, qreal devicePixelRatio, const QColor &color);

// The same picture as an icon for a button of widget, sharp at the widget's screen ratio.
QIcon siteIconFor(const QWidget *widget, const QString &name, qreal size, const QColor &color);

// Any of the site shell's own line drawings (a resource path), drawn and tinted the same way.
QImage tintedLineDrawing(const QString &resource, qreal size, qreal devicePixelRatio, const QColor &color);

// One site icon. Without a colour of its own it takes the foreground of the widget it sits
// in (a button's text colour, say), else its own palette's text colour.
class SiteIcon : public QWidget
{
    Q_OBJECT

public:
    explicit SiteIcon(const QString &name, qreal size = 20, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    qreal iconSize() const { return m_size; }
    void setIconSize(qreal size);
    // An invalid colour follows the surroundings.
    void setColor(const QColor &color);
    QColor resolvedColor() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_size;
    QColor m_color;
};

} // namespace site_shell
