/*
 * Builds identifiers from the system's random generator, with secureRandomBytes() feeding both the
 * turn ids and the UUIDs.
 */
#include "core/random_ids.h"

#include "core/clock.h"

#include <QRandomGenerator>

namespace core {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator *source = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        bytes[i] = char(source->bounded(256));
    return bytes;
}

QString newTurnId(const Clock &clock)
{
    // The random part keeps ids apart when two are made in the same microsecond.
    return QStringLiteral("app-") + QString::number(clock.microsecondsSinceEpoch()) + u'-'
        + QString::fromLatin1(secureRandomBytes(8).toHex());
}

QString newTurnId()
{
    return newTurnId(Clock::system());
}

QString newUuidV4()
{
    QByteArray bytes = secureRandomBytes(16);
    // The high four bits become the version, so 0xAB turns into 0x4B.
    bytes[6] = char((uchar(bytes[6]) & 0x0F) | 0x40);
    // The top two bits become binary 10, the variant, so this byte's first hex digit is 8, 9, a or
    // b.
    bytes[8] = char((uchar(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-'
        + hex.mid(20, 12);
}

} // namespace core
