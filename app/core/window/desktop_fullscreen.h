#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>

class QWidget;

namespace core {

// The menu entry's label in the language of context's locale (the application's default
// locale without a context).
QString desktopFullscreenLabel(const QWidget *context, bool fullscreen);
QString desktopFullscreenLabel(const QLocale &locale, bool fullscreen);

// The snack-bar text for a failed switch: English and Japanese texts of their own, otherwise
// the controller's (Chinese) error text.
QString desktopFullscreenFailureText(const QLocale &locale, const QString &error);

// Toggles full screen through the controller of the nearest scope around context and reports a
// failure on the nearest snack-bar host, if context still exists by then. Never throws.
QCoro::Task<void> toggleDesktopFullscreen(QWidget *context);

} // namespace core
