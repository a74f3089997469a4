#pragma once

#include <QString>

class QObject;
class QWidget;

namespace platform {
class FileDialogs;
}

namespace core {
class Session;
}

namespace room_screens {

// The open and save dialogs of the run around context; null when none.
platform::FileDialogs *roomFileDialogs(const QObject *context);
// A short notice on the application's snack bar; nothing without one.
void roomNotice(QWidget *context, const QString &text);
// The controller's scope, or "" while its site address is not one.
QString roomScopeOrEmpty(const core::Session &controller);

} // namespace room_screens
