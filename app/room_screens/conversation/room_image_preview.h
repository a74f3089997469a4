#pragma once

#include "core/json.h"

#include <QWidget>

class QLabel;

namespace core {
class Session;
}

namespace room_screens {

class RoomImageLoader;

// The thumbnail of the image attached to the next turn: 64 high with rounded corners, or the
// loader's text in its place ("图片地址不可用", "图片暂不可用").
class RoomImageThumbnail : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 64;

    RoomImageThumbnail(core::Session &controller, core::Json image, QWidget *parent = nullptr);

    // The text shown instead of the image; "" while loading and once the image shows.
    QString message() const;
    bool hasImage() const { return !m_image.isNull(); }
    bool isLoaded() const { return m_loaded; }

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QLabel *m_message;
    RoomImageLoader *m_loader;
    bool m_loaded = false;
};

} // namespace room_screens
