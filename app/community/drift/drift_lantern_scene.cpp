/*
 * Paints the panel above the letters: lake, shade, lantern and two texts. Changing the sent flag
 * starts an animation whose ticks store one motion value and ask for a repaint, and painting
 * derives the lantern's size, place, tilt and fade from that value. Gradients stand in for
 * pictures that did not load.
 */
#include "community/drift/drift_lantern_scene.h"

#include "core/appearance/theme_transition.h"
#include "core/bundle_assets.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace community {

namespace {

// Panel width below which the portrait picture, the smaller lantern and the taller panel are used:
// 619 is narrow, 620 is wide.
constexpr int kNarrow = 620;

} // namespace

DriftLanternScene::DriftLanternScene(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
    , m_wideLake(core::bundleAssetPath(QStringLiteral("assets/images/drift/lantern/lake-wide.webp")))
    , m_narrowLake(core::bundleAssetPath(QStringLiteral("assets/images/drift/lantern/lake-portrait.webp")))
    , m_lantern(core::bundleAssetPath(QStringLiteral("assets/images/drift/lantern/paper-lantern.webp")))
{
    m_animation->setDuration(4000);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    setFixedHeight(300);
}

void DriftLanternScene::setSent(bool sent)
{
    // The page passes the flag on every refresh; without this return an unchanged flag would
    // restart the motion each time.
    if (sent == m_sent)
        return;
    m_sent = sent;
    m_animation->stop();
    const double target = sent ? 1.0 : 0.0;
    // With reduced motion the end state shows at once. The animation was stopped above, so no
    // later tick overwrites it.
    if (core::prefersReducedMotion()) {
        m_progress = target;
        update();
        return;
    }
    // Starts afresh from 0 towards the flag's value.
    m_progress = 0;
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(target);
    m_animation->start();
}

void DriftLanternScene::setTexts(const QString &heading, const QString &line)
{
    m_heading = heading;
    m_line = line;
    update();
}

void DriftLanternScene::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height depends on the width alone, so the further resize this causes asks for the same
    // height again and the chain ends.
    setFixedHeight(width() < kNarrow ? 340 : 300);
}

void DriftLanternScene::paintLake(QPainter &painter) const
{
    // Night sky over water with a moon path.
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0xFF1B2A4E));
    sky.setColorAt(0.55, QColor(0xFF27406B));
    // This stop almost touches the one before it, which gives a sharp horizon instead of a soft
    // blend.
    sky.setColorAt(0.56, QColor(0xFF16304F));
    sky.setColorAt(1, QColor(0xFF0C1C30));
    painter.fillRect(rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 246, 220, 230));
    painter.drawEllipse(QPointF(width() * 0.78, height() * 0.2), 22, 22);
    painter.setBrush(QColor(255, 246, 220, 40));
    painter.drawRect(QRectF(width() * 0.78 - 14, height() * 0.56, 28, height() * 0.44));
}

void DriftLanternScene::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(rect(), 24, 24);
    painter.setClipPath(panel);
    const QImage &lake = width() < kNarrow ? m_narrowLake : m_wideLake;
    if (!lake.isNull()) {
        // Covering the panel, the longer side cut evenly.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size = lake.size();
        // The larger ratio fills both directions: a 1600 by 900 picture on a 1200 by 300 panel
        // takes 0.75, is drawn 1200 by 675 and starts at y -187.5.
        const qreal scale = std::max(width() / size.width(), height() / size.height());
        const QSizeF shown = size * scale;
        painter.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), lake);
    } else {
        paintLake(painter);
    }
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0x12, 0x23, 0));
    shade.setColorAt(1, QColor::fromRgba(0xB3001223));
    painter.fillRect(rect(), shade);
    painter.setPen(Qt::NoPen);

    // The lantern, placed by the motion's value v.
    const double v = m_progress;
    const double lanternWidth = (width() < kNarrow ? 100 : 120) * (1 - 0.6 * v);
    const double alignX = 0.42 + 0.1 * v;
    const double alignY = 0.3 - 0.8 * v;
    const double lanternHeight = lanternWidth * 1.2;
    // Alignments run from -1 to 1, and at the ends the lantern touches the panel's edge. On a 1200
    // by 300 panel it is 120 wide and centred near (827, 173) at v 0, and 48 wide and centred near
    // (900, 89) at v 1.
    const QPointF centre((alignX + 1) / 2 * (width() - lanternWidth) + lanternWidth / 2,
                         (alignY + 1) / 2 * (height() - lanternHeight) + lanternHeight / 2);
    painter.save();
    painter.setOpacity(1 - 0.65 * v);
    painter.translate(centre);
    // The sine is 0 at both ends, so the lantern rests upright and tilts most halfway, by 0.04
    // radians or about 2.3 degrees.
    painter.rotate(0.04 * std::sin(std::numbers::pi * v) * 180 / std::numbers::pi);
    const QRectF lanternBox(-lanternWidth / 2, -lanternHeight / 2, lanternWidth, lanternHeight);
    if (!m_lantern.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(lanternBox, m_lantern);
    } else {
        QRadialGradient glow(QPointF(0, 0), lanternWidth / 2);
        glow.setColorAt(0, QColor(0xFFFFE3A3));
        glow.setColorAt(1, QColor(0xFFE0793A));
        painter.setBrush(glow);
        painter.drawRoundedRect(lanternBox, lanternWidth / 4, lanternWidth / 4);
    }
    // Undoes the fade, shift and tilt, which would otherwise apply to the texts too.
    painter.restore();

    painter.setClipping(false);
    painter.setPen(Qt::white);
    QFont headingFont = font();
    headingFont.setPixelSize(30);
    headingFont.setBold(true);
    QFont lineFont = font();
    const QFontMetrics lineMetrics(lineFont);
    // Room for two lines at 1.6 times the font height: a font height of 20 gives a box 64 high,
    // ending 20 above the bottom edge.
    const QRect lineRect(20, height() - 20 - int(lineMetrics.height() * 1.6 * 2), width() - 40,
                         int(lineMetrics.height() * 1.6 * 2));
    painter.setFont(lineFont);
    painter.drawText(lineRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, m_line);
    painter.setFont(headingFont);
    painter.drawText(QRect(20, 0, width() - 40, lineRect.top() - 4), Qt::AlignLeft | Qt::AlignBottom, m_heading);
}

} // namespace community

#include "moc_drift_lantern_scene.cpp"
