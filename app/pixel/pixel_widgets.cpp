/*
 * Builds the small shared pieces of the pixel editor's page: its light and dark colours, its
 * icons, and its buttons and headings. An icon comes from the editor's own compiled-in SVG when
 * there is one and from the site shell otherwise, and the finished icon is kept in a cache shared
 * by all callers. The widgets are created under the given parent, which then owns them by Qt's
 * rules.
 */
#include "pixel/pixel_widgets.h"

#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "core/failures.h"
#include "pixel/pixel_logging.h"
#include "site_shell/site_icon.h"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures live in a static library.
static void initPixelResources()
{
    Q_INIT_RESOURCE(pixel);
}

namespace pixel {

PixelColours PixelColours::of(bool dark)
{
    if (dark)
        return {QColor(0x1D, 0x1E, 0x22), QColor(0x25, 0x26, 0x2B), QColor(0x14, 0x15, 0x18), QColor(0xEC, 0xED, 0xF1),
                QColor(0x9A, 0x9D, 0xA8)};
    return {QColor(0xF4, 0xF4, 0xF6), QColor(0xFB, 0xFB, 0xFC), QColor(0xDF, 0xE0, 0xE5), QColor(0x1F, 0x21, 0x28),
            QColor(0x62, 0x66, 0x72)};
}

PixelColours PixelColours::of(const QWidget *widget)
{
    return of(core::SitePalette::of(widget).dark());
}

QIcon pixelIcon(const QWidget *widget, const QString &name, const QColor &colour, qreal size)
{
    // The initializer runs once, on the first icon asked for, so the pictures are registered
    // before QFile::exists looks for them below.
    static const bool loaded = [] {
        initPixelResources();
        return true;
    }();
    Q_UNUSED(loaded);
    // Drawing an icon renders its SVG; the page asks for the same few again on every change.
    static QHash<QString, QIcon> cache;
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    // The pixel ratio is part of the key because the drawing is rendered for one screen density:
    // "pen" in opaque #1F2128 at size 20 is "pen|#ff1f2128|20|2" on a ratio of 2.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, colour.name(QColor::HexArgb)).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    const QString resource = QStringLiteral(":/pixel/icons/") + name + QStringLiteral(".svg");
    const QIcon icon = QFile::exists(resource)
        ? QIcon(QPixmap::fromImage(site_shell::tintedLineDrawing(resource, size, ratio, colour)))
        : site_shell::siteIconFor(widget, name, size, colour);
    cache.insert(key, icon);
    return icon;
}

QToolButton *pixelIconButton(const QString &objectName, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    // The button shows no text, so a screen reader has only this name to read out.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *pixelTextButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *pixelHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Without this, QLabel guesses the format, and a heading that looks like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

void runPixelTask(QCoro::Task<void> task)
{
    core::runDetached(std::move(task), core::logDroppedFailure(lcPixel(), "a page action failed"));
}

QString fileNameOf(const QString &title)
{
    QString name = title;
    // Each character is replaced in place, so the length stays the same: "a/b\c" becomes "a_b_c".
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    return name;
}

} // namespace pixel
