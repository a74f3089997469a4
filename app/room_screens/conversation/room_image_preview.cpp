/*
 * Shows one image as a thumbnail that loads itself. The constructor builds the request from the
 * session's settings and cookie and starts the load; the answer fills either the image or the
 * label's text, then triggers a repaint and loaded(). The label covers the widget through its
 * layout, so it is hidden once there is an image to paint.
 */
#include "room_screens/conversation/room_image_preview.h"

#include "core/session.h"
#include "core/site/site_client.h"
#include "room_screens/base/room_image_loader.h"
#include "room_screens/base/room_screens_common.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace room_screens {

namespace {

// The view is checked after the wait because the widget may be destroyed meanwhile; done holds a
// bare this and must not run then.
QCoro::Task<void> loadInto(QPointer<RoomImageThumbnail> view, RoomImageLoader *loader, RoomImageRequest request,
                           std::function<void(RoomLoadedImage)> done)
{
    RoomLoadedImage result = co_await loader->load(std::move(request));
    if (view)
        done(std::move(result));
}

} // namespace

RoomImageThumbnail::RoomImageThumbnail(core::Session &controller, core::Json image, QWidget *parent)
    : QWidget(parent)
    , m_message(new QLabel(this))
    , m_loader(new RoomImageLoader({}, this))
{
    setObjectName(QStringLiteral("room-image-preview"));
    setFixedHeight(kHeight);
    setMinimumWidth(kHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    RoomImageRequest request;
    request.image = std::move(image);
    request.siteUrl = controller.settings().siteUrl;
    request.cookie = controller.siteClient().cookie();
    // Asks for physical pixels, rounded up: at a ratio of 1.25 the 64 logical pixels become 80.
    request.pixelHeight = int(std::ceil(kHeight * devicePixelRatioF()));
    runFromView(loadInto(this, m_loader, std::move(request), [this](RoomLoadedImage result) {
        m_loaded = true;
        m_image = std::move(result.image);
        m_message->setText(m_image.isNull() ? result.message : QString());
        m_message->setVisible(m_image.isNull());
        // Width follows the aspect ratio but never drops below the height: 1920×1080 gives 114,
        // while a portrait image stays at 64.
        if (!m_image.isNull())
            setFixedWidth(std::max(kHeight, int(std::round(kHeight * double(m_image.width()) / m_image.height()))));
        update();
        emit loaded();
    }));
}

QString RoomImageThumbnail::message() const
{
    return m_message->text();
}

void RoomImageThumbnail::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    // Left-aligned and centred vertically, so a portrait image leaves its spare width on the
    // right.
    const QRectF target(QPointF(0, (height() - size.height()) / 2), size);
    QPainterPath clip;
    clip.addRoundedRect(target, 12, 12);
    painter.setClipPath(clip);
    painter.drawImage(target, m_image);
}

} // namespace room_screens

#include "moc_room_image_preview.cpp"
