/*
 * Shows a picture from a packaged asset or a download, with a fallback widget until one has been
 * decoded. The constructor settles the source once, as an asset name, a checked address or a
 * refusal. Loading waits until the widget is shown, and a visible resize may ask for a larger
 * decode. Both sources end in settle(), which stores the image, hides the fallback and emits
 * pictureSettled for paintEvent() and listeners to act on.
 */
#include "site_shell/frame/native_site_image.h"

#include "core/appearance/site_palette.h"
#include "core/bundle_assets.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_image_loader.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace site_shell {

namespace {

// The box with a picture icon shown in place of a picture that cannot be had.
QWidget *missingPictureBox(const NativeSiteImageOptions &options)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new SiteIcon(QStringLiteral("image"), 28);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    box->setMinimumHeight(options.height.value_or(NativeSiteImage::kFallbackHeight));
    if (options.width)
        box->setFixedWidth(*options.width);
    return box;
}

// Turns a logical length into device pixels, rounded up so the picture is not decoded too small:
// 101 at a ratio of 1.5 gives 152. The bounds keep a zero length at 1 and cap large ones.
int deviceEdge(qreal logical, qreal ratio)
{
    return qBound(1, int(std::ceil(logical * ratio)), NativeSiteImage::kMaxDecodeEdge);
}

} // namespace

NativeSiteImage::NativeSiteImage(const QString &siteUrl, const QString &path, NativeSiteImageOptions options,
                                 QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    m_fallback = m_options.fallback ? m_options.fallback : missingPictureBox(m_options);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_fallback);
    if (m_options.width)
        setFixedWidth(*m_options.width);
    if (m_options.height)
        setFixedHeight(*m_options.height);
    setAccessibleName(m_options.label);

    if (const std::optional<QString> asset = SiteArchive::imageAsset(path)) {
        m_asset = *asset;
        return;
    }
    // Refused until proven usable: each early return and the exception below leave the fallback in
    // place, and only the last step of the try block clears the flag.
    m_refused = true;
    if (path.isEmpty())
        return;
    try {
        const QUrl site = core::endpointUri(siteUrl);
        const QUrl reference(path, QUrl::StrictMode);
        if (!reference.isValid())
            return;
        const QUrl resolved = site.resolved(reference);
        const QString scheme = resolved.scheme().toLower();
        // Checks the resolved address, because a relative path takes scheme and host from the site
        // while an absolute one brings its own. Other schemes, embedded user data and a missing
        // host are refused.
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !resolved.userInfo().isEmpty()
            || resolved.host().isEmpty())
            return;
        m_address = resolved;
        m_refused = false;
    } catch (const core::FormatError &) {
        // A site address the settings refuse: the fallback stays.
    }
}

bool NativeSiteImage::showsFallback() const
{
    return m_picture.isNull();
}

// Each axis is chosen separately: the requested size, else the widget's present size, else the
// screen's. A requested width of 300 at a ratio of 2 gives 600.
QSize NativeSiteImage::decodeBound() const
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(kMaxDecodeEdge, kMaxDecodeEdge);
    const qreal ratio = devicePixelRatioF();
    const qreal logicalWidth = m_options.width ? *m_options.width : (width() > 0 ? width() : screenSize.width());
    const qreal logicalHeight = m_options.height ? *m_options.height : (height() > 0 ? height() : screenSize.height());
    return {deviceEdge(logicalWidth, ratio), deviceEdge(logicalHeight, ratio)};
}

QSize NativeSiteImage::sizeHint() const
{
    return {m_options.width.value_or(QWidget::sizeHint().width()),
            m_options.height.value_or(m_picture.isNull() ? kFallbackHeight : QWidget::sizeHint().height())};
}

void NativeSiteImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    load();
}

void NativeSiteImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before the first show the size may still change; showEvent() starts the load then.
    if (isVisible())
        load();
}

void NativeSiteImage::load()
{
    // A failure is final for this widget: later shows and resizes do not try again.
    if (m_refused || m_failed)
        return;
    const QSize bound = decodeBound();
    // A smaller box reuses what was decoded for a larger one.
    if (m_loadedBound.isValid() && bound.width() <= m_loadedBound.width() && bound.height() <= m_loadedBound.height())
        return;
    // Recorded before the result arrives, so further events at the same size start no second load.
    // After 600 by 400, a bound of 500 by 300 is covered, but 700 by 300 loads again because one
    // axis is larger.
    m_loadedBound = bound;
    ++m_generation;
    if (!m_asset.isEmpty()) {
        QFile file(core::bundleAssetPath(m_asset));
        settle(file.open(QIODevice::ReadOnly) ? SiteImageLoader::decode(file.readAll(), bound) : QImage());
        return;
    }
    download(m_address, bound, m_generation);
}

// Takes its arguments by value, since the coroutine goes on after load() has returned.
QCoro::Task<void> NativeSiteImage::download(QUrl address, QSize bound, int generation)
{
    const core::AliveToken alive = m_alive.token();
    SiteImageLoader &loader = m_loader ? *m_loader : SiteImageLoader::shared();
    // A plain download: no cookie or other header of the site.
    QImage picture = co_await loader.load(address, QString(), {}, bound);
    // The token must be tested first: m_generation may be read only while the widget exists. A
    // differing generation means that a newer load has begun, so this result is dropped.
    if (!alive || generation != m_generation)
        co_return;
    settle(std::move(picture));
}

// A null image marks failure but leaves an earlier picture on show. The signal is emitted in both
// cases.
void NativeSiteImage::settle(QImage picture)
{
    m_failed = picture.isNull();
    if (!m_failed) {
        m_picture = std::move(picture);
        m_fallback->hide();
    }
    update();
    emit pictureSettled();
}

void NativeSiteImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    const QSizeF picture = m_picture.deviceIndependentSize();
    QSizeF drawn = box;
    if (m_options.fit != SiteImageFit::Fill) {
        const qreal sx = box.width() / picture.width();
        const qreal sy = box.height() / picture.height();
        // Cover takes the larger scale and lets the clip cut the overhang; the other fit takes the
        // smaller and leaves bars. A 400 by 200 picture in a 200 by 200 box is drawn at full size
        // from x -100 with Cover, otherwise as 200 by 100 from y 50.
        const qreal scale = m_options.fit == SiteImageFit::Cover ? qMax(sx, sy) : qMin(sx, sy);
        drawn = picture * scale;
    }
    painter.setClipRect(rect());
    painter.drawImage(QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn),
                      m_picture);
}

NativeSiteImage *nativeSiteImage(const QString &siteUrl, const QString &path, NativeSiteImageOptions options)
{
    return new NativeSiteImage(siteUrl, path, std::move(options));
}

} // namespace site_shell

#include "moc_native_site_image.cpp"
