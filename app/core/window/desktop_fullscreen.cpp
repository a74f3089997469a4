/*
 * Supplies the texts of the full-screen command and runs it. A toggle finds its controller from
 * the context widget, waits for the switch, then reads the controller's error to decide whether a
 * snack bar is due.
 */
#include "desktop_fullscreen.h"

#include "desktop_window_controller.h"
#include "desktop_window_scope.h"
#include "snack_bar_host.h"

#include <QPointer>
#include <QWidget>

namespace core {

QString desktopFullscreenLabel(const QLocale &locale, bool fullscreen)
{
    switch (locale.language()) {
    case QLocale::English:
        return fullscreen ? QStringLiteral("Exit fullscreen") : QStringLiteral("Fullscreen window");
    case QLocale::Japanese:
        return fullscreen ? QStringLiteral("全画面を終了") : QStringLiteral("ウィンドウを全画面表示");
    default:
        return fullscreen ? QStringLiteral("退出窗口全屏") : QStringLiteral("窗口全屏");
    }
}

QString desktopFullscreenLabel(const QWidget *context, bool fullscreen)
{
    return desktopFullscreenLabel(context ? context->locale() : QLocale(), fullscreen);
}

QString desktopFullscreenFailureText(const QLocale &locale, const QString &error)
{
    switch (locale.language()) {
    case QLocale::English:
        return QStringLiteral("Fullscreen is unavailable. Please try again.");
    case QLocale::Japanese:
        return QStringLiteral("全画面表示を利用できません。もう一度お試しください。");
    default:
        return error;
    }
}

QCoro::Task<void> toggleDesktopFullscreen(QWidget *context)
{
    QPointer<DesktopWindowController> controller = DesktopWindowScope::maybeOf(context);
    if (!controller)
        co_return;
    // The widget and the controller may both be destroyed while the switch is awaited, so both are
    // held weakly and tested again afterwards.
    const QPointer<QWidget> view(context);
    co_await controller->toggle();
    // A toggle ignored because another switch is running stays silent, as that switch cleared the
    // error when it began.
    if (!view || !controller || controller->error().isEmpty())
        co_return;
    if (SnackBarHost *host = SnackBarHost::find(view))
        host->showSnackBar(desktopFullscreenFailureText(view->locale(), controller->error()));
}

} // namespace core
