/*
 * Works out the colours that are more than a plain palette read: a translucent surface, and status
 * colours that turn pale on a dark palette and deep on a bright one.
 */
#include "core/appearance/room_style.h"

#include <QWidget>


namespace core {

RoomStyle::RoomStyle(const QWidget *widget) : m_dark(isDarkTheme(widget)), m_palette(SitePalette::of(widget)) {}

QColor RoomStyle::glass() const
{
    QColor color = surface();
    color.setAlphaF(0.92f);
    return color;
}

QColor RoomStyle::success() const
{
    return QColor::fromRgba(m_palette.dark() ? 0xFF8DDAB3 : 0xFF23734E);
}

QColor RoomStyle::warning() const
{
    return QColor::fromRgba(m_palette.dark() ? 0xFFEFD196 : 0xFF8A6112);
}

QColor RoomStyle::danger() const
{
    return QColor::fromRgba(m_palette.dark() ? 0xFFFFACBA : 0xFFAD344B);
}

} // namespace core
