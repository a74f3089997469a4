#pragma once

#include "core/json.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace core {
class Session;
}

namespace room_screens {

class RoomImageLoader;
class RoomMessageCache;

// The picture of a turn at a fixed height, scaled to fit without cropping, with rounded corners;
// or the text that stands in for it ("图片暂不可用", "图片地址不可用").
class RoomChatImage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 160;

    // image: the turn's image map ("dataUrl" and/or "url"). cache: the owning view's; it must
    // outlive this widget.
    RoomChatImage(core::Session &controller, RoomMessageCache &cache, core::Json image,
                  int height = kHeight, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QImage &image() const { return m_image; }
    const QString &message() const { return m_message; }

    QSize sizeHint() const override;

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void start(core::Session &controller, core::Json image);

    RoomMessageCache &m_cache;
    RoomImageLoader *m_loader;
    int m_height;
    bool m_loading = true;
    QImage m_image;
    QString m_message;
};

} // namespace room_screens
