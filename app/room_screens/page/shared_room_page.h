#pragma once

#include "room_screens/page/room_page.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace room_screens {

// The page of one shared exchange: fetched from the site once the room can take it, shown at
// the head of the ordinary room page, removed from the room again when the page goes.
class SharedRoomPage : public QWidget
{
    Q_OBJECT

public:
    SharedRoomPage(room_engine::RoomController &controller, QString shareKey, RoomPageOptions options,
                   QWidget *parent = nullptr);
    ~SharedRoomPage() override;

    bool isLoading() const { return m_loading; }
    const QString &error() const { return m_error; }
    // The room page, once the share is on show.
    RoomPage *roomPage() const { return m_room; }
    void retry();

private:
    QString owner() const;
    void ready();
    QCoro::Task<void> load();
    void render();

    room_engine::RoomController &m_controller;
    QString m_shareKey;
    RoomPageOptions m_options;
    bool m_loading = true;
    QString m_error;
    qint64 m_generation = 0;
    std::optional<QString> m_owner;
    QStackedLayout *m_stack;
    QWidget *m_status;
    QProgressBar *m_progress;
    QLabel *m_errorLabel;
    QPushButton *m_retry;
    QPushButton *m_home;
    RoomPage *m_room = nullptr;
};

} // namespace room_screens
