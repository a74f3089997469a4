#pragma once

#include "core/date_time_value.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace articles {
class NativeRichText;
}

namespace core {
class CharacterAvatar;
class SiteText;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomPlainText;
class RoomReplyControls;

// One message, or one part of a reply, as a bubble: the user's on the right (82% of the width),
// the companion's on the left (93%) with portrait and name above its first part. The last part
// of a finished message carries the reply controls. The touch layout drops portrait, badge, fill
// and border; its lines glow instead (RoomTextHalo).
class RoomChatBubble : public QWidget
{
    Q_OBJECT

public:
    struct Config
    {
        QPointer<room_engine::RoomController> controller;
        QString text;
        // "markdown" or "html"; read for rich text only.
        QString format = QStringLiteral("markdown");
        std::function<void(const QString &link)> onWebsite;
        std::function<void(const QString &notice)> onNotice;
        bool user = false;
        bool mobile = false;
        bool streaming = false;
        bool continued = false;
        bool last = true;
        bool rich = false;
        // The whole reply, copied and spoken; the bubble's own text when absent.
        std::optional<QString> reply;
        std::optional<core::DateTimeValue> createdAt;
    };

    explicit RoomChatBubble(Config config, QWidget *parent = nullptr);

    const Config &config() const { return m_config; }
    // Null where the layout has none.
    core::CharacterAvatar *avatar() const { return m_avatar; }
    QWidget *nameLine() const { return m_name; }
    core::SiteText *aiTag() const { return m_aiTag; }
    RoomPlainText *plainText() const { return m_plain; }
    articles::NativeRichText *richText() const { return m_rich; }
    RoomReplyControls *controls() const { return m_controls; }
    bool hasBadge() const { return m_config.user && !m_config.mobile; }
    bool hasFrame() const { return !m_config.mobile; }
    // The box in this widget's coordinates.
    QRectF boxRect() const { return m_box; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, 40}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry
    {
        QRect avatar;
        QRect badge;
        QRect name;
        QRectF box;
        QRect content;
        QRect controls;
        int height = 0;
    };
    Geometry geometryAt(int width) const;
    // The plain text's colour in the current theme.
    QColor textColour() const;
    void applyColours();
    void place();

    Config m_config;
    core::CharacterAvatar *m_avatar = nullptr;
    QWidget *m_name = nullptr;
    core::SiteText *m_aiTag = nullptr;
    RoomPlainText *m_plain = nullptr;
    articles::NativeRichText *m_rich = nullptr;
    RoomReplyControls *m_controls = nullptr;
    QRectF m_box;
    QRect m_badge;
};

} // namespace room_screens
