#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace site_shell {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What one load may take and where it decodes.
struct ImageLoadOptions
{
    // The largest body accepted; the loader's default when none.
    std::optional<qint64> maxBytes;
    // Decode on a worker thread (large pictures would otherwise hold up a frame).
    bool decodeOnWorker = false;
};

// Downloads and decodes the pictures site pages show. It keeps no cookies: the caller's headers
// (the site's "Cookie") go only to the site's own origin, and no redirect is followed.
class SiteImageLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit SiteImageLoader(QObject *parent = nullptr);

    // The loader the application's views share.
    static SiteImageLoader &shared();

    // The picture at address decoded to fit within bound, or a null image when it cannot be
    // fetched or decoded. headers are sent only when address lies on siteOrigin.
    QCoro::Task<QImage> load(QUrl address, QString siteOrigin, HeaderList headers, QSize bound,
                             ImageLoadOptions options = {});

    // Decodes bytes to fit within bound on both axes, keeping the aspect ratio; never enlarges.
    static QImage decode(const QByteArray &bytes, const QSize &bound);

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    QNetworkAccessManager *m_network;
    std::chrono::milliseconds m_timeLimit{15000};
};

} // namespace site_shell
