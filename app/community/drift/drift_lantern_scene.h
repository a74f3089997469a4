#pragma once

#include <QImage>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace community {

// The lake with the paper lantern above the lantern letters. After a letter is released (sent
// on) the lantern rises, shrinks and fades with a slight sway over 4 seconds.
class DriftLanternScene : public QWidget
{
    Q_OBJECT

public:
    explicit DriftLanternScene(QWidget *parent = nullptr);

    bool sent() const { return m_sent; }
    void setSent(bool sent);
    // The motion's position, 0 at rest and 1 after a release.
    double progress() const { return m_progress; }
    void setTexts(const QString &heading, const QString &line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The painted lake for a panel whose picture is not bundled.
    void paintLake(QPainter &painter) const;

    bool m_sent = false;
    double m_progress = 0;
    QString m_heading;
    QString m_line;
    QVariantAnimation *m_animation;
    // The lake pictures for a wide and a narrow panel, read once (null when not bundled).
    QImage m_wideLake;
    QImage m_narrowLake;
    // The lantern's picture, its height 1.2 times its width; a painted glow when not bundled.
    QImage m_lantern;
};

} // namespace community
