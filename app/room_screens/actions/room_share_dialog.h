#pragma once

#include "core/chat_turn.h"
#include "room_screens/actions/room_share_record.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomShareCard;

// Shares one exchange: as a picture saved on the device, or as a public page on the site whose
// link the dialog keeps per scope and turn. Every operation is tied to the account it was opened
// under; one that finds the account switched fails instead of touching another account's data.
class RoomShareDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Operation { SavePicture, Publish, Revoke };

    RoomShareDialog(room_engine::RoomController &controller, core::ChatTurn turn, QWidget *parent = nullptr);
    ~RoomShareDialog() override;

    const QString &owner() const { return m_owner; }
    const RoomShareRecord &record() const { return m_record; }
    QString titleText() const;
    const QString &message() const { return m_message; }
    bool isBusy() const { return m_busy; }
    RoomShareCard *card() const { return m_card; }
    QLineEdit *titleField() const { return m_title; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *publishButton() const { return m_publish; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *revokeButton() const { return m_revoke; }
    QToolButton *closeButton() const { return m_close; }
    QLabel *linkLabel() const { return m_link; }

    // Reads the stored record; runs when the dialog opens.
    QCoro::Task<void> restore();
    // One operation of the buttons: busy meanwhile; a failure becomes the message line.
    QCoro::Task<void> run(Operation operation);

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> savePicture();
    QCoro::Task<void> publish();
    QCoro::Task<void> revoke();
    QCoro::Task<void> store();
    // The card as PNG, drawn after the current event so that a changed title shows.
    QCoro::Task<QByteArray> picture();
    QString currentScope() const;
    void requireOwner(const QString &message) const;
    void refresh();
    bool shown() const { return !m_closed; }

    room_engine::RoomController &m_controller;
    core::ChatTurn m_turn;
    QString m_owner;
    RoomShareRecord m_record;
    QString m_message;
    bool m_busy = false;
    bool m_closed = false;

    QLineEdit *m_title = nullptr;
    RoomShareCard *m_card = nullptr;
    QLabel *m_link = nullptr;
    QLabel *m_messageLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_publish = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_revoke = nullptr;
    QToolButton *m_close = nullptr;
};

// Shows the share dialog over context's window; completes when it closed.
QCoro::Task<void> shareRoomTurn(QWidget *context, room_engine::RoomController &controller, core::ChatTurn turn);

} // namespace room_screens
