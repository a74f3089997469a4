#pragma once

#include <QString>

namespace site_shell {

// Replaces every known ":name:" short code (":smile:", ":+1:") by its emoji; unknown codes stay.
QString replaceEmojiShortcodes(const QString &text);

} // namespace site_shell
