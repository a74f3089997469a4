#pragma once

#include "core/js_regex.h"

#include <QString>
#include <QStringList>

namespace room_context {

// Device memories are searched without an index: the question becomes a few weighted terms, a
// memory scores by the share of term weight it contains, and a long memory is cut to the window
// that scores best. Lengths count UTF-16 units.

// The search terms of a question, each once, in the order they were first found.
QStringList roomSearchTerms(const QString &question);

// The weighted share (0..1) of the question's terms that occur in the memory text.
double roomMemoryScore(const QString &question, const QString &memoryText);

// The memory itself when it has at most 760 characters, else its best-scoring window of 760
// characters with "…" on each side that was cut.
QString roomMemoryExcerpt(const QString &memoryText, const QString &question);

// Matches turns that look as if they hold secrets (passwords, keys, tokens, identity or bank
// card numbers), without regard to case. Such turns never reach the device memory.
const core::JsRegExp &sensitiveRoomMemory();

} // namespace room_context
