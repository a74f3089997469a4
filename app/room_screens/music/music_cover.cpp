/*
 * Paints a square or round cover and loads its picture through one shared image loader. Setting an
 * address clears the old picture, starts a load and repaints, so the icon shows until an accepted
 * answer arrives. Answers can arrive out of order; a counter raised with each load lets the newest
 * one win.
 */
#include "room_screens/music/music_cover.h"

#include "core/appearance/site_palette.h"
#include "room_screens/music/music_addresses.h"
#include "room_screens/music/music_glyphs.h"
#include "site_shell/site_icon.h"
#include "room_screens/base/room_image_loader.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

namespace room_screens {

namespace {

RoomImageLoader &coverLoader()
{
    // One for every cover of the run; it goes with the application.
    static RoomImageLoader *loader = new RoomImageLoader({}, qApp);
    return *loader;
}

// Checks the cover after the wait, since done uses the widget through a bare this.
QCoro::Task<void> loadInto(QPointer<MusicCover> cover, QUrl address, int pixels, std::function<void(QImage)> done)
{
    // Covers come from the music service's hosts: the cover's own origin stands in for the site,
    // and no cookie goes with them.
    RoomImageRequest request;
    request.image = core::Json{{"url", core::toUtf8(address.toString(QUrl::FullyEncoded))}};
    request.siteUrl = address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    request.pixelHeight = pixels;
    const RoomLoadedImage loaded = co_await coverLoader().load(std::move(request));
    if (cover)
        done(loaded.image);
}

} // namespace

MusicCover::MusicCover(int size, bool avatar, QWidget *parent) : QWidget(parent), m_size(size), m_avatar(avatar)
{
    setFixedSize(size, size);
}

void MusicCover::setAddress(const QString &address)
{
    // Setting the same address again does nothing, so it does not retry a load that failed.
    if (address == m_address)
        return;
    m_address = address;
    m_image = QImage();
    load();
    update();
}

void MusicCover::load()
{
    // Raised before the address is checked, so an empty or refused address also invalidates a load
    // still running. With loads 1 and 2 under way, the answer to 1 finds m_loads at 2 and is
    // dropped.
    const int load = ++m_loads;
    const QUrl url = secureMusicAddress(m_address);
    if (url.isEmpty())
        return;
    const int pixels = qCeil(devicePixelRatioF() * m_size);
    QPointer<MusicCover> self = this;
    loadInto(self, url, pixels, [this, load](QImage image) {
        if (load != m_loads)
            return;
        m_image = std::move(image);
        update();
    });
}

void MusicCover::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    QPainterPath shape;
    if (m_avatar)
        shape.addEllipse(area);
    else
        shape.addRoundedRect(area, 8, 8);
    painter.fillPath(shape, palette.soft());
    if (!m_image.isNull()) {
        painter.setClipPath(shape);
        // Scales until both sides are covered, then centres: a 200×100 picture in a 40-pixel cover
        // becomes 80×40, and the clip cuts 20 pixels from the left and right.
        const QSizeF covered = QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(area.center() - QPointF(covered.width() / 2, covered.height() / 2), covered);
        painter.drawImage(target, m_image);
        return;
    }
    // A 40-pixel cover gets a 26-pixel icon with a margin of 7 on each side.
    const qreal icon = m_size * 0.65;
    const QRectF iconArea(area.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon));
    if (m_avatar)
        painter.drawImage(iconArea, site_shell::siteIconImage(QStringLiteral("user"), icon, devicePixelRatioF(), palette.muted()));
    else
        paintMusicGlyph(painter, MusicGlyph::Note, iconArea, palette.muted());
}

} // namespace room_screens

#include "moc_music_cover.cpp"
