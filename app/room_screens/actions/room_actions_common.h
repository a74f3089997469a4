#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QDialog;

namespace core {
class Session;
}

namespace room_screens {

// The controller's scope, or "" while the site address is no address: such a room has no
// scope, and "" matches no dialog's owner.
QString currentRoomScope(const core::Session &controller);

// Shows dialog window-modal over its parent and completes with its result once it closed; the
// dialog is deleted after that (so a caller may read it in an accepted() handler first).
QCoro::Task<int> showRoomDialog(QDialog *dialog);

} // namespace room_screens
