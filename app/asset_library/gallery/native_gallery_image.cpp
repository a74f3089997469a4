/*
 * Shows gallery pictures and uploader avatars, loading both through the shared SiteImageLoader.
 * NativeGalleryImage collects its candidate addresses when built, waits for the layout to give it
 * a width, then tries them in order until one decodes; m_state tells painting whether to show the
 * picture or the failure icon. NativeGalleryAvatar starts loading at once and paints an initial
 * until a picture arrives. Both loads are coroutines that can outlive their widget, so each checks
 * a QPointer after its wait before touching members.
 */
#include "asset_library/gallery/native_gallery_image.h"

#include "asset_library/gallery/gallery_records.h"
#include "core/appearance/site_palette.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_image_loader.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace asset_library {

namespace {

// The library's own file limit: a gallery picture may be as large as any upload.
constexpr qint64 kMaxPictureBytes = 104'857'600;

QString originOfSite(const QString &siteUrl)
{
    try {
        return core::originOf(core::endpointUri(siteUrl));
    } catch (const core::FormatError &) {
        return {};
    }
}

// No headers and an empty map both give an empty list, so a request without the cookie needs no
// case of its own.
site_shell::HeaderList headerList(const std::optional<QMap<QString, QString>> &headers)
{
    site_shell::HeaderList list;
    if (headers) {
        for (auto it = headers->cbegin(); it != headers->cend(); ++it)
            list.append({it.key().toUtf8(), it.value().toUtf8()});
    }
    return list;
}

QColor surfaceLowest(const QWidget *widget)
{
    return core::SitePalette::of(widget).low();
}

} // namespace

// The base class is built before m_config, so config is still whole when its zoomable is read.
// Without any address the state is Failed from the start and no stateChanged is emitted for it.
NativeGalleryImage::NativeGalleryImage(Config config, QWidget *parent)
    : PanZoomView(config.zoomable ? Limits{1, 5} : Limits{1, 1}, QColor(), parent), m_config(std::move(config))
{
    m_urls = galleryImageUrls(m_config.asset, m_config.siteUrl, m_config.preview);
    setFit(m_config.fit);
    setFixedHeight(m_config.height);
    setMinimumWidth(1);
    setBackdrop(surfaceLowest(this));
    if (m_urls.isEmpty())
        m_state = State::Failed;
}

// Device pixels, rounded up and capped: 333 wide at ratio 1.25 gives 417, while 1000 at ratio 2
// gives 2000 for the full picture but 1200 for a preview.
int NativeGalleryImage::decodeWidth(double width, double devicePixelRatio, bool preview)
{
    return std::clamp(int(std::ceil(width * devicePixelRatio)), 1, preview ? 1200 : 2560);
}

void NativeGalleryImage::resizeEvent(QResizeEvent *event)
{
    PanZoomView::resizeEvent(event);
    // The decode width is known once the layout gave the box its width.
    if (!m_started && width() > 1 && m_state == State::Loading) {
        // Set before loading so that later resizes do not start a second load; the picture keeps
        // the decode width of the first layout.
        m_started = true;
        loadFrom(0);
    }
}

QCoro::Task<void> NativeGalleryImage::loadFrom(int candidate)
{
    // The widget may be deleted during the load. After the wait self is tested first, and nothing
    // of this object is used once it is null.
    QPointer<NativeGalleryImage> self(this);
    for (int index = candidate; index < m_urls.size(); ++index) {
        m_candidate = index;
        const QString url = m_urls.at(index);
        const double available = width() > 1 ? width() : (screen() ? screen()->size().width() : 1280);
        const int decode = decodeWidth(available, devicePixelRatioF(), m_config.preview);
        const site_shell::ImageLoadOptions options{.maxBytes = kMaxPictureBytes, .decodeOnWorker = true};
        // Built per candidate, because one address may lie on the site's origin and the next
        // elsewhere, where the cookie must not go.
        const site_shell::HeaderList headers = headerList(galleryMediaHeaders(url, m_config.siteUrl, m_config.cookie));
        const QImage image = co_await site_shell::SiteImageLoader::shared().load(QUrl(url), originOfSite(m_config.siteUrl),
                                                                                 headers, QSize(decode, 1 << 20), options);
        if (!self)
            co_return;
        if (!image.isNull()) {
            setImage(image);
            m_state = State::Shown;
            emit stateChanged();
            co_return;
        }
    }
    // One past the last index: no candidate is in use any more.
    m_candidate = int(m_urls.size());
    m_state = State::Failed;
    update();
    emit stateChanged();
}

void NativeGalleryImage::paintEvent(QPaintEvent *event)
{
    if (m_state != State::Failed)
        return PanZoomView::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), surfaceLowest(this));
    const QImage icon = site_shell::siteIconImage(QStringLiteral("image-off"), 36, devicePixelRatioF(),
                                                  core::SitePalette::of(this).muted());
    // Converts pixels to logical units for centring: an icon of 72 pixels at ratio 2 takes 36.
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawImage(QRectF(QPointF(width() - logical.width(), height() - logical.height()) / 2, logical), icon);
}

void NativeGalleryImage::mousePressEvent(QMouseEvent *event)
{
    m_pressedAt = event->position();
    PanZoomView::mousePressEvent(event);
}

void NativeGalleryImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A drag that panned is no tap.
    if (event->button() == Qt::LeftButton && (event->position() - m_pressedAt).manhattanLength() < 6)
        emit clicked();
    PanZoomView::mouseReleaseEvent(event);
}

NativeGalleryAvatar::NativeGalleryAvatar(core::Json asset, QString siteUrl, std::optional<QString> cookie, int size,
                                         QWidget *parent)
    : QWidget(parent)
{
    // Has to come before load, which reads width() to choose the decode size.
    setFixedSize(size, size);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString name = galleryUploaderName(asset);
    // Taken as a whole code point, since a character such as an emoji fills two QChars and half of
    // it could not be drawn.
    const char32_t first = name.isEmpty() ? U'?' : name.toUcs4().value(0, U'?');
    m_initial = QString::fromUcs4(&first, 1).toUpper();
    const QString url = galleryUploaderAvatar(asset, siteUrl);
    if (!url.isEmpty())
        load(url, std::move(cookie), std::move(siteUrl));
}

QCoro::Task<void> NativeGalleryAvatar::load(QString url, std::optional<QString> cookie, QString siteUrl)
{
    QPointer<NativeGalleryAvatar> self(this);
    const int side = int(std::ceil(width() * devicePixelRatioF()));
    const QImage image = co_await site_shell::SiteImageLoader::shared().load(
        QUrl(url), originOfSite(siteUrl), headerList(galleryMediaHeaders(url, siteUrl, cookie)), QSize(side, side),
        {.decodeOnWorker = true});
    // A failed load leaves the initial in place; there is no other address to try.
    if (!self || image.isNull())
        co_return;
    m_picture = image;
    update();
}

void NativeGalleryAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    const core::SitePalette palette = core::SitePalette::of(this);
    painter.fillPath(circle, palette.line());
    if (!m_picture.isNull()) {
        painter.setClipPath(circle);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaled to cover the square, with the overhang cut off by the circle: a 200 x 100 picture
        // in a 40 x 40 avatar is drawn 80 x 40, starting at x = (40 - 80) / 2 = -20.
        const QSizeF covered = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF(width() - covered.width(), height() - covered.height()) / 2, covered), m_picture);
        return;
    }
    QFont font = painter.font();
    // Half the height, but at least 8 pixels: 40 gives 20, and 12 gives 8 rather than 6.
    font.setPixelSize(std::max(8, height() / 2));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(palette.ink());
    painter.drawText(rect(), Qt::AlignCenter, m_initial);
}

} // namespace asset_library

#include "moc_native_gallery_image.cpp"
