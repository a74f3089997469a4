#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace community {

// The chatroom page's text of key in language ("zh", "en", "ja"; Chinese for any other code);
// the key itself when that language has no such text.
QString chatroomText(const QString &language, const QString &key);

// "@Venloe" in English, the Japanese or Chinese form otherwise.
QString chatroomMention(const QString &language);
// Whether text already calls on the companion (any case, ASCII or full-width at sign).
bool mentionsCompanion(const QString &text);

// Who wrote message: the companion's name when it has no "userId", else its "nickname".
QString chatroomSpeaker(const QString &language, const core::Json &message);
bool isCompanionMessage(const core::Json &message);

// The entries of a message's actions menu, in order ("reply", "report", "remove", "mute"); none
// for a removed message or a guest.
QStringList messageActionKinds(const core::Json &message, bool signedIn, const QString &accountId, bool moderator);

} // namespace community
