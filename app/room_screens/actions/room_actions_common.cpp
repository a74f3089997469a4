#include "room_screens/actions/room_actions_common.h"

#include "core/session.h"
#include "failure.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QPointer>

namespace room_screens {

QString currentRoomScope(const core::Session &controller)
{
    try {
        return controller.scope();
    } catch (const platform::Failure &) {
        return {};
    }
}

QCoro::Task<int> showRoomDialog(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // Deleting the dialog on close could drop the resumption queued by finished(): it is
    // deleted here, after the wait.
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (guard)
        guard->deleteLater();
    co_return result;
}

} // namespace room_screens
