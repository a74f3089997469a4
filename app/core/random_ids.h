#pragma once

#include <QByteArray>
#include <QString>

namespace core {

class Clock;

// Bytes from the system's secure random source.
QByteArray secureRandomBytes(int count);

// "app-" + microseconds since the epoch + "-" + 16 lower-case hex digits of secure randomness.
QString newTurnId(const Clock &clock);
QString newTurnId();

// A random version-4 UUID in lower-case 8-4-4-4-12 form.
QString newUuidV4();

} // namespace core
