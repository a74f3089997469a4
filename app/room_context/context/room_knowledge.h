#pragma once

#include "core/chat_turn.h"
#include "core/json.h"
#include "core/room_settings.h"

#include <QList>
#include <QString>

namespace room_context {

// The user's knowledge list: the option "knowledge" merged with the current built-in list when
// it was saved under an older built-in version, or the built-in list when there is no option.
// Entries that are not an untouched built-in count as the user's own (no edition, references
// or spoiler mark).
core::Json roomKnowledgeEntries(const core::RoomSettings &settings);

// At most 10 entries that fit the question, scored by term rarity and where a term occurs,
// topped up with the persona core entries.
core::Json selectRoomKnowledge(const QString &question, const core::RoomSettings &settings,
                               const QList<core::ChatTurn> &history);

// The search text of a question: a short follow-up ("然后呢") is prefixed with the previous
// user text so that it still finds its topic.
QString roomKnowledgeQuery(const QString &question, const QList<core::ChatTurn> &history);

// Whether the site's older persona material is worth fetching for this search text: only for
// questions about the source work that the selected canon entries do not already cover.
bool shouldRetrieveRoomPersona(const QString &searchText, const core::Json &selected);

// How many memories a turn retrieves: the option "memoryRetrievalLimit", 1 to 30, default 12.
int memoryRetrievalLimit(const core::RoomSettings &settings);

// Text folded for knowledge matching: full-width ASCII to ASCII, ideographic space to a blank,
// lower case, and the Japanese and traditional forms of the characters' names to the Chinese ones.
QString knowledgeSearchText(const QString &text);

} // namespace room_context
