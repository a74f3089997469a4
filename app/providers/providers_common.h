#pragma once

#include "core/json.h"

#include <QString>

#include <string>
#include <string_view>

namespace providers {

// Strict readers for provider objects: a missing or null member gives the empty value, a member
// of another kind is a core::FormatError (the chat client reports it as an incompatible protocol).
const std::string &textMember(const core::Json &object, std::string_view key);
const core::Json &objectMember(const core::Json &object, std::string_view key);
const core::Json &listMember(const core::Json &object, std::string_view key);
// The value itself must be an object.
const core::Json &requireObject(const core::Json &value, std::string_view what);

// The chat-completions choice a reply is read from: the first object member of "choices" whose
// "index" is absent or 0; null when there is none.
const core::Json *firstChatChoice(const core::Json &object);

} // namespace providers
