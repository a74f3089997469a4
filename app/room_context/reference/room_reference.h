#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace room_context {

// The room's fixed reference data shipped inside the application: persona and output prompts,
// provider presets, knowledge, music, Live2D catalogue, model-list endpoints, the built-in card
// and the dialogue policy. Decoded once at first use; nothing ever changes it.
class RoomReference
{
public:
    // The whole document.
    static const core::Json &document();
    // A copy of one top-level member, or null when the document has no such member.
    static core::Json part(std::string_view key);
    // A top-level text member, or "" when absent or not text.
    static QString text(std::string_view key);

    // A copy of the object stored under the key; an empty object when the key is absent or
    // null. Throws core::TypeError when the member is not an object.
    static core::Json map(std::string_view key);
    // Copies of the objects of the list stored under the key; an empty list when the key is
    // absent or null. Throws core::TypeError when the member is not a list of objects.
    static core::Json rows(std::string_view key);
};

// The top-level member of document stored under key, or null when index has no such key,
// decoding nothing else. index holds each member's [byte offset, byte length] in document, as the
// build writes it beside the shipped document; one that does not match it ends the process.
core::Json indexedMember(const QByteArray &document, const core::Json &index, std::string_view key);

} // namespace room_context
