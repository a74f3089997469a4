#pragma once

#include <QImage>
#include <QString>

namespace core {

// Pictures of the first frame decoded on a worker while the window is still being built. A
// picture decoded ahead is handed out once; its first use waits for the decode if it still runs.

// Reads file, scaled down (keeping its aspect) to maxHeight when it is taller; 0 keeps its size.
QImage readPicture(const QString &file, int maxHeight = 0);

// Starts reading file on the global thread pool, unless the same picture is already on its way.
void decodeAhead(const QString &file, int maxHeight = 0);

// The picture decoded ahead for file and maxHeight, or, without one, the picture read now.
QImage takeDecoded(const QString &file, int maxHeight = 0);

// Drops the picture decoded ahead for file and maxHeight: its user went before showing it.
void forgetDecoded(const QString &file, int maxHeight = 0);

} // namespace core
