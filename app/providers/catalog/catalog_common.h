#pragma once

#include <QString>

namespace providers {

// True when text holds a character from U+0000 to highest, or U+007F: the characters that may
// not appear in model ids (highest U+0020), keys and paging cursors (highest U+001F).
inline bool holdsControlCharacter(const QString &text, char16_t highest)
{
    for (const QChar character : text) {
        if (character.unicode() <= highest || character.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace providers
