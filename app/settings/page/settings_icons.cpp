/*
 * Draws the page's line icons in a given colour and keeps each drawn picture for the life of the
 * program, so a repeated request costs one hash lookup.
 */
#include "settings/page/settings_icons.h"

#include "site_shell/site_icon.h"

#include <QHash>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures live in a static library.
static void initSettingsPageResources()
{
    Q_INIT_RESOURCE(settings_page);
}

namespace settings {

QPixmap settingsIcon(const QString &name, qreal size, const QWidget *context, const QColor &color)
{
    // Registers the pictures once, on the first call, before a path under :/settings_page is read.
    static const bool initialised = (initSettingsPageResources(), true);
    Q_UNUSED(initialised);
    static const QStringList own = {QStringLiteral("bookmark"), QStringLiteral("code"), QStringLiteral("fileText"),
                                    QStringLiteral("grid"),     QStringLiteral("layers"), QStringLiteral("waveform")};
    const qreal ratio = context ? context->devicePixelRatioF() : 1.0;
    // The page draws the same few icons every time it opens.
    static QHash<QString, QPixmap> drawn;
    // Holds each input of the drawing: grid at size 16 and ratio 1.5 in colour #336699 gives
    // grid|16|1.5|#ff336699. A new theme colour or a move to another screen ratio therefore draws
    // anew.
    const QString key = name + u'|' + QString::number(size) + u'|' + QString::number(ratio) + u'|' + color.name(QColor::HexArgb);
    if (const auto found = drawn.constFind(key); found != drawn.cend())
        return *found;
    const QImage image = own.contains(name)
                             ? site_shell::tintedLineDrawing(QStringLiteral(":/settings_page/icons/") + name
                                                                 + QStringLiteral(".svg"),
                                                             size, ratio, color)
                             : site_shell::siteIconImage(name, size, ratio, color);
    QPixmap picture = QPixmap::fromImage(image);
    // Without the ratio the picture would be laid out by its device pixels and look too large on a
    // dense screen.
    picture.setDevicePixelRatio(ratio);
    drawn.insert(key, picture);
    return picture;
}

QLabel *settingsIconLabel(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("settings-icon-") + name);
    // Rounds a fractional size up, 14.5 to 15, so that the picture is not cut off.
    label->setFixedSize(qCeil(size), qCeil(size));
    label->setPixmap(settingsIcon(name, size, parent, color));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace settings
