#include "site_shell/frame/site_background.h"

#include "core/appearance/palette_change.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_season.h"
#include "core/bundle_assets.h"
#include "core/picture_ahead.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace site_shell {

namespace {
constexpr int kNarrowWindowWidth = 860;

// Pages opened over one another each have a background: the picture is decoded once for all of
// them, and a layer painted for one size serves every background of that size and look.
struct DecodedPicture
{
    QString file;
    int height = 0;
    QImage image;
};

DecodedPicture &lastDecoded()
{
    static DecodedPicture picture;
    return picture;
}
} // namespace

SiteBackground::SiteBackground(QWidget *child, QWidget *parent) : QWidget(parent)
{
    // The layer starts from the opaque page colour and covers the whole area: nothing beneath
    // needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setChild(child);
    // A worker decodes the picture while the page is built; the first paint takes it from there.
    const QString file = core::bundleAssetPath(picturePath());
    const int height = decodeHeight();
    const DecodedPicture &decoded = lastDecoded();
    if (decoded.file != file || decoded.height != height) {
        core::decodeAhead(file, height);
        m_aheadFile = file;
        m_aheadHeight = height;
    }
}

SiteBackground::~SiteBackground()
{
    // Gone unpainted: nothing else keeps the picture it had decoded.
    if (!m_aheadFile.isEmpty())
        core::forgetDecoded(m_aheadFile, m_aheadHeight);
}

void SiteBackground::setChild(QWidget *child)
{
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        layout()->addWidget(child);
}

QString SiteBackground::picturePath() const
{
    const core::SitePalette palette = core::SitePalette::of(this);
    return core::SeasonalArt(palette.season()).background(palette.dark());
}

int SiteBackground::decodeHeight() const
{
    const QScreen *screen = this->screen();
    const qreal pixels = screen ? std::ceil(screen->size().height() * screen->devicePixelRatio()) : kMaxDecodeHeight;
    return qBound(1, int(pixels), kMaxDecodeHeight);
}

QPointF SiteBackground::alignment() const
{
    return window()->width() > kNarrowWindowWidth ? QPointF(0, 0) : QPointF(0.7, -1.0);
}

QList<qreal> SiteBackground::veilOpacities(bool dark)
{
    return dark ? QList<qreal>{0.84, 0.94, 0.94, 0.94, 0.84} : QList<qreal>{0.2, 0.82, 0.92, 0.82, 0.2};
}

const QImage &SiteBackground::picture()
{
    const QString path = picturePath();
    const int height = decodeHeight();
    if (path != m_picturePath || height != m_pictureHeight) {
        m_picturePath = path;
        m_pictureHeight = height;
        DecodedPicture &decoded = lastDecoded();
        const QString file = core::bundleAssetPath(path);
        if (decoded.file != file || decoded.height != height)
            decoded = {file, height, core::takeDecoded(file, height)};
        m_picture = decoded.image;
    }
    // Taken above, or decoded for a look or size this background no longer shows.
    if (!m_aheadFile.isEmpty()) {
        core::forgetDecoded(m_aheadFile, m_aheadHeight);
        m_aheadFile.clear();
    }
    return m_picture;
}

bool SiteBackground::event(QEvent *event)
{
    if (core::isPaletteChange(event))
        update();
    return QWidget::event(event);
}

void SiteBackground::paintArt(QPainter &painter, QPointF align)
{
    const QImage &art = picture();
    if (art.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Cover: the picture scaled to fill, the overflow split by the alignment.
    const qreal scale = qMax(width() / qreal(art.width()), height() / qreal(art.height()));
    const QSizeF drawn(art.width() * scale, art.height() * scale);
    const qreal left = (width() - drawn.width()) * (align.x() + 1) / 2;
    const qreal top = (height() - drawn.height()) * (align.y() + 1) / 2;
    painter.drawImage(QRectF(QPointF(left, top), drawn), art);
    painter.restore();
}

void SiteBackground::paintLook(QPainter &painter, const core::SitePalette &palette, QPointF align, const QPixmap *art)
{
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), palette.background());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (art)
        painter.drawPixmap(0, 0, *art);
    else
        paintArt(painter, align);
    QLinearGradient veil(0, 0, width(), 0);
    const QList<qreal> opacities = veilOpacities(palette.dark());
    const qreal stops[] = {0, 0.24, 0.5, 0.76, 1};
    for (int index = 0; index < 5; ++index) {
        QColor colour = palette.background();
        colour.setAlphaF(colour.alphaF() * opacities.at(index));
        veil.setColorAt(stops[index], colour);
    }
    painter.fillRect(rect(), veil);
}

void SiteBackground::paintEvent(QPaintEvent *event)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    const QPointF align = alignment();
    const qreal ratio = devicePixelRatioF();
    // Backgrounds of one picture, size and colours share one painted layer.
    const QString artKey = QStringLiteral("site-background|%1@%2|%3x%4|%5,%6|%7")
                               .arg(core::bundleAssetPath(picturePath()))
                               .arg(decodeHeight())
                               .arg(width())
                               .arg(height())
                               .arg(align.x())
                               .arg(align.y())
                               .arg(ratio);
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(artKey, palette.background().name(QColor::HexArgb))
                            .arg(palette.dark());
    if (key != m_layerKey && !QPixmapCache::find(key, &m_layer)) {
        // A new look over the art already shown (a theme glide paints every frame in new
        // colours) keeps the scaled picture, so the glide does not scale it again per frame.
        const bool recolour = artKey == m_paintedArtKey && key != m_paintedKey;
        if (!recolour && !worthALayer(event->region(), key)) {
            // Most of a page lies under its content: the look is painted where it shows, and the
            // screen-sized layer waits for a repaint that would cost as much again.
            m_layer = QPixmap();
            m_layerKey.clear();
            m_art = QPixmap();
            m_paintedKey = key;
            m_paintedArtKey = artKey;
            QPainter painter(this);
            paintLook(painter, palette, align, nullptr);
            return;
        }
        if (!recolour)
            m_art = QPixmap();
        else if (artKey != m_artKey || m_art.isNull()) {
            m_artKey = artKey;
            m_art = QPixmap(size() * ratio);
            m_art.setDevicePixelRatio(ratio);
            m_art.fill(Qt::transparent);
            QPainter art(&m_art);
            paintArt(art, align);
        }
        m_layer = QPixmap(size() * ratio);
        m_layer.setDevicePixelRatio(ratio);
        QPainter layer(&m_layer);
        paintLook(layer, palette, align, recolour ? &m_art : nullptr);
        layer.end();
        QPixmapCache::insert(key, m_layer);
    }
    m_layerKey = key;
    m_paintedKey = key;
    m_paintedArtKey = artKey;
    QPainter(this).drawPixmap(0, 0, m_layer);
}

bool SiteBackground::worthALayer(const QRegion &region, const QString &key)
{
    if (key != m_paintedKey)
        m_largePaints = 0;
    qint64 area = 0;
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    // A large part painted straight over and over (a page scrolling over the background) costs
    // each time about what making the layer once does.
    if (area * 4 >= qint64(width()) * height())
        ++m_largePaints;
    return m_largePaints > kStraightLargePaints;
}

} // namespace site_shell

#include "moc_site_background.cpp"
