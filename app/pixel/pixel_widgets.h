#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace pixel {

// The editor's own neutral colours, the same in every season.
struct PixelColours
{
    QColor page;
    QColor bars;
    QColor surround;
    QColor ink;
    QColor muted;

    static PixelColours of(bool dark);
    static PixelColours of(const QWidget *widget);
};

// One of the editor's line icons (or, for a name the editor has no drawing of, the site
// shell's), tinted.
QIcon pixelIcon(const QWidget *widget, const QString &name, const QColor &colour, qreal size = 20);

QToolButton *pixelIconButton(const QString &objectName, const QString &tooltip, QWidget *parent = nullptr);
QPushButton *pixelTextButton(const QString &objectName, const QString &text, QWidget *parent = nullptr);
QLabel *pixelHeading(const QString &text, QWidget *parent = nullptr);

// Starts an action of the page without waiting for it; actions report their own failures.
void runPixelTask(QCoro::Task<void> task);

// A title typed by someone as a file name the save dialog offers: path separators and control
// characters become "_", so the name cannot pick a folder.
QString fileNameOf(const QString &title);

} // namespace pixel
