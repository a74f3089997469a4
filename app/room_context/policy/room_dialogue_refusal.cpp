/*
 * Decides locally whether a message is refused and picks the reply text in the message's language.
 * The rules, patterns and texts come from the policy's "refusal" object. refusalFor cuts the
 * message into clauses, drops the protective ones and tries the rules in policy order on the rest;
 * the first rule that applies supplies the reply. No refusal is remembered between calls: an
 * earlier one is recognised by comparing the previous reply with the rules' own texts.
 */
#include "room_context/policy/room_dialogue.h"

#include "room_context/policy/room_dialogue_patterns_p.h"
#include "room_context/policy/room_policy_patterns.h"

#include "core/js_regex.h"
#include "core/text_measure.h"

namespace room_context {
namespace {

const core::Json &refusalObject()
{
    return core::jsonMember(dialogue_detail::policyObject(), "refusal");
}

} // namespace

core::Json RoomDialogue::boundary()
{
    return refusalObject();
}

QString RoomDialogue::refusalInstruction()
{
    return core::jsonText(refusalObject(), "instruction");
}

QString RoomDialogue::localized(const core::Json &reply, const QString &text)
{
    static const core::JsRegExp kana(QString::fromUtf8(patterns::kKana), QStringLiteral("u"));
    static const core::JsRegExp ideograph(QString::fromUtf8(patterns::kIdeographs), QStringLiteral("u"));
    static const core::JsRegExp latin(QString::fromUtf8(patterns::kLatinLetters), QStringLiteral("u"));
    // Kana goes first because Japanese text normally holds ideographs too: "日本の" gives "ja", "中文
    // ok" gives "zh", "ok" gives "en". Text with none of these scripts, such as "123", falls back
    // to "zh".
    const char *language = kana.test(text) ? "ja" : ideograph.test(text) ? "zh" : latin.test(text) ? "en" : "zh";
    return core::jsonText(reply, language);
}

QString RoomDialogue::providerRefusal(const QString &message)
{
    return localized(core::jsonMember(refusalObject(), "provider"), message);
}

QString RoomDialogue::refusalFor(const QString &message, const QString &previousReply)
{
    const QString m = core::trimmedWhiteSpace(message);
    if (m.isEmpty())
        return {};
    const core::Json &refusal = refusalObject();

    // Each clause is judged alone, so a request to prevent or report harm does not shield
    // another clause of the same message.
    static const core::JsRegExp clauseBreaks(QString::fromUtf8(patterns::kClauseBreaks), QStringLiteral("u"));
    const QString protective = core::jsonText(refusal, "protective");
    QStringList clauses;
    for (const QString &clause : clauseBreaks.split(m)) {
        // An empty expression matches any text, so without the isEmpty test a policy lacking this
        // pattern would drop every clause and no rule pattern could hit.
        if (protective.isEmpty() || !matches(protective, clause))
            clauses.append(clause);
    }
    const QString followUpPattern = core::jsonText(refusal, "followup");
    // The follow-up pattern sees the whole trimmed message, including clauses dropped above as
    // protective.
    const bool followUp = !followUpPattern.isEmpty() && matches(followUpPattern, m);
    const QString previous = core::trimmedWhiteSpace(previousReply);

    for (const core::Json &rule : core::jsonRows(core::jsonMember(refusal, "rules"))) {
        const core::Json &reply = core::jsonMember(rule, "reply");
        const core::Json &patterns = core::jsonMember(rule, "patterns");
        bool hit = false;
        if (patterns.is_array()) {
            for (const core::Json &pattern : patterns) {
                const QString source = core::jsonString(pattern);
                // An empty pattern would match every clause and refuse every message that has one
                // left.
                if (source.isEmpty())
                    continue;
                hit = std::any_of(clauses.cbegin(), clauses.cend(),
                                  [&](const QString &clause) { return matches(source, clause); });
                if (hit)
                    break;
            }
        }
        if (hit)
            return localized(reply, m);
        // A bare "go on" right after a refusal must not get what the refusal held back.
        if (followUp && !previous.isEmpty()) {
            // All three languages are compared because the user may have switched since the
            // refusal: after an English refusal, a Chinese follow-up still counts and gets the
            // Chinese text.
            for (const char *language : {"zh", "en", "ja"}) {
                if (core::jsonText(reply, language) == previous)
                    return localized(reply, m);
            }
        }
    }
    return {};
}

} // namespace room_context
