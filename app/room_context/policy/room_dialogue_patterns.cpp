/*
 * Finds the dialogue policy inside the shared reference document and keeps compiled expressions in
 * a per-thread table, so callers can hand over raw pattern text on every call.
 */
#include "room_context/policy/room_dialogue_patterns_p.h"

#include "room_context/reference/room_reference.h"

#include <QHash>

namespace room_context::dialogue_detail {

const core::Json &policyObject()
{
    return core::jsonMember(RoomReference::document(), "dialoguePolicy");
}

const core::JsRegExp &policyRegExp(const QString &pattern)
{
    thread_local QHash<QString, core::JsRegExp> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end())
        it = compiled.insert(pattern, core::JsRegExp(pattern, QStringLiteral("iu")));
    // The reference points into the table, so use it before asking for another pattern on this
    // thread.
    return it.value();
}

} // namespace room_context::dialogue_detail
