#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace room_context {

// The rules for the room's chat settings of one site and account: the user's persona, the
// scene, the spoiler preference and a character card with its world book. Reads them from the
// option "roomDialogueByAccount", normalises them, imports card files (Character Card V2 or a
// plain JSON card), selects the world-book entries a message triggers and writes the prompt
// block. Text caps count code points; the world-book budget counts UTF-16 units.
class RoomChatSettings
{
public:
    struct WorldBookSelection
    {
        QStringList leftOut;    // ids of candidates that did not fit the budget
        core::Json entries;     // selected entries, in prompt order
    };

    // The normalised settings of the scope of settings.siteUrl and the account (none: guest).
    // Throws core::FormatError when the site address is invalid.
    static core::Json read(const core::RoomSettings &settings, const std::optional<QString> &accountId);
    // The origin of the site address, "|" and the account id or "guest". Throws core::FormatError.
    static QString scope(const QString &siteUrl, const std::optional<QString> &accountId);
    // Never fails; a card that no longer imports reads as no card.
    static core::Json normalize(const core::Json &value);
    // Throws core::FormatError with a message for the user.
    static core::Json importCard(const QString &text);
    static core::Json entry(const core::Json &value, int index);
    static QStringList keys(const core::Json &value);
    // Text values only: trimmed and cut to maxCodePoints code points; anything else gives "".
    static QString text(const core::Json &value, int maxCodePoints);
    // Numbers and numeric texts, truncated toward zero and clamped to 0..maximum.
    static int integer(const core::Json &value, int fallback, int maximum);
    // history: message maps with "role" and "content"; spoilerMode "avoid" leaves spoilers out.
    static WorldBookSelection selectWorldBook(const core::Json &book, const QString &userText,
                                              const core::Json &history, const QString &spoilerMode);
    static QString worldPrompt(const core::Json &entry);
    // The block of the room's system prompt for this turn. Throws core::FormatError when the site
    // address is invalid.
    static QString prompt(const core::RoomSettings &settings, const std::optional<QString> &accountId,
                          const QString &userText, const core::Json &history);
};

} // namespace room_context
