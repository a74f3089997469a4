#pragma once

#include <QStringList>

namespace room_context {

// Cuts a plain reply into the short bubbles the room shows: at sentence ends (Chinese, Japanese
// and Western marks), at paragraph breaks, and inside very long sentences at a comma (from 140
// units) or a blank (from 240), never inside code, brackets or quotes, after an abbreviation or
// inside a web address. Every piece is trimmed and non-empty; a blank reply gives none.
QStringList splitRoomReply(const QString &reply);

} // namespace room_context
