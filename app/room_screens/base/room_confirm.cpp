/*
 * Asks a yes/no question without blocking the event loop. A helper builds the dialog, and the
 * coroutine connects to its end, opens it and waits on a gate until it has finished. The answer
 * travels through shared state rather than the dialog, which deletes itself on closing.
 */
#include "room_screens/base/room_confirm.h"

#include "core/appearance/room_style.h"
#include "core/async.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace room_screens {

namespace {

QDialog *confirmDialog(QWidget *context, const QString &title, const QString &text)
{
    // The top-level window becomes the parent, so the dialog is modal to the whole window and not
    // just to the widget that asked. Without a context there is no parent, and only the
    // delete-on-close attribute below frees the dialog.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("room-confirm"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    // The colours come from the asking widget where there is one; the new dialog stands in for a
    // null context.
    const core::RoomStyle style(context ? context : dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("room-confirm-title"));
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(16);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("room-confirm-text"));
    body->setWordWrap(true);
    body->setMinimumWidth(280);
    layout->addWidget(body);

    auto *buttons = new QDialogButtonBox(dialog);
    auto *cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("room-confirm-cancel"));
    cancel->setFlat(true);
    cancel->setProperty("siteVariant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("确认"), dialog);
    confirm->setObjectName(QStringLiteral("room-confirm-ok"));
    // Enter therefore confirms, while Escape rejects the dialog as the cancel button does.
    confirm->setDefault(true);
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 6px 16px; }")
                               .arg(style.primary().name()));
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

QCoro::Task<bool> roomConfirm(QWidget *context, QString title, QString text)
{
    QDialog *dialog = confirmDialog(context, title, text);
    // Both the coroutine and the handler own the gate and the answer, so neither depends on the
    // other's lifetime. The answer starts as false, and only an accepted dialog turns it to true.
    auto gate = std::make_shared<core::Gate>();
    auto answer = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [gate, answer](int result) {
        *answer = result == QDialog::Accepted;
        // Opened after the answer is stored, since the waiting coroutine reads the answer as soon
        // as it resumes.
        gate->open();
    });
    // Returns at once, unlike exec(), which would run a nested event loop. The handler is
    // connected before this, so the end of the dialog cannot be missed.
    dialog->open();
    co_await *gate;
    co_return *answer;
}

} // namespace room_screens
