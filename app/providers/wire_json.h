#pragma once

#include "core/json.h"

#include <QByteArrayView>
#include <QString>

namespace providers {

// Parses one frame's data as JSON; throws core::FormatError when it is not JSON.
//
// Providers that slice their text by UTF-16 units send a surrogate pair split over two frames as
// two lone "\uD83D" / "\uDE00" escapes, which the JSON parser refuses. Such escapes are carried as
// the plane-15 private-use characters U+F0000..U+F07FF instead, loneSurrogates is set, and
// restoreLoneSurrogates() turns them back when the text is taken out, so the two halves join
// again in the reply.
core::Json parseWireJson(QByteArrayView data, bool *loneSurrogates);

// The first step of parseWireJson: the data with its lone surrogate escapes replaced by the
// escapes of their stand-ins (written into storage when there are any, else the data itself).
QByteArrayView standInLoneSurrogates(QByteArrayView data, QByteArray &storage, bool *loneSurrogates);

// The code unit of the "\uXXXX" escape at i of data, or -1 when no such escape starts there.
int escapedUnit(QByteArrayView data, qsizetype i);

// Turns the stand-ins of parseWireJson back into the lone surrogates they carried.
QString restoreLoneSurrogates(QString text);

} // namespace providers
