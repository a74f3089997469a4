#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace room_screens {

// What a room image is made from: the turn's (or the draft's) image map with "dataUrl" and/or
// "url", the site it belongs to, and the height it is decoded at.
struct RoomImageRequest
{
    core::Json image = core::Json::object();
    QString siteUrl;
    // The session cookie; only ever sent to the site's own origin.
    std::optional<QString> cookie;
    // Physical pixels (the device pixel ratio times the shown height, rounded up). Larger images
    // are decoded down to it, smaller ones are left as they are.
    int pixelHeight = 0;
};

// An image, or the text a view shows instead of it.
struct RoomLoadedImage
{
    QImage image;
    QString message;
};

// Loads the images the room shows: an inline "data:image/" URL through the given decoder, else
// the address resolved against the site, over the network. Redirects are followed (at most 5),
// and the cookie is decided again at every hop. Bodies are capped at 20 MB, a load at 30 s.
class RoomImageLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeLimit{30000};

    // Bytes of an inline image URL; throws a format error for one it cannot decode.
    using DataUrlBytes = std::function<QByteArray(const QString &dataUrl)>;

    // dataUrlBytes: roomImageDataBytes when empty (views hand in their message cache).
    explicit RoomImageLoader(DataUrlBytes dataUrlBytes = {}, QObject *parent = nullptr);

    // Never throws: "图片地址不可用" for an address that is neither http nor https, "图片暂不可用"
    // for everything else that goes wrong.
    QCoro::Task<RoomLoadedImage> load(RoomImageRequest request);

    static QString unavailableMessage() { return QStringLiteral("图片暂不可用"); }
    static QString badAddressMessage() { return QStringLiteral("图片地址不可用"); }

private:
    QCoro::Task<QByteArray> fetch(QUrl address, QUrl site, std::optional<QString> cookie);

    DataUrlBytes m_dataUrlBytes;
    QNetworkAccessManager *m_network;
};

// bytes decoded, scaled down to pixelHeight (keeping the aspect ratio) when taller; a null image
// when they are no image.
QImage decodeRoomImage(const QByteArray &bytes, int pixelHeight);

} // namespace room_screens
