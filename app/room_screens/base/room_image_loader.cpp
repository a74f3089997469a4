/*
 * Turns an image map into a decoded picture or a message to show in its place. The load picks the
 * inline data or the resolved web address, gets the bytes from the decoder or from the
 * redirect-following fetch, and then decodes them at the requested height. Failures inside travel
 * as exceptions and are turned into a message before they reach the caller.
 */
#include "room_screens/base/room_image_loader.h"

#include "core/endpoints.h"
#include "core/http_exchange.h"
#include "room_screens/base/room_image_data.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

namespace room_screens {

namespace {

// Thrown inside a load to end it with the message shown instead of the image.
struct ImageProblem
{
    QString message;
};

// A relative address that was never resolved has an empty scheme and is refused too.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace

QImage decodeRoomImage(const QByteArray &bytes, int pixelHeight)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the image's metadata, so that a rotated photo comes out
    // upright.
    reader.setAutoTransform(true);
    // Asks for the size before the pixels are decoded, so a large image can be scaled while it is
    // read. Where the format gives no size, the image is decoded as it is.
    const QSize size = reader.size();
    if (size.isValid() && pixelHeight > 0 && size.height() > pixelHeight) {
        // An image of 4000 x 3000 at height 600 becomes 800 x 600. The lower bound matters for
        // very narrow images: 10 x 30000 at height 100 would round to width 0.
        const int width = std::max(1, int(std::lround(double(size.width()) * pixelHeight / size.height())));
        reader.setScaledSize(QSize(width, pixelHeight));
    }
    return reader.read();
}

RoomImageLoader::RoomImageLoader(DataUrlBytes dataUrlBytes, QObject *parent)
    : QObject(parent),
      m_dataUrlBytes(dataUrlBytes ? std::move(dataUrlBytes) : DataUrlBytes(roomImageDataBytes)),
      m_network(core::newNetworkManager(this))
{
}

QCoro::Task<RoomLoadedImage> RoomImageLoader::load(RoomImageRequest request)
{
    // The loader can be destroyed while the fetch is awaited; this pointer then turns null and is
    // checked after the wait.
    QPointer<RoomImageLoader> self(this);
    const QString dataUrl = core::jsonScalarText(core::jsonMember(request.image, "dataUrl"));
    const QString url = core::jsonScalarText(core::jsonMember(request.image, "url"));
    // Inline data wins when the map has both members; the web address is then not fetched.
    const bool inline_ = dataUrl.startsWith(u"data:image/");
    QByteArray bytes;
    try {
        const QUrl site = core::endpointUri(request.siteUrl);
        const QUrl address = site.resolved(QUrl(url));
        if (!inline_ && !isWebAddress(address))
            co_return RoomLoadedImage{{}, badAddressMessage()};
        if (inline_) {
            bytes = m_dataUrlBytes(dataUrl);
        } else {
            QByteArray fetched = co_await fetch(address, site, request.cookie);
            bytes = std::move(fetched);
        }
    } catch (...) {
        // Catches everything, including what the given decoder throws, which is how the load keeps
        // its promise not to throw.
        co_return RoomLoadedImage{{}, unavailableMessage()};
    }
    if (!self)
        co_return RoomLoadedImage{{}, unavailableMessage()};
    QImage image = decodeRoomImage(bytes, request.pixelHeight);
    if (image.isNull())
        co_return RoomLoadedImage{{}, unavailableMessage()};
    co_return RoomLoadedImage{std::move(image), {}};
}

QCoro::Task<QByteArray> RoomImageLoader::fetch(QUrl address, QUrl site, std::optional<QString> cookie)
{
    // Copied into a guarded local so that the loop below uses no instance member and can notice,
    // before each request, that the manager is gone.
    QPointer<QNetworkAccessManager> network(m_network);
    const QString siteOrigin = core::originOf(site);
    QElapsedTimer elapsed;
    elapsed.start();
    for (int hop = 0;; ++hop) {
        if (!isWebAddress(address) || !network)
            throw ImageProblem{unavailableMessage()};
        QNetworkRequest request = core::manualRequest(address);
        // The session cookie belongs to the site: never to another origin, also not after a redirect.
        if (cookie && !cookie->isEmpty() && core::originOf(address) == siteOrigin)
            request.setRawHeader("Cookie", cookie->toUtf8());
        // One time budget covers all hops: if the first request took 12 s, the next one gets at
        // most 18 s.
        const auto left = kTimeLimit - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= std::chrono::milliseconds(0))
            throw ImageProblem{unavailableMessage()};
        core::HttpExchange exchange = co_await core::runHttpExchange(network, request, "GET", {}, left, kMaxBytes);
        if (exchange.outcome != core::HttpExchange::Outcome::Answered)
            throw ImageProblem{unavailableMessage()};
        if (core::isRedirect(exchange.status)) {
            const QList<QByteArray> location = exchange.headerValues("Location");
            // Hops count from 0, so redirects at hops 0 to 4 are followed and one at hop 5 fails:
            // at most six requests.
            if (location.isEmpty() || hop >= kMaxRedirects)
                throw ImageProblem{unavailableMessage()};
            // Location may be relative, so it is resolved against the address that sent it, not
            // against the site. The loop then checks the scheme and the origin of the result
            // again.
            address = address.resolved(QUrl(QString::fromUtf8(location.first())));
            continue;
        }
        if (exchange.status < 200 || exchange.status > 299)
            throw ImageProblem{unavailableMessage()};
        co_return std::move(exchange.body);
    }
}

} // namespace room_screens

#include "moc_room_image_loader.cpp"
