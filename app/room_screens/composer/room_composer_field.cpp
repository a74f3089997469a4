/*
 * Turns the layout flag into the base field's options before the base class is constructed, then
 * sets the object name and a larger font for the touch layout, 15 points instead of 13.
 */
#include "room_screens/composer/room_composer_field.h"

namespace room_screens {

namespace {

site_shell::SiteComposerFieldOptions roomFieldOptions(bool mobile)
{
    site_shell::SiteComposerFieldOptions options;
    options.enterSends = !mobile;
    options.minLines = 1;
    options.maxLines = RoomComposerField::kMaxLines;
    return options;
}

} // namespace

RoomComposerField::RoomComposerField(bool mobile, QWidget *parent)
    : site_shell::SiteComposerField(roomFieldOptions(mobile), parent)
{
    setObjectName(QStringLiteral("message-input"));
    QFont f = font();
    f.setPointSizeF(mobile ? 15 : 13);
    setFont(f);
}

} // namespace room_screens

#include "moc_room_composer_field.cpp"
