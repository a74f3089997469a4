/*
 * Turns raw model output into the text the room keeps, and from that the text to be spoken. The
 * filters run in a fixed order, since each anchored pattern needs what stands before it to be gone
 * already. The spoken form starts from the cleaned reply, so every rule of the first function also
 * holds for the second.
 */
#include "room_engine/room_reply_text.h"

#include "core/failures.h"
#include "core/js_regex.h"
#include "core/json.h"
#include "core/text_measure.h"

#include <optional>

namespace room_engine {

namespace {

using core::JsRegExp;

QString removeAll(const QString &text, const JsRegExp &expression)
{
    return expression.replace(text, QString());
}

JsRegExp compile(const char *source, const char *flags)
{
    return JsRegExp(QString::fromUtf8(source), QString::fromLatin1(flags));
}

// The first text among the members a model puts its reply in, when text is a JSON object.
std::optional<QString> jsonReply(const QString &text)
{
    core::Json value;
    try {
        value = core::parseJson(core::toUtf8(text), QString());
    } catch (const core::FormatError &) {
        return std::nullopt;
    }
    if (!value.is_object())
        return std::nullopt;
    // The order decides when several members hold text. A member of another type is passed over,
    // but an empty string counts as the reply.
    for (const char *key : {"reply", "text", "content", "diary"}) {
        const core::Json &member = core::jsonMember(value, key);
        if (member.is_string())
            return core::fromUtf8(member.get<std::string>());
    }
    return std::nullopt;
}

} // namespace

QString cleanRoomReply(const QString &text)
{
    using namespace reply_patterns;
    static const JsRegExp thinkBlock = compile(kThinkBlock, "gi");
    static const JsRegExp openThink = compile(kOpenThink, "gi");
    static const JsRegExp actMarker = compile(kActMarker, "g");
    static const JsRegExp delayMarker = compile(kDelayMarker, "g");
    static const JsRegExp leadingFence = compile(kLeadingFence, "");
    static const JsRegExp trailingFence = compile(kTrailingFence, "");
    static const JsRegExp annotationLine = compile(kAnnotationLine, "gm");

    QString result = removeAll(removeAll(text, thinkBlock), openThink);
    // The fence pattern matches only at the very start, so the blank space left by removed blocks
    // has to go first.
    result = core::trimmedWhiteSpace(removeAll(removeAll(result, actMarker), delayMarker));
    result = removeAll(removeAll(result, leadingFence), trailingFence);
    // Broken JSON, or an object without a text member, falls through and is treated as plain text.
    // A reply found in JSON is returned untrimmed and keeps its annotation lines.
    if (result.startsWith(u'{')) {
        if (std::optional<QString> reply = jsonReply(result))
            return *reply;
    }
    return core::trimmedWhiteSpace(removeAll(result, annotationLine));
}

QString speechRoomText(const QString &text)
{
    using namespace reply_patterns;
    static const JsRegExp asides = compile(kAsides, "g");
    static const JsRegExp markdownMarks = compile(kMarkdownMarks, "g");
    // For example, "**你好**（笑）" loses the aside, then the asterisks, and leaves "你好".
    return core::trimmedWhiteSpace(removeAll(removeAll(cleanRoomReply(text), asides), markdownMarks));
}

} // namespace room_engine
