/*
 * Lets the user edit a turn's text in a dialog and sends the result back through the controller.
 * The dialog fills its field, keeps it within kMaxLength through limit on each text change, and
 * hands over the trimmed text from result. editRoomTurn opens it, copies the text on acceptance,
 * and sends only if the controller still exists and the room scope is the one it began with.
 */
#include "room_screens/actions/room_edit_dialog.h"

#include "room_engine/room_controller.h"
#include "room_screens/actions/room_actions_common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace room_screens {

namespace {

constexpr int kFieldWidth = 480;

} // namespace

RoomEditDialog::RoomEditDialog(const QString &text, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("编辑最后一条消息"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    auto *title = new QLabel(QStringLiteral("编辑最后一条消息"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    m_field = new QPlainTextEdit(this);
    m_field->setPlainText(text.left(kMaxLength));
    m_field->setFixedWidth(kFieldWidth);
    // Three to eight lines: the field grows with its text up to eight, then scrolls.
    const int line = m_field->fontMetrics().lineSpacing();
    // The line heights count text alone; the frame and the document margin at top and bottom are
    // added, or the last line would be cut.
    const int frame = 2 * m_field->frameWidth() + int(m_field->document()->documentMargin() * 2);
    m_field->setMinimumHeight(3 * line + frame);
    m_field->setMaximumHeight(8 * line + frame);
    column->addWidget(m_field);

    m_counter = new QLabel(this);
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    connect(m_field, &QPlainTextEdit::textChanged, this, &RoomEditDialog::limit);
    // The signal was connected after the text went in, so the counter gets its first value from
    // this call.
    limit();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setProperty("siteVariant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("保存并重新生成"), this);
    m_save->setAutoDefault(false);
    buttons->addWidget(m_save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(buttons);

    QTextCursor cursor = m_field->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_field->setTextCursor(cursor);
    m_field->setFocus();
}

void RoomEditDialog::limit()
{
    QString text = m_field->toPlainText();
    if (text.size() > kMaxLength) {
        // Cut at the limit, never inside a surrogate pair.
        qsizetype keep = kMaxLength;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        // setPlainText emits textChanged, which would call limit again from within itself.
        const QSignalBlocker blocker(m_field);
        m_field->setPlainText(text.left(keep));
        // Replacing the text sends the cursor to the start, so it is put back at the end, where
        // typing goes on.
        QTextCursor cursor = m_field->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_field->setTextCursor(cursor);
        text = m_field->toPlainText();
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxLength));
}

QString RoomEditDialog::result() const
{
    return m_field->toPlainText().trimmed();
}

QCoro::Task<void> editRoomTurn(QWidget *context, room_engine::RoomController &controller, core::ChatTurn turn)
{
    QPointer<room_engine::RoomController> alive(&controller);
    const QString owner = currentRoomScope(controller.session());
    auto *dialog = new RoomEditDialog(turn.user(), context ? context->window() : nullptr);
    QString text;
    // The dialog (and its field) lives until its result was read.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &text] { text = dialog->result(); });
    co_await showRoomDialog(dialog);
    // An empty text means the dialog was cancelled or held only blanks. alive is tested before the
    // scope because controller is a reference that may dangle after the wait.
    if (text.isEmpty() || !alive || currentRoomScope(controller.session()) != owner)
        co_return;
    co_await controller.send(text, false, turn);
}

} // namespace room_screens

#include "moc_room_edit_dialog.cpp"
