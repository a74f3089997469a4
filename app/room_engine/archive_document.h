#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QString>

namespace room_engine {

// The diary archive document, in the form of the website's archive files so that a file saved
// there imports here: {"version", "timestamp", "exportDate", "slotId", "data": {"diary",
// "prompts", "activePersonaId", "gameData", "settings", "other"}}. Unknown keys pass through.

inline constexpr const char *kDefaultPersonaId = "venloe-default";
// The JSON text of one diary entry may take at most this many UTF-8 bytes.
inline constexpr qsizetype kMaxDiaryEntryBytes = 262'144;

// Where a diary entry's own date and time are read for sorting (ECMAScript syntax).
inline constexpr const char *kDiaryMomentPattern =
    R"(^(\d{4})[/-](\d{1,2})[/-](\d{1,2})[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)";

// Checks and completes a document from outside (a file, the device record). Fails with
// core::FormatError "请选择包含 data 的网站日记 JSON 存档" without a "data" object and "日记内容超过上限"
// when one entry is too large. The clock fills missing entry dates and times.
core::Json normalizeArchive(const core::Json &value, const core::Clock &clock = core::Clock::system());

// Completes the persona cards of a document's "data" and points "activePersonaId" at one of them:
// cards that are not objects are dropped, the built-in card stands in for none, and an unknown
// active id falls back to the first card.
void normalizePersonas(core::Json &data);

// A new document: no entries, the built-in card as the only and active persona.
core::Json defaultArchive(const core::Clock &clock = core::Clock::system());

// The built-in persona card, stored under kDefaultPersonaId.
core::Json defaultPersona();

// Milliseconds since the epoch: the entry's own local date and time when they can be read,
// else its "timestamp" (0 when that is missing or not a number).
qint64 diarySortKey(const core::Json &entry);

// An entry's "diaryId" in text form, the key entries are compared by.
QString diaryIdText(const core::Json &entry);

// The integer part of a JSON number, clamped to the 64-bit range; 0 for anything else.
qint64 wholeNumber(const core::Json &value);

// 32-bit FNV-1a over the UTF-16 units of text; ids derived from it must never change, since old
// archives imported twice must give the same ids.
quint32 fnv1aHash32(const QString &text);

// The id of an entry that came without one: stable for the same entry at the same position.
QString legacyDiaryId(const core::Json &entry, qsizetype position);

} // namespace room_engine
