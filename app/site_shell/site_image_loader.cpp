/*
 * Fetches pictures over HTTP and decodes them no larger than the caller asks. load builds the
 * request, awaits an exchange limited in time and size, and passes the body to decode, either on
 * the calling thread or on a worker. An exchange without an answer, a status outside 200 to 299
 * and undecodable bytes all end as a null image.
 */
#include "site_shell/site_image_loader.h"

#include "core/endpoints.h"
#include "core/http_exchange.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace site_shell {

SiteImageLoader::SiteImageLoader(QObject *parent) : QObject(parent), m_network(core::newNetworkManager(this))
{
}

SiteImageLoader &SiteImageLoader::shared()
{
    // Owned by the application object and destroyed with it, so the first call must come after
    // that object exists.
    static SiteImageLoader *loader = new SiteImageLoader(QCoreApplication::instance());
    return *loader;
}

QCoro::Task<QImage> SiteImageLoader::load(QUrl address, QString siteOrigin, HeaderList headers, QSize bound,
                                          ImageLoadOptions options)
{
    QNetworkRequest request = core::manualRequest(address);
    if (core::originOf(address) == siteOrigin) {
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
    }
    const core::HttpExchange exchange = co_await core::runHttpExchange(m_network, request, "GET", {}, m_timeLimit,
                                                                       options.maxBytes.value_or(kMaxBytes));
    if (exchange.outcome != core::HttpExchange::Outcome::Answered || exchange.status < 200 || exchange.status > 299)
        co_return QImage();
    if (!options.decodeOnWorker)
        co_return decode(exchange.body, bound);
    // decode is static and gets its own copies of the arguments, so the worker touches no member
    // of the loader.
    QFuture<QImage> decoded = QtConcurrent::run(&SiteImageLoader::decode, exchange.body, bound);
    co_return co_await decoded;
}

QImage SiteImageLoader::decode(const QByteArray &bytes, const QSize &bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Set before read, so the picture is scaled as part of decoding. With a bound of 400x400,
    // 4000x1000 becomes 400x100; 5000x2 would become 400x0, which expandedTo lifts to 400x1.
    if (full.isValid() && (full.width() > bound.width() || full.height() > bound.height()))
        reader.setScaledSize(full.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace site_shell

#include "moc_site_image_loader.cpp"
