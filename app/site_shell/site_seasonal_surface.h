#pragma once

#include <QPointer>
#include <QWidget>

namespace site_shell {

// A panel in the surface colour with the current season's ornament reaching in along its top
// and bottom edges and fading out towards the middle; its content lies on top. Under high
// contrast it is a plain opaque panel. Narrow windows (860 wide or less) get lower strips.
class SiteSeasonalSurface : public QWidget
{
    Q_OBJECT

public:
    explicit SiteSeasonalSurface(QWidget *content = nullptr, qreal radius = 24, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    qreal radius() const { return m_radius; }

    bool narrowWindow() const;
    // The ornament strip's height and how far it starts outside the surface's edge.
    qreal stripHeight() const { return narrowWindow() ? 160 : 180; }
    qreal stripOffset() const { return narrowWindow() ? 69 : 76; }
    bool showsOrnament() const;

    static constexpr int kNarrowWindowWidth = 860;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void watchWindow();
    void paintOrnament(QPainter &painter, const QImage &picture) const;

    QWidget *m_content = nullptr;
    qreal m_radius;
    QPointer<QWidget> m_window;
    bool m_wasNarrow = false;
};

} // namespace site_shell
