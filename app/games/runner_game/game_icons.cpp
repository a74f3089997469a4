/*
 * Turns the runner page's line drawings into tinted images and icons; the icon builds on the
 * image, and both take the widget's screen ratio, or 1.0 without a widget.
 */
#include "games/runner_game/game_icons.h"

#include "site_shell/site_icon.h"

#include <QPixmap>
#include <QWidget>

// Outside any namespace, as Q_INIT_RESOURCE requires: the drawings live in a static library.
static void initRunnerResources()
{
    Q_INIT_RESOURCE(games_runner);
}

namespace games {

QImage runnerIconImage(const QWidget *widget, const QString &name, qreal size, const QColor &color)
{
    // The static's initialiser registers the resources once, before the first drawing is looked
    // up.
    static const bool initialised = (initRunnerResources(), true);
    Q_UNUSED(initialised);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    return site_shell::tintedLineDrawing(QStringLiteral(":/games_runner/icons/") + name + QStringLiteral(".svg"), size,
                                         ratio, color);
}

QIcon runnerIcon(const QWidget *widget, const QString &name, qreal size, const QColor &color)
{
    QPixmap picture = QPixmap::fromImage(runnerIconImage(widget, name, size, color));
    // Without the ratio, the icon would treat device pixels as logical ones.
    picture.setDevicePixelRatio(widget ? widget->devicePixelRatioF() : 1.0);
    return QIcon(picture);
}

} // namespace games
