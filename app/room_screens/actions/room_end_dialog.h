#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// Ends the conversation, with or without a diary entry the model writes from it. Shows the
// diary as it streams in; closing is refused while it works, and a failure keeps the
// conversation and offers the retry.
class RoomEndDialog : public QDialog
{
    Q_OBJECT

public:
    RoomEndDialog(room_engine::RoomController &controller, std::function<void()> onDone, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    const QString &error() const { return m_error; }
    QLabel *body() const { return m_body; }
    QLabel *diary() const { return m_diary; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *writeButton() const { return m_write; }
    QPushButton *stopButton() const { return m_stop; }

    // Ends the conversation; skipDiary ends it without writing one.
    QCoro::Task<void> finish(bool skipDiary);

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    room_engine::RoomController &m_controller;
    std::function<void()> m_onDone;
    bool m_busy = false;
    bool m_closed = false;
    bool m_failed = false;
    QString m_error;
    QLabel *m_body;
    QLabel *m_diary;
    QLabel *m_errorLabel;
    QProgressBar *m_progress;
    QPushButton *m_continue;
    QPushButton *m_skip;
    QPushButton *m_write;
    QPushButton *m_stop;
};

// Shows the end-of-conversation dialog unless a reply is being generated or the room cannot
// send; onDone runs after a diary was written and the conversation ended.
QCoro::Task<void> endRoomConversation(QWidget *context, room_engine::RoomController &controller, std::function<void()> onDone);

} // namespace room_screens
