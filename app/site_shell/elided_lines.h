#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace site_shell {

// text wrapped to width (at word boundaries, anywhere for a longer word) in at most maxLines
// lines; when more would follow, the last line ends with an ellipsis. Joining the lines gives
// the text back up to the cut.
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace site_shell
