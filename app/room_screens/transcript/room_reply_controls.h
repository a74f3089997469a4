#pragma once

#include "core/date_time_value.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// What sits under the last part of a message: its time and, for the companion's replies, copy
// and speech buttons acting on the whole reply. The speech button follows whether any speech
// plays: it stops what plays, else speaks this reply again.
class RoomReplyControls : public QWidget
{
    Q_OBJECT

public:
    struct Config
    {
        QPointer<room_engine::RoomController> controller;
        bool mobile = false;
        bool user = false;
        // The text copied and spoken.
        QString text;
        std::optional<core::DateTimeValue> createdAt;
        std::function<void(const QString &notice)> onNotice;
    };

    explicit RoomReplyControls(Config config, QWidget *parent = nullptr);

    // A new controller moves the subscription and reads the playing flag again.
    void setController(room_engine::RoomController *controller);

    bool playing() const { return m_playing; }
    QLabel *timeLabel() const { return m_time; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *speechButton() const { return m_speech; }

    void copy();
    void toggleSpeech();

    // The local time as "HH:MM".
    static QString timeText(const core::DateTimeValue &createdAt);

protected:
    void changeEvent(QEvent *event) override;

private:
    void controllerChanged();
    void refreshSpeech();
    void applyColours();

    Config m_config;
    bool m_playing = false;
    QMetaObject::Connection m_subscription;
    QLabel *m_time = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_speech = nullptr;
};

// The line under a turn that waits to be stored on the site.
QWidget *newRoomPendingStatus(bool mobile, QWidget *parent = nullptr);

} // namespace room_screens
