#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace community {

// Whether text already calls on the companion (any case, ASCII or full-width at sign).
bool mentionsCompanion(const QString &text);

// Who wrote message: the companion's name when it has no "userId", else its "nickname".
QString chatroomSpeaker(const QString &language, const core::Json &message);
bool isCompanionMessage(const core::Json &message);

// The entries of a message's actions menu, in order ("reply", "report", "remove", "mute"); none
// for a removed message or a guest.
QStringList messageActionKinds(const core::Json &message, bool signedIn, const QString &accountId, bool moderator);

} // namespace community
