#pragma once

#include "core/chat_turn.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// Edits the text of the last message before its reply is generated again.
class RoomEditDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 12000;

    explicit RoomEditDialog(const QString &text, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    QLabel *counter() const { return m_counter; }
    QPushButton *saveButton() const { return m_save; }
    // The field's text, trimmed.
    QString result() const;

private:
    void limit();

    QPlainTextEdit *m_field;
    QLabel *m_counter;
    QPushButton *m_save;
};

// Shows the edit dialog for turn; a saved, non-blank text is sent as the turn's replacement while
// the account is still the one the dialog opened under. Completes when the dialog closed and the
// send, if any, finished.
QCoro::Task<void> editRoomTurn(QWidget *context, room_engine::RoomController &controller, core::ChatTurn turn);

} // namespace room_screens
