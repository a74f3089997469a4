/*
 * Draws the site's line icons from SVG resources and tints them, as images, as button icons and as
 * a small widget. siteIconFor and SiteIcon both go through siteIconImage, which turns a name into
 * a resource path and calls tintedLineDrawing; there the picture comes from a cache or is rendered
 * by an SVG renderer kept per resource. Cache and renderers are function statics without a lock,
 * so drawing has to stay on one thread.
 */
#include "site_shell/site_icon.h"

#include <QCache>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures live in a static library.
static void initSiteShellResources()
{
    Q_INIT_RESOURCE(site_shell);
}

namespace site_shell {

namespace {

QString iconResource(const QString &name)
{
    return QStringLiteral(":/site_shell/icons/") + name + QStringLiteral(".svg");
}

QSvgRenderer &rendererFor(const QString &resource)
{
    // Registers the resources once, before the first renderer tries to load from them. The comma
    // expression only gives the static something to be initialised with.
    static const bool initialised = (initSiteShellResources(), true);
    Q_UNUSED(initialised);
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // A reference into the hash: a new key starts as a null pointer, and filling it here stores
    // the renderer, so each resource is parsed once.
    std::shared_ptr<QSvgRenderer> &renderer = renderers[resource];
    if (!renderer)
        renderer = std::make_shared<QSvgRenderer>(resource);
    return *renderer;
}

} // namespace

const QStringList &siteIconNames()
{
    // "message" and "play" are asked for by the dock and the mobile panel; without them those
    // entries would show the house like "/hub".
    static const QStringList names = {
        QStringLiteral("home"), QStringLiteral("moon"), QStringLiteral("plaza"), QStringLiteral("book"),
        QStringLiteral("crown"), QStringLiteral("image"), QStringLiteral("palette"), QStringLiteral("gamepad"),
        QStringLiteral("download"), QStringLiteral("bot"), QStringLiteral("compass"), QStringLiteral("external"),
        QStringLiteral("sparkles"), QStringLiteral("rss"), QStringLiteral("user"), QStringLiteral("bell"),
        QStringLiteral("menu"), QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("languages"),
        QStringLiteral("sun"), QStringLiteral("arrowLeft"), QStringLiteral("arrowRight"), QStringLiteral("settings"),
        QStringLiteral("badge"), QStringLiteral("github"), QStringLiteral("lock"), QStringLiteral("mail"),
        QStringLiteral("keyRound"), QStringLiteral("eye"), QStringLiteral("eyeOff"), QStringLiteral("message"),
        QStringLiteral("play"), QStringLiteral("heart"), QStringLiteral("heartFilled"), QStringLiteral("link"),
        QStringLiteral("tag"), QStringLiteral("atSign"), QStringLiteral("refresh"), QStringLiteral("info"),
        QStringLiteral("arrowUp"), QStringLiteral("arrowDown"), QStringLiteral("cloudOff"), QStringLiteral("imageSearch"),
        QStringLiteral("arrowUpRight"), QStringLiteral("send"),
        QStringLiteral("copy"), QStringLiteral("grid"), QStringLiteral("file"), QStringLiteral("image-off"),
        QStringLiteral("trash"),
    };
    return names;
}

QImage tintedLineDrawing(const QString &resource, qreal size, qreal devicePixelRatio, const QColor &color)
{
    // Whole device pixels, rounded up so no edge is cut and at least 1: size 18 at ratio 1.25 is
    // 22.5, hence 23.
    const int pixels = qMax(1, qCeil(size * devicePixelRatio));
    // Headers and pages draw the same few icons each time they are made; a colour animation
    // asks for many tints, hence the bound.
    static QCache<QString, QImage> drawn(256);
    // The ratio is in the key although pixels derives from it: size 20 at ratio 1 and size 10 at
    // ratio 2 both need 20 pixels, but the images differ in logical size. HexArgb keeps colours
    // apart that differ only in alpha.
    const QString key = resource + u'|' + QString::number(pixels) + u'|' + QString::number(devicePixelRatio) + u'|'
                        + color.name(QColor::HexArgb);
    if (const QImage *found = drawn.object(key))
        return *found;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is copied into the cache. The ratio is set
        // only after it, so the drawing above works in plain device pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        rendererFor(resource).render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the fill only where the image already has coverage: a half-covered pixel
        // ends as color at half its alpha, and the SVG's own colours disappear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    // The cache takes ownership of the new QImage, which shares its pixels with the returned one.
    // Each entry has the default cost of 1, so the limit of 256 counts pictures, not bytes.
    drawn.insert(key, new QImage(image));
    return image;
}

QImage siteIconImage(const QString &name, qreal size, qreal devicePixelRatio, const QColor &color)
{
    const QString known = siteIconNames().contains(name) ? name : QStringLiteral("home");
    return tintedLineDrawing(iconResource(known), size, devicePixelRatio, color);
}

QIcon siteIconFor(const QWidget *widget, const QString &name, qreal size, const QColor &color)
{
    // Ratio and colour are fixed at this moment; when the widget changes either, the icon has to
    // be made again.
    return QIcon(QPixmap::fromImage(siteIconImage(name, size, widget->devicePixelRatioF(), color)));
}

SiteIcon::SiteIcon(const QString &name, qreal size, QWidget *parent) : QWidget(parent), m_name(name), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks fall through to the widget beneath, so an icon placed inside a button does not
    // swallow the press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SiteIcon::setName(const QString &name)
{
    // A new name leaves the size as it is, so a repaint is enough; setIconSize must also tell the
    // layout.
    m_name = name;
    update();
}

void SiteIcon::setIconSize(qreal size)
{
    m_size = size;
    updateGeometry();
    update();
}

void SiteIcon::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor SiteIcon::resolvedColor() const
{
    if (m_color.isValid())
        return m_color;
    // The parent's own foreground role is asked for, since a push button draws its text with
    // ButtonText and not with WindowText.
    if (const QWidget *around = parentWidget())
        return around->palette().color(around->foregroundRole());
    return palette().color(QPalette::WindowText);
}

QSize SiteIcon::sizeHint() const
{
    const int edge = qCeil(m_size);
    return {edge, edge};
}

bool SiteIcon::event(QEvent *event)
{
    // These events can change what resolvedColor returns without a setter being called, so the
    // icon has to repaint.
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SiteIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage image = siteIconImage(m_name, m_size, devicePixelRatioF(), resolvedColor());
    // Back from device to logical pixels for centring: the 23 pixels of a size 18 icon at ratio
    // 1.25 cover 18.4, which in a widget 18 wide starts at -0.2.
    const QSizeF shown = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), image);
}

} // namespace site_shell

#include "moc_site_icon.cpp"
