#pragma once

#include <QString>
#include <QUrl>

namespace room_screens {

// An https address with a host and no user information: the only kind the music player plays
// from and loads covers from. Null otherwise.
QUrl secureMusicAddress(const QString &address);

} // namespace room_screens
