/*
 * Loads one picture asynchronously and paints it at a fixed height with rounded corners. The
 * constructor starts the load; when it ends, the callback stores an image or a message, sets the
 * width and emits loaded(). sizeHint() and paintEvent() test the same state in the same order,
 * image, then message, then the bare ground, so a change to one belongs in the other too.
 */
#include "room_screens/transcript/room_chat_image.h"

#include "core/appearance/room_style.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "room_screens/base/room_image_loader.h"
#include "room_screens/base/room_screens_common.h"
#include "room_screens/transcript/room_message_cache.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace room_screens {

namespace {

// The parameters are taken by value because the coroutine's frame must own them across the
// suspension. The view may be destroyed while the load runs, and done captures a raw this, so the
// QPointer is checked before done is called.
QCoro::Task<void> loadInto(QPointer<RoomChatImage> view, RoomImageLoader *loader, RoomImageRequest request,
                           std::function<void(RoomLoadedImage)> done)
{
    RoomLoadedImage result = co_await loader->load(std::move(request));
    if (view)
        done(std::move(result));
}

} // namespace

RoomChatImage::RoomChatImage(core::Session &controller, RoomMessageCache &cache, core::Json image,
                             int height, QWidget *parent)
    : QWidget(parent),
      m_cache(cache),
      m_loader(new RoomImageLoader([this](const QString &dataUrl) { return m_cache.image(dataUrl); }, this)),
      m_height(height)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    start(controller, std::move(image));
}

void RoomChatImage::start(core::Session &controller, core::Json image)
{
    RoomImageRequest request;
    request.image = std::move(image);
    request.siteUrl = controller.settings().siteUrl;
    request.cookie = controller.siteClient().cookie();
    // Device pixels, rounded up: a height of 160 at a ratio of 1.5 asks for 240.
    request.pixelHeight = int(std::ceil(devicePixelRatioF() * m_height));
    QPointer<RoomChatImage> self(this);
    runFromView(loadInto(self, m_loader, std::move(request), [this](RoomLoadedImage result) {
        m_loading = false;
        m_image = std::move(result.image);
        m_message = std::move(result.message);
        // Makes the image's logical height equal m_height: 480 pixels at a height of 160 give a
        // ratio of 3. A null image has no height to divide.
        if (!m_image.isNull())
            m_image.setDevicePixelRatio(double(m_image.height()) / m_height);
        updateGeometry();
        // Must follow the assignments above, because sizeHint() reads m_image and m_message.
        setFixedWidth(sizeHint().width());
        update();
        emit loaded();
    }));
}

QSize RoomChatImage::sizeHint() const
{
    // An 800 by 400 image at height 160 scales by 0.4 to a width of 320. The minimum of 1 keeps a
    // very narrow picture from rounding to no width.
    if (!m_image.isNull()) {
        const double scale = double(m_height) / m_image.height();
        return {std::max(1, int(std::lround(m_image.width() * scale))), m_height};
    }
    if (!m_message.isEmpty())
        return {std::max(120, fontMetrics().horizontalAdvance(m_message) + 32), m_height};
    return {m_height, m_height};
}

void RoomChatImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const core::RoomStyle style(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    if (!m_image.isNull()) {
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), m_image);
        return;
    }
    painter.fillPath(clip, style.soft());
    if (!m_message.isEmpty()) {
        painter.setPen(style.palette().muted());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
}

} // namespace room_screens

#include "moc_room_chat_image.cpp"
