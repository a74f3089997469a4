#pragma once

#include <QByteArrayView>

namespace core {

// One line of a server-sent event stream as field and value: the field runs up to the first
// colon (the whole line when there is none), and a space right after the colon is not part of
// the value.
struct EventStreamField
{
    QByteArrayView name;
    QByteArrayView value;
};

inline EventStreamField eventStreamField(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return {line, {}};
    QByteArrayView value = line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    return {line.first(colon), value};
}

} // namespace core
