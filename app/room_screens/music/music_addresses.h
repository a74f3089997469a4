#pragma once

#include <QString>
#include <QUrl>

namespace room_screens {

// An https address with a host and no user information: the only kind the music player plays
// from and loads covers from. Null otherwise.
QUrl secureMusicAddress(const QString &address);

// The text as one component of a URI path (JavaScript's encodeURIComponent).
QString musicPathComponent(const QString &text);
// The text as the value of a query parameter.
QString musicQueryComponent(const QString &text);

} // namespace room_screens
