/*
 * Works out how the next reply should behave from pattern matches on the conversation, with
 * patterns, limits and prompt texts taken from the policy object. The path starts at plan:
 * deriveState has completedTurns pair the stored messages into turns, then folds over them,
 * reading each user text with signalsOf and each answer with evaluateReply. plan reads the new
 * message in the same way, lays its signals over the derived state and joins the matching policy
 * texts into a prompt. State is recomputed from the history on each call, so nothing has to be
 * stored between turns.
 */
#include "room_context/policy/room_dialogue.h"

#include "room_context/policy/policy_common.h"
#include "room_context/policy/room_dialogue_patterns_p.h"
#include "room_context/policy/room_policy_patterns.h"

#include "core/date_time_value.h"
#include "core/js_regex.h"
#include "core/text_measure.h"

#include <QHash>
#include <QSet>

namespace room_context {
namespace {

using policy_common::textList;

using dialogue_detail::policyObject;

const core::Json &policyMember(std::string_view key)
{
    return core::jsonMember(policyObject(), key);
}

// A missing or non-numeric policy value gives the fallback, so the limits below hold even when the
// policy leaves them out.
qint64 policyNumber(std::string_view key, qint64 fallback)
{
    const core::Json &value = policyMember(key);
    return value.is_number() ? value.get<qint64>() : fallback;
}

QString policyVersion()
{
    return core::jsonText(policyObject(), "version");
}

bool isOn(const core::Json &map, std::string_view key)
{
    const core::Json &value = core::jsonMember(map, key);
    return core::isTrue(value);
}

QString boundedText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Line breaks and tabs become spaces instead of vanishing, so words on neighbouring lines
        // stay apart. Patterns run on this text therefore see a single line.
        if (c.unicode() <= 0x1F || c.unicode() == 0x7F)
            c = u' ';
    }
    out = core::trimmedWhiteSpace(out);
    return core::leftUtf16(out, policyNumber("maxTextChars", 2000));
}

// Code, inline code and links say nothing about how the companion talks.
QString withoutCodeAndLinks(const QString &text)
{
    static const core::JsRegExp fences(QString::fromUtf8(patterns::kCodeFences), QStringLiteral("g"));
    static const core::JsRegExp inlineCode(QString::fromUtf8(patterns::kInlineCode), QStringLiteral("g"));
    static const core::JsRegExp links(QString::fromUtf8(patterns::kLinks), QStringLiteral("gi"));
    // Fences go first, then inline code, then links. evaluateReply passes text that has been
    // through boundedText, so these patterns have to work without line breaks.
    return links.replace(inlineCode.replace(fences.replace(text, QString()), QString()), QString());
}

// The site writes times as "2024-05-01 08:30:15" in UTC; everything else is ISO-8601.
std::optional<core::DateTimeValue> turnTime(const QString &text)
{
    static const core::JsRegExp siteForm(QString::fromUtf8(patterns::kSiteTime));
    // The site form becomes "2024-05-01T08:30:15Z"; the added Z is what marks it as UTC.
    if (siteForm.test(text))
        return core::DateTimeValue::parseIso8601(QString(text).replace(u' ', u'T') + u'Z');
    return core::DateTimeValue::parseIso8601(text);
}

} // namespace

core::Json RoomDialogue::policy()
{
    return policyObject();
}

bool RoomDialogue::matches(const QString &pattern, const QString &text)
{
    return dialogue_detail::policyRegExp(pattern).test(text);
}

QString RoomDialogue::bounded(const core::Json &value)
{
    return boundedText(core::jsonScalarText(value));
}

// Gives one boolean per signal in the policy plus "topic", which is an empty text when nothing
// matched. A signal whose pattern is not a string reads as false.
core::Json RoomDialogue::signalsOf(const QString &text)
{
    const QString t = boundedText(text);
    core::Json result = core::Json::object();
    const core::Json &patterns = policyMember("signals");
    if (patterns.is_object()) {
        for (auto it = patterns.begin(); it != patterns.end(); ++it)
            result[it.key()] = it.value().is_string() && matches(core::jsonString(it.value()), t);
    }
    // A text that matches as a statement is a question only if it contains a question mark, in
    // ASCII or full-width form. This overrides what the question pattern found.
    if (isOn(result, "statement") && !t.contains(u'?') && !t.contains(u'？'))
        result["question"] = false;
    const bool quoted = isOn(result, "quoted");
    // Quoted text is not taken as the user's own mood or wish: the other signals are switched off
    // and no topic is looked up.
    if (quoted) {
        for (auto it = result.begin(); it != result.end(); ++it) {
            if (it.key() != "quoted")
                it.value() = false;
        }
    }
    QString topic;
    if (!quoted) {
        // The first matching row wins, so the order of topics in the policy is their priority.
        for (const core::Json &row : core::jsonRows(policyMember("topics"))) {
            if (matches(core::jsonText(row, "pattern"), t)) {
                topic = core::jsonText(row, "id");
                break;
            }
        }
    }
    // Set after the loop over the signals, which would otherwise overwrite the topic with false
    // for quoted text.
    result["topic"] = core::toUtf8(topic);
    return result;
}

// The order of the checks is the priority when several signals are on. A message with both help
// and distress is answered, while a question with distress but no help is acknowledged, unless its
// topic is "debug".
QString RoomDialogue::act(const core::Json &s)
{
    const bool close = isOn(s, "close");
    const bool help = isOn(s, "help");
    const bool question = isOn(s, "question");
    // A plain goodbye wins even over repair. If it also carries help or a question, the checks
    // below go first; a close with a question still ends as "close" further down unless repair,
    // help or the topic "debug" catches it.
    if (close && !help && !question)
        return QStringLiteral("close");
    if (isOn(s, "repair"))
        return QStringLiteral("repair");
    if (help)
        return QStringLiteral("answer");
    if (question && core::jsonText(s, "topic") == u"debug")
        return QStringLiteral("answer");
    if (close)
        return QStringLiteral("close");
    if (isOn(s, "serious") || isOn(s, "distress"))
        return QStringLiteral("acknowledge");
    if (isOn(s, "recall"))
        return QStringLiteral("recall");
    if (isOn(s, "affection"))
        return QStringLiteral("affection");
    if (isOn(s, "praise"))
        return QStringLiteral("receivePraise");
    if (isOn(s, "opinion"))
        return QStringLiteral("opinion");
    if (question)
        return QStringLiteral("answer");
    if (isOn(s, "positive"))
        return QStringLiteral("celebrate");
    if (isOn(s, "play"))
        return QStringLiteral("banter");
    return QStringLiteral("natural");
}

// Restraining signals are tested before cheerful ones, so a message with both noBanter and
// positive is serious. Without any of these signals the previous tone carries on.
QString RoomDialogue::tone(const core::Json &s, const QString &previous)
{
    if (isOn(s, "serious") || isOn(s, "noBanter") || isOn(s, "repair"))
        return QStringLiteral("serious");
    if (isOn(s, "distress"))
        return QStringLiteral("quiet");
    if (isOn(s, "positive") || isOn(s, "play") || isOn(s, "allowBanter"))
        return QStringLiteral("light");
    return previous;
}

// A refusal beats a request in the same message: noAdvice together with help gives "no".
QString RoomDialogue::advice(const core::Json &s, const QString &previous)
{
    if (isOn(s, "noAdvice"))
        return QStringLiteral("no");
    if (isOn(s, "allowAdvice") || isOn(s, "help"))
        return QStringLiteral("yes");
    return previous;
}

core::Json RoomDialogue::completedTurns(const core::Json &history)
{
    if (!history.is_array())
        return core::Json::array();
    const qsizetype maxMessages = policyNumber("maxMessages", 24);
    const qsizetype total = qsizetype(history.size());
    std::vector<const core::Json *> kept;
    // The window counts raw messages before filtering, so pending, failed and blank ones use up
    // places too. With 30 messages and the default of 24, reading starts at index 12 - 6 = 6.
    for (qsizetype i = std::max<qsizetype>(0, total - maxMessages); i < total; ++i) {
        const core::Json &message = history[size_t(i)];
        const QString role = core::jsonText(message, "role");
        const core::Json &content = core::jsonMember(message, "content");
        if (isOn(message, "pending") || isOn(message, "failed"))
            continue;
        if (role != u"user" && role != u"assistant")
            continue;
        if (!content.is_string() || core::trimmedWhiteSpace(core::jsonString(content)).isEmpty())
            continue;
        // Pointers into history, which stays unchanged for the whole call, so no message is copied
        // here.
        kept.push_back(&message);
    }

    std::vector<core::Json> turns;
    QHash<QString, size_t> positions;
    const auto collect = [&](QString id, const QString &user, const QString &assistant, const QString &createdAt) {
        // The id is cut before the lookup, so ids that share their first 160 units count as the
        // same turn.
        id = core::leftUtf16(id, 160);
        core::Json turn{{"id", core::toUtf8(id)},
                        {"user", core::toUtf8(user)},
                        {"assistant", core::toUtf8(assistant)},
                        {"createdAt", core::toUtf8(createdAt)}};
        // A later turn under the same id replaces the earlier one where that one stood.
        if (const auto found = positions.constFind(id); found != positions.cend()) {
            turns[found.value()] = std::move(turn);
        } else {
            positions.insert(id, turns.size());
            turns.push_back(std::move(turn));
        }
    };
    const auto timeOf = [](const core::Json &message) { return core::jsonScalarText(core::jsonMember(message, "createdAt")); };

    const size_t count = kept.size();
    for (size_t i = 0; i < count;) {
        const core::Json &m = *kept[i];
        const core::Json *n = i + 1 < count ? kept[i + 1] : nullptr;
        const QString role = core::jsonText(m, "role");
        const QString id = core::jsonScalarText(core::jsonMember(m, "turnId"));
        const QString nextId = n ? core::jsonScalarText(core::jsonMember(*n, "turnId")) : QString();
        const QString row = QStringLiteral("row-%1").arg(i);
        // A question pairs with the answer right after it when the ids agree or one is missing.
        // Imported rows pair even with different ids, as "import-4" and "import-5" do. A user
        // message without such an answer is left out: in user, user, assistant only the second
        // question forms a turn.
        if (role == u"user" && n && core::jsonText(*n, "role") == u"assistant"
            && (id.isEmpty() || nextId.isEmpty() || id == nextId
                || (id.startsWith(u"import-") && nextId.startsWith(u"import-")))) {
            // The answer's time comes first because it marks the end of the turn; the question's
            // time serves only when the answer has none.
            QString createdAt = timeOf(*n);
            if (createdAt.isEmpty())
                createdAt = timeOf(m);
            collect(!id.isEmpty() ? id : !nextId.isEmpty() ? nextId : row, bounded(core::jsonMember(m, "content")),
                    bounded(core::jsonMember(*n, "content")), createdAt);
            i += 2;
            continue;
        }
        // An answer in first place is kept without a question, since the window may have cut its
        // question off. Later answers without one need the opener flag.
        if (role == u"assistant" && (isOn(m, "opener") || i == 0))
            collect(!id.isEmpty() ? id : row, QString(), bounded(core::jsonMember(m, "content")), timeOf(m));
        i += 1;
    }

    core::Json result = core::Json::array();
    for (core::Json &turn : turns)
        result.push_back(std::move(turn));
    return result;
}

core::Json RoomDialogue::evaluateReply(const QString &reply)
{
    const QString t = boundedText(reply);
    // Patterns and question marks are looked for in the stripped text, so those inside removed
    // code or links do not count. The opening is compared with the unstripped text. Both come from
    // the bounded text, so a question beyond maxTextChars goes unnoticed.
    const QString s = withoutCodeAndLinks(t);
    QString opening;
    const QString lowered = t.toLower();
    const core::Json &openings = policyMember("openings");
    if (openings.is_array()) {
        for (const core::Json &item : openings) {
            const QString text = core::jsonString(item);
            // The comparison ignores case and the first match in the list wins, so a longer
            // opening has to stand before a shorter one that it begins with.
            if (!text.isEmpty() && lowered.startsWith(text.toLower())) {
                opening = text;
                break;
            }
        }
    }
    QStringList names;
    const core::Json &patterns = policyMember("patterns");
    if (patterns.is_object()) {
        for (auto it = patterns.begin(); it != patterns.end(); ++it) {
            if (it.value().is_string() && matches(core::jsonString(it.value()), s))
                names.append(core::fromUtf8(it.key()));
        }
    }
    return core::Json{{"question", s.contains(u'?') || s.contains(u'？')},
                      {"opening", core::toUtf8(opening)},
                      {"patterns", textList(names)}};
}

// Folds the completed turns, oldest first, into one state. Bans on questions and banter hold until
// a later turn lifts them, and a ban wins over a permission in the same message.
core::Json RoomDialogue::deriveState(const core::Json &history, const core::Clock &clock)
{
    const core::Json turns = completedTurns(history);
    QString lastAct = QStringLiteral("natural");
    int questionStreak = 0;
    QString currentTone = QStringLiteral("neutral");
    QString topic;
    QString currentAdvice = QStringLiteral("unknown");
    bool noQuestions = false;
    bool noBanter = false;
    QStringList openings;
    QList<QStringList> phrases;
    // Pending topics in the order they were first left open, with the turn that last left them.
    QList<std::pair<QString, QString>> pending;

    for (const core::Json &turn : turns) {
        const core::Json sig = signalsOf(core::jsonText(turn, "user"));
        const core::Json ev = evaluateReply(core::jsonText(turn, "assistant"));
        // A refusal of advice holds until the user asks for help; a wish for advice lasts one turn.
        currentAdvice = advice(sig, currentAdvice == u"no" ? QStringLiteral("no") : QStringLiteral("unknown"));
        if (isOn(sig, "noQuestions"))
            noQuestions = true;
        else if (isOn(sig, "allowQuestions"))
            noQuestions = false;
        if (isOn(sig, "noBanter"))
            noBanter = true;
        else if (isOn(sig, "allowBanter"))
            noBanter = false;
        currentTone = tone(sig, currentTone);
        // Clearing comes before the topic of this turn is read, so a goodbye that names a topic
        // still leaves that topic current.
        if (isOn(sig, "close")) {
            pending.clear();
            topic.clear();
        }
        const QString sigTopic = core::jsonText(sig, "topic");
        if (!sigTopic.isEmpty())
            topic = sigTopic;
        // Searched only after the possible clear and the topic update, so the iterator is valid
        // and points at the current topic. A "resolved" that names no topic thus settles the one
        // carried over from earlier turns.
        const auto entry = std::find_if(pending.begin(), pending.end(),
                                        [&](const auto &item) { return item.first == topic; });
        if (isOn(sig, "resolved")) {
            if (entry != pending.end())
                pending.erase(entry);
        } else if (!topic.isEmpty() && isOn(sig, "pending")) {
            const QString turnId = core::jsonText(turn, "id");
            if (entry != pending.end())
                entry->second = turnId;
            else
                pending.append({topic, turnId});
        }
        const bool asked = isOn(ev, "question");
        // A question in the answer outranks whatever the user's message called for.
        lastAct = asked ? QStringLiteral("ask") : act(sig);
        // Empty openings are stored too, which keeps one entry per turn; the window of four below
        // then means four turns, not four openings.
        openings.append(core::jsonText(ev, "opening"));
        QStringList names;
        for (const core::Json &name : core::jsonMember(ev, "patterns"))
            names.append(core::jsonString(name));
        phrases.append(names);
        // Counts the unbroken run at the end: answers that ask, ask, do not ask and ask give 1.
        questionStreak = asked ? questionStreak + 1 : 0;
    }

    if (!turns.empty()) {
        const std::optional<core::DateTimeValue> time = turnTime(core::jsonText(turns.back(), "createdAt"));
        const qint64 elapsedMs = time ? (clock.microsecondsSinceEpoch() - time->microsecondsSinceEpoch()) / 1000 : 0;
        // With the default of 1800000 ms a tone lasts 30 minutes after the last turn; after 31
        // minutes it falls back to neutral. If the time cannot be read, the tone stays.
        if (time && elapsedMs > policyNumber("toneTtlMs", 1800000))
            currentTone = QStringLiteral("neutral");
    }

    QStringList recentOpenings;
    for (const QString &opening : openings.mid(std::max<qsizetype>(0, openings.size() - 4))) {
        if (!opening.isEmpty())
            recentOpenings.append(opening);
    }
    // The set drops duplicates, so a smaller set means some opening came back. Openings A, none,
    // A, B leave three texts but two distinct ones, which gives true.
    const bool repeatedOpening = QSet<QString>(recentOpenings.begin(), recentOpenings.end()).size() < recentOpenings.size();
    QStringList recentPatterns;
    for (const QStringList &names : phrases.mid(std::max<qsizetype>(0, phrases.size() - 4))) {
        for (const QString &name : names) {
            if (!recentPatterns.contains(name))
                recentPatterns.append(name);
        }
    }
    core::Json pendingTopics = core::Json::array();
    // Keeps the last three by the order in which topics were first left open. Raising a topic
    // again updates its turn id but not its place, so it can still drop out.
    for (const auto &[pendingTopic, sourceTurnId] : pending.mid(std::max<qsizetype>(0, pending.size() - 3))) {
        pendingTopics.push_back(core::Json{{"topic", core::toUtf8(pendingTopic)},
                                           {"sourceTurnId", core::toUtf8(sourceTurnId)}});
    }

    return core::Json{{"version", core::toUtf8(policyVersion())},
                      {"completedTurns", turns.size()},
                      {"lastAct", core::toUtf8(lastAct)},
                      {"questionStreak", questionStreak},
                      {"tone", core::toUtf8(currentTone)},
                      {"topic", core::toUtf8(topic)},
                      {"advice", core::toUtf8(currentAdvice)},
                      {"noQuestions", noQuestions},
                      {"noBanter", noBanter},
                      {"recentOpenings", textList(recentOpenings)},
                      {"repeatedOpening", repeatedOpening},
                      {"recentPatterns", textList(recentPatterns)},
                      {"pendingTopics", pendingTopics}};
}

// Expects the new message separately from history. An unanswered copy at the end of history forms
// no turn, because completedTurns leaves it out.
core::Json RoomDialogue::plan(const core::Json &history, const QString &message, const core::Clock &clock)
{
    const core::Json state = deriveState(history, clock);
    const core::Json sig = signalsOf(message);
    // The state carries the last turn's wish, so help asked for one turn ago still gives "yes"
    // here, unless this message refuses advice.
    const QString planAdvice = advice(sig, core::jsonText(state, "advice"));
    // The new message can lift a standing ban for this plan, but a ban in the same message wins.
    const bool noQuestions = isOn(sig, "noQuestions") || (isOn(state, "noQuestions") && !isOn(sig, "allowQuestions"));
    const bool noBanter = isOn(sig, "noBanter") || (isOn(state, "noBanter") && !isOn(sig, "allowBanter"));
    QString planAct = act(sig);

    const bool close = isOn(sig, "close");
    const QString sigTopic = core::jsonText(sig, "topic");
    const QString stateTopic = core::jsonText(state, "topic");
    // A close or a change of topic starts the tone afresh.
    const QString baseTone = close || (!sigTopic.isEmpty() && !stateTopic.isEmpty() && sigTopic != stateTopic)
                                 ? QStringLiteral("neutral")
                                 : core::jsonText(state, "tone");
    // A ban carried over from earlier turns is not among this message's signals, so tone alone
    // would miss it. Even a cheerful message stays serious while the ban holds.
    const QString planTone = noBanter ? QStringLiteral("serious") : tone(sig, baseTone);
    if (planAct == u"banter" && (noBanter || planTone == u"quiet" || planTone == u"serious"))
        planAct = QStringLiteral("natural");

    QStringList notes;
    if (planAdvice == u"no")
        notes.append(QStringLiteral("noAdvice"));
    // The cooldown applies as soon as the last answer asked something, and it is dropped when
    // questions are banned anyway.
    if (noQuestions)
        notes.append(QStringLiteral("noQuestions"));
    else if (core::jsonMember(state, "questionStreak").get<int>() > 0)
        notes.append(QStringLiteral("questionCooldown"));
    if (noBanter)
        notes.append(QStringLiteral("noBanter"));
    // A neutral tone adds no note. The other tone names double as keys into the policy's notes, so
    // both have to change together.
    if (planTone == u"light" || planTone == u"quiet" || planTone == u"serious")
        notes.append(planTone);
    if (isOn(sig, "brief"))
        notes.append(QStringLiteral("brief"));
    else if (isOn(sig, "detail"))
        notes.append(QStringLiteral("detail"));
    if (isOn(state, "repeatedOpening"))
        notes.append(QStringLiteral("repeatOpening"));
    if (!core::jsonMember(state, "recentPatterns").empty())
        notes.append(QStringLiteral("repeatPattern"));
    if (core::jsonMember(state, "completedTurns").get<size_t>() > 0)
        notes.append(QStringLiteral("continuity"));

    const QString planTopic = !sigTopic.isEmpty() ? sigTopic : close ? QString() : stateTopic;

    const core::Json &noteTexts = policyMember("notes");
    // The prompt starts with the intro and the text of the act; the notes follow in the order they
    // were added above.
    QStringList lines{core::jsonText(noteTexts, "intro"), core::jsonText(policyMember("acts"), core::toUtf8(planAct))};
    for (const QString &note : notes)
        lines.append(core::jsonText(noteTexts, core::toUtf8(note)));

    return core::Json{{"version", core::toUtf8(policyVersion())},
                      {"act", core::toUtf8(planAct)},
                      {"tone", core::toUtf8(planTone)},
                      {"advice", core::toUtf8(planAdvice)},
                      {"noQuestions", noQuestions},
                      {"noBanter", noBanter},
                      {"topic", core::toUtf8(planTopic)},
                      {"state", state},
                      {"prompt", core::toUtf8(lines.join(u'\n'))}};
}

} // namespace room_context
