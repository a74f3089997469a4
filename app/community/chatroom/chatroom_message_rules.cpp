/*
 * Decides from a message's JSON and the viewer's standing who is speaking and what may be done
 * with the message. A null or absent "userId" marks the companion, and the naming and menu rules
 * both rest on that test.
 */
#include "community/chatroom/chatroom_message_rules.h"

#include "core/appearance/site_catalogue.h"
#include "core/js_regex.h"

namespace community {

bool mentionsCompanion(const QString &text)
{
    static const core::JsRegExp pattern(QStringLiteral("[@＠](?:霁岚绮沙罗|霽嵐绮沙罗|绮沙罗|ヴェンロ|venloe\\b)"),
                                        QStringLiteral("i"));
    return pattern.test(text);
}

bool isCompanionMessage(const core::Json &message)
{
    return core::jsonMember(message, "userId").is_null();
}

QString chatroomSpeaker(const QString &language, const core::Json &message)
{
    if (isCompanionMessage(message))
        return core::siteMessage(language, QStringLiteral("chatroom.venloe"));
    return core::jsonText(message, "nickname");
}

QStringList messageActionKinds(const core::Json &message, bool signedIn, const QString &accountId, bool moderator)
{
    if (!signedIn || core::isTrue(core::jsonMember(message, "removed")))
        return {};
    const core::Json &author = core::jsonMember(message, "userId");
    // The null test keeps a companion message from counting as the viewer's own. A moderator thus
    // gets reply, report and remove on it but no mute, while an author gets reply and remove on
    // their own.
    const bool own = !author.is_null() && core::jsonScalarText(author) == accountId;
    QStringList kinds{QStringLiteral("reply")};
    if (!own)
        kinds.append(QStringLiteral("report"));
    if (own || moderator)
        kinds.append(QStringLiteral("remove"));
    if (moderator && !author.is_null())
        kinds.append(QStringLiteral("mute"));
    return kinds;
}

} // namespace community
