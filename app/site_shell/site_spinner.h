#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace site_shell {

// A small turning arc that says "busy": in the palette's accent colour unless given one, still
// under reduced motion, and turning only while shown.
class SiteSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit SiteSpinner(int size = 16, QWidget *parent = nullptr);

    // An invalid colour follows the palette's accent.
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    QColor m_color;
    int m_angle = 0;
};

} // namespace site_shell
