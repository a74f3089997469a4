/*
 * Shows a round picture that covers a circle, or a letter when there is none. A changed address,
 * site, diameter or header list goes through refresh(), which drops the picture at hand and then
 * either decodes a data address on the spot or starts download(), a coroutine that fills m_picture
 * later. m_generation links the two, so a slow answer to an earlier request cannot replace a newer
 * state. paintEvent() reads only what they left behind; a new name needs no more than a repaint.
 */
#include "site_shell/site_avatar.h"

#include "core/appearance/site_palette.h"
#include "core/endpoints.h"
#include "core/failures.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QtMath>

namespace site_shell {

namespace {

const QString kDataPrefix = QStringLiteral("data:image/");
const QString kBase64Marker = QStringLiteral(";base64,");

} // namespace

SiteAvatar::SiteAvatar(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SiteAvatar::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    refresh();
}

void SiteAvatar::setName(const QString &name)
{
    m_name = name;
    update();
}

void SiteAvatar::setSiteUrl(const QString &siteUrl)
{
    if (siteUrl == m_siteUrl)
        return;
    m_siteUrl = siteUrl;
    refresh();
}

void SiteAvatar::setDiameter(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    // sizeHint() is the diameter and the size policy is fixed, so the layout has to ask again
    // before the widget takes its new size.
    updateGeometry();
    refresh();
}

void SiteAvatar::setHeaders(const HeaderList &headers)
{
    if (headers == m_headers)
        return;
    m_headers = headers;
    refresh();
}

void SiteAvatar::setLoader(SiteImageLoader *loader)
{
    // Nothing is fetched again here: the new loader serves the next download.
    m_loader = loader;
}

QString SiteAvatar::fallbackText() const
{
    if (m_name.isEmpty())
        return QStringLiteral("月");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, m_name);
    const qsizetype end = graphemes.toNextBoundary();
    return m_name.left(end > 0 ? end : 1);
}

int SiteAvatar::decodeEdge() const
{
    // Rounded up, then bounded: 40 at a pixel ratio of 1.5 gives 60, while 300 at a ratio of 2
    // gives 600 and is held to 512.
    return qBound(1, qCeil(devicePixelRatioF() * m_size), kMaxDecodeEdge);
}

void SiteAvatar::refresh()
{
    // Downloads still waiting hold the old number and drop their result when they resume.
    ++m_generation;
    m_picture = QImage();
    const QSize bound(decodeEdge(), decodeEdge());
    if (m_url.startsWith(kDataPrefix) && m_url.contains(kBase64Marker)) {
        if (m_url != m_decodedAddress) {
            const QByteArray encoded = m_url.mid(m_url.lastIndexOf(kBase64Marker) + kBase64Marker.size()).toLatin1();
            const QByteArray::FromBase64Result decoded =
                QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
            // The address is kept even when decoding fails, with empty bytes, so bad data is not
            // tried again at each refresh. A new diameter reuses the bytes and decodes just the
            // image.
            m_decodedAddress = m_url;
            m_decodedBytes = decoded ? *decoded : QByteArray();
        }
        if (!m_decodedBytes.isEmpty())
            m_picture = SiteImageLoader::decode(m_decodedBytes, bound);
    } else if (!m_url.isEmpty()) {
        try {
            const QUrl site = core::endpointUri(m_siteUrl);
            // A path is resolved against the site; a full address stays itself. A data address
            // without the base64 marker also gets here, and its scheme keeps it from being
            // fetched.
            const QUrl address = site.resolved(QUrl(m_url));
            if (address.scheme() == u"https" || address.scheme() == u"http")
                download(address, core::originOf(site), m_generation);
        } catch (const core::FormatError &) {
            // A site address the settings refuse: the letter stays.
        }
    }
    update();
}

QCoro::Task<void> SiteAvatar::download(QUrl address, QString siteOrigin, int generation)
{
    const core::AliveToken alive = m_alive.token();
    SiteImageLoader &loader = m_loader ? *m_loader : SiteImageLoader::shared();
    const QSize bound(decodeEdge(), decodeEdge());
    QImage picture = co_await loader.load(address, siteOrigin, m_headers, bound);
    // The token is tested first because m_generation belongs to a widget that may be gone by now.
    if (!alive || generation != m_generation)
        co_return;
    m_picture = std::move(picture);
    update();
    emit pictureSettled();
}

void SiteAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF circle((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    painter.fillPath(clip, core::SitePalette::of(this).primary());
    if (!m_picture.isNull()) {
        // Cover: the shorter side fills the circle, the longer one is cut evenly.
        const QSizeF picture = m_picture.size();
        // For a 200 by 100 picture in a circle of 40 the ratios are 0.2 and 0.4; the larger gives
        // 80 by 40, with 20 cut from each side.
        const qreal scale = qMax(circle.width() / picture.width(), circle.height() / picture.height());
        const QSizeF shown = picture * scale;
        painter.drawImage(QRectF(circle.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), m_picture);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(qMax(1, qRound(0.4 * m_size)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, fallbackText());
}

} // namespace site_shell

#include "moc_site_avatar.cpp"
