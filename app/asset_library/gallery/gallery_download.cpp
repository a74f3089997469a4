/*
 * Fetches the full picture of a gallery asset into memory, following redirects itself so that the
 * cookie is decided anew for each address. The first address from galleryImageUrls is requested; a
 * redirect replaces it and starts the next round, while a 200 is read piece by piece and returned.
 * Other outcomes end in an ApiFailure.
 */
#include "asset_library/gallery/gallery_download.h"

#include "asset_library/gallery/gallery_records.h"
#include "core/failures.h"
#include "core/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace asset_library {

namespace {

constexpr qint64 kMaxDownloadBytes = 104'857'600;
// The first request plus five redirects; a redirect in answer to the sixth request ends the loop
// and the download fails.
constexpr int kMaxRequests = 6;

core::ApiFailure tooLarge()
{
    return core::ApiFailure(QStringLiteral("单个文件不能超过 100 MB"));
}

} // namespace

QCoro::Task<QByteArray> downloadGalleryBytes(core::Json asset, QString siteUrl, std::optional<QString> cookie,
                                             QNetworkAccessManager &manager, std::function<bool()> isCurrent,
                                             GalleryDownloadLimits limits)
{
    const QStringList candidates = galleryImageUrls(asset, siteUrl, false);
    if (candidates.isEmpty())
        throw core::ApiFailure(QStringLiteral("图片没有可用的下载地址"));
    const auto switched = [] { return core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409); };
    QUrl address(candidates.first());
    for (int request = 0; request < kMaxRequests; ++request) {
        if (!isCurrent())
            throw switched();
        QNetworkRequest get = core::manualRequest(address);
        // Worked out per request, so a redirect that leaves the site's origin goes out without the
        // cookie.
        if (const auto headers = galleryMediaHeaders(address.toString(), siteUrl, cookie)) {
            for (auto it = headers->cbegin(); it != headers->cend(); ++it)
                get.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        }
        core::ReplyCloser closer{manager.get(get)};
        const int status = co_await core::replyStatus(closer.reply, limits.head);
        if (core::isRedirect(status)) {
            const QByteArray location = closer.reply ? closer.reply->rawHeader("Location") : QByteArray();
            if (location.isEmpty())
                throw core::ApiFailure(QStringLiteral("图片重定向地址无效"));
            // Location may be relative: "full.png" received from the path "/img/a" leads to
            // "/img/full.png". The scheme is tested after resolving, which refuses targets such as
            // file: or data:.
            const QUrl next = address.resolved(QUrl(QString::fromUtf8(location)));
            const QString scheme = next.scheme().toLower();
            if (!next.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                throw core::ApiFailure(QStringLiteral("图片重定向地址无效"));
            address = next;
            continue;
        }
        if (status != 200)
            throw core::ApiFailure(QStringLiteral("图片下载失败"), status);
        const QVariant declared = closer.reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses a body announced as too large before reading it. The header may be absent or
        // wrong, so the pieces are counted below as well.
        if (declared.isValid() && declared.toLongLong() > kMaxDownloadBytes)
            throw tooLarge();
        QByteArray bytes;
        QCoro::AsyncGenerator<QByteArray> chunks = core::replyChunks(closer.reply, core::ReplyReading{.idle = limits.idle});
        auto chunk = co_await chunks.begin();
        while (chunk != chunks.end()) {
            if (!isCurrent())
                throw switched();
            const QByteArray &piece = *chunk;
            // Tested before appending, so the buffer does not grow past the limit; a body of
            // exactly 104,857,600 bytes still passes.
            if (bytes.size() + piece.size() > kMaxDownloadBytes)
                throw tooLarge();
            bytes += piece;
            co_await ++chunk;
        }
        co_return bytes;
    }
    throw core::ApiFailure(QStringLiteral("图片重定向次数过多"));
}

} // namespace asset_library
