/*
 * Paints a panel off screen and copies it to the widget in one go: rounded fill and border first,
 * then the season's ornament along both edges, faded towards the middle. Ornament pictures are
 * decoded once per season and shared by all surfaces. The strip measures depend on the top-level
 * window's width, so each surface keeps an event filter on that window, moves it when the surface
 * lands in another window, and repaints when the width class flips.
 */
#include "site_shell/site_seasonal_surface.h"

#include "core/appearance/palette_change.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/theme_transition.h"
#include "core/bundle_assets.h"

#include <QEvent>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// Twice the taller strip of 180, so a screen with pixel ratio 2 still draws it without enlarging.
constexpr int kOrnamentDecodeHeight = 360;

// The season's ornament decoded once at the height strips are drawn from.
const QImage &ornamentPicture(core::SiteSeason season)
{
    // Keyed by season and unlocked, so calls must stay on one thread. Use the returned reference
    // before the next call, since a later insert may move the entries.
    static QHash<int, QImage> pictures;
    const auto found = pictures.constFind(int(season));
    if (found != pictures.constEnd())
        return *found;
    QImageReader reader(core::bundleAssetPath(QStringLiteral("assets/images/navigation/seasons-v1/")
                                              + core::seasonName(season) + QStringLiteral("-ornament.webp")));
    const QSize full = reader.size();
    // Scales while decoding and keeps the proportions: 1200 x 400 becomes 1080 x 360. If the size
    // can't be read beforehand, the picture keeps its own size.
    if (full.isValid() && full.height() > 0)
        reader.setScaledSize(QSize(qMax(1, full.width() * kOrnamentDecodeHeight / full.height()), kOrnamentDecodeHeight));
    // A failed read gives a null image, which is cached too and so not tried again; paintEvent
    // tests for it.
    QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return *pictures.insert(int(season), std::move(picture));
}

} // namespace

SiteSeasonalSurface::SiteSeasonalSurface(QWidget *content, qreal radius, QWidget *parent)
    : QWidget(parent), m_radius(radius)
{
    // The layout must exist before setContent, which adds to it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContent(content);
    watchWindow();
}

void SiteSeasonalSurface::setContent(QWidget *content)
{
    // Without this check, setting the same widget again would delete it and then use it.
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

bool SiteSeasonalSurface::narrowWindow() const
{
    return window()->width() <= kNarrowWindowWidth;
}

bool SiteSeasonalSurface::showsOrnament() const
{
    return !core::prefersHighContrast();
}

// Show also catches an ancestor that was moved to another window, when this widget itself gets no
// ParentChange.
bool SiteSeasonalSurface::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watchWindow();
    else if (core::isPaletteChange(event))
        update();
    return QWidget::event(event);
}

void SiteSeasonalSurface::watchWindow()
{
    QWidget *top = window();
    if (top == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = top;
    // A surface that is its own window needs no filter, as its own resize repaints it.
    if (top != this)
        top->installEventFilter(this);
    m_wasNarrow = narrowWindow();
}

bool SiteSeasonalSurface::eventFilter(QObject *watched, QEvent *event)
{
    // The strips follow the window's width class, not the surface's own width.
    if (watched == m_window && event->type() == QEvent::Resize && narrowWindow() != m_wasNarrow) {
        // Going from 861 to 860 wide repaints; going from 1200 to 900 stays in the same class and
        // does nothing.
        m_wasNarrow = narrowWindow();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

// Needs a non-null picture, as its height is a divisor. A 1080 x 360 picture at strip height 180
// gives tiles 540 wide, so a surface 1200 wide takes three. With offset 76, 104 of the 180 show.
void SiteSeasonalSurface::paintOrnament(QPainter &painter, const QImage &picture) const
{
    const qreal height = stripHeight();
    const qreal offset = stripOffset();
    const qreal tileWidth = picture.width() * height / picture.height();
    const auto strip = [&] {
        for (qreal x = 0; x < width(); x += tileWidth)
            painter.drawImage(QRectF(x, -offset, tileWidth, height), picture);
    };
    strip();
    painter.save();
    // Turning about the bottom right corner lets the same strip code draw the bottom edge, upside
    // down and from right to left.
    painter.translate(width(), this->height());
    painter.rotate(180);
    strip();
    painter.restore();
}

void SiteSeasonalSurface::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    const bool ornament = showsOrnament();
    const qreal ratio = devicePixelRatioF();
    // One layer of its own, so the ornament's mask touches nothing around the surface.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath outline;
        // The half-pixel inset centres the one-pixel border on whole pixels, so it stays sharp and
        // inside the widget.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.setClipPath(outline);
        const double opacity = !ornament ? 1.0 : palette.dark() ? 0.94 : 0.90;
        painter.fillPath(outline, core::withOpacity(palette.surface(), opacity));
        painter.setPen(QPen(palette.line(), 1));
        painter.drawPath(outline);

        const QImage &picture = ornamentPicture(palette.season());
        if (ornament && !picture.isNull()) {
            QImage strips(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            strips.setDevicePixelRatio(ratio);
            strips.fill(Qt::transparent);
            QPainter stripPainter(&strips);
            stripPainter.setRenderHint(QPainter::SmoothPixmapTransform);
            stripPainter.setOpacity(0.4);
            paintOrnament(stripPainter, picture);
            // Opacity would weaken the mask as well, so it goes back to full before the fade.
            stripPainter.setOpacity(1);
            // DestinationIn keeps the strips' colours and multiplies them by the gradient's alpha.
            // Between 40 % and 60 % of the height that is 10/255, leaving about 4 % of the strips.
            stripPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient fade(0, 0, 0, height());
            fade.setColorAt(0, QColor(0, 0, 0, 255));
            fade.setColorAt(0.4, QColor(0, 0, 0, 10));
            fade.setColorAt(0.6, QColor(0, 0, 0, 10));
            fade.setColorAt(1, QColor(0, 0, 0, 255));
            stripPainter.fillRect(rect(), fade);
            stripPainter.end();
            painter.drawImage(QPointF(0, 0), strips);
        }
    }
    QPainter(this).drawImage(QPointF(0, 0), layer);
}

} // namespace site_shell

#include "moc_site_seasonal_surface.cpp"
