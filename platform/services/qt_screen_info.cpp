/*
 * Copies Qt's live QScreen data into plain ScreenDetails values, so callers hold no pointer to a
 * display that may be unplugged.
 */
#include "qt_screen_info.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {

ScreenDetails describe(const QScreen *screen)
{
    return ScreenDetails{
        screen->name(),
        screen->geometry(),
        screen->availableGeometry(),
        screen->devicePixelRatio(),
        screen->refreshRate(),
        screen == QGuiApplication::primaryScreen(),
    };
}

} // namespace

QList<ScreenDetails> QtScreenInfo::screens() const
{
    QList<ScreenDetails> all;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Qt's order is kept for the other displays; only the primary one is moved to the front.
        if (screen == QGuiApplication::primaryScreen())
            all.prepend(describe(screen));
        else
            all.append(describe(screen));
    }
    return all;
}

std::optional<ScreenDetails> QtScreenInfo::screenOf(const QWidget *widget) const
{
    // No widget means the primary display, which is null when none is attached.
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return describe(screen);
}

} // namespace platform
