/*
 * Decides which knowledge entries a question gets to see. The user's stored list is first
 * reconciled with the built-in one, then prepared as folded search texts, filtered by what the
 * question permits, scored by weighted term matches and cut to the best few. Question and entries
 * must pass through the same folding, or their terms would not meet. The prepared list is cached
 * behind a mutex and handed out as a shared pointer to constant data, so one call can go on
 * reading while another replaces it.
 */
#include "room_context/context/room_knowledge.h"

#include "core/js_regex.h"
#include "core/text_measure.h"
#include "room_context/context/room_text_patterns.h"
#include "room_context/context/term_scanner.h"
#include "room_context/reference/room_reference.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

namespace room_context {
namespace {

constexpr qsizetype kSelectionLimit = 10;
// Bounds the table of candidates by terms that selectRoomKnowledge allocates.
constexpr qsizetype kTermLimit = 100;
constexpr qsizetype kFollowUpLimit = 50;
constexpr qsizetype kPreviousTextLimit = 180;
constexpr const char *kFewShotId = "venloe_few_shots_001";
constexpr const char16_t *kFewShotEdition = u"对话适配";

// Used for membership only; the order in which core entries are taken is that of the knowledge
// list.
const QStringList &personaCoreIds()
{
    static const QStringList ids = {QStringLiteral("venloe_identity_001"), QStringLiteral("venloe_personality_001"),
                                    QStringLiteral("venloe_speech_001"), QStringLiteral("venloe_rules_001"),
                                    QStringLiteral("venloe_limits_001")};
    return ids;
}

// followUp and canonEditions are tested against text as it came, the others against text folded by
// knowledgeSearchText. A pattern of the second kind meets half-width, lower-case letters and the
// unified name spellings, and has to be written for them.
struct KnowledgePatterns
{
    core::JsRegExp noSpoilers{QString::fromUtf8(patterns::kNoSpoilers)};
    core::JsRegExp spoilers{QString::fromUtf8(patterns::kSpoilers)};
    core::JsRegExp followUp{QString::fromUtf8(patterns::kFollowUp)};
    core::JsRegExp terms{QString::fromUtf8(patterns::kKnowledgeTerms)};
    core::JsRegExp fewShotRequest{QString::fromUtf8(patterns::kFewShotRequest)};
    core::JsRegExp filmRequest{QString::fromUtf8(patterns::kFilmRequest)};
    core::JsRegExp novelRequest{QString::fromUtf8(patterns::kNovelRequest)};
    core::JsRegExp personaTopics{QString::fromUtf8(patterns::kPersonaTopics)};
    core::JsRegExp canonEditions{QString::fromUtf8(patterns::kCanonEditions)};
    // Never used for search: the companion's name and its pieces, greetings and fillers.
    QSet<QString> stopTerms = {QStringLiteral("绮沙罗"), QStringLiteral("绮沙"), QStringLiteral("沙罗"),
                               QStringLiteral("你好"), QStringLiteral("可以"), QStringLiteral("什么"),
                               QStringLiteral("怎么"), QStringLiteral("一下"), QStringLiteral("这个"),
                               QStringLiteral("那个"), QStringLiteral("知道"), QStringLiteral("说说"),
                               QStringLiteral("告诉"), QStringLiteral("请问")};
};

const KnowledgePatterns &knowledgePatterns()
{
    // Compiled on first use and only once, even when several threads arrive together.
    static const KnowledgePatterns compiled;
    return compiled;
}

// Any member value as text (ids and editions may arrive as numbers).
QString memberText(const core::Json &entry, std::string_view key)
{
    return core::jsonScalarText(core::jsonMember(entry, key));
}

QString idOf(const core::Json &entry)
{
    return memberText(entry, "id");
}

// Compares trimmed title, content and tags only, so switching an entry off or changing its edition
// does not make it a different entry.
bool sameEntry(const core::Json &a, const core::Json &b)
{
    for (std::string_view key : {"title", "content", "tags"}) {
        if (core::trimmedWhiteSpace(memberText(a, key)) != core::trimmedWhiteSpace(memberText(b, key)))
            return false;
    }
    return true;
}

// Only an explicit false switches an entry off; a missing, null or non-boolean value leaves it on.
bool isSwitchedOff(const core::Json &value)
{
    return value.is_boolean() && !value.get<bool>();
}

QHash<QString, core::Json> byId(const core::Json &rows)
{
    QHash<QString, core::Json> map;
    for (const core::Json &row : rows) {
        const QString id = idOf(row);
        // The first row with an id wins; later duplicates are ignored.
        if (!map.contains(id))
            map.insert(id, row);
    }
    return map;
}

QSet<QString> idsOf(const core::Json &rows)
{
    QSet<QString> ids;
    for (const core::Json &row : rows)
        ids.insert(idOf(row));
    return ids;
}

// Looks at single UTF-16 units, so ideographs stored as surrogate pairs are not recognised.
bool isIdeographFromExtensionA(QChar c)
{
    return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF;
}

// Returns distinct terms in order of first appearance, so the cut at the end drops the latest
// ones.
QStringList searchTerms(const QString &query)
{
    const KnowledgePatterns &compiled = knowledgePatterns();
    QStringList terms;
    QSet<QString> seen;
    const auto add = [&](const QString &term) {
        if (!seen.contains(term)) {
            seen.insert(term);
            terms.append(term);
        }
    };
    for (const QRegularExpressionMatch &match : compiled.terms.matchAll(query)) {
        const QString run = match.captured(0);
        add(run);
        // Ideographs are written without spaces, so a run may hold several words. Its overlapping
        // pairs are added too: 天空城 also gives 天空 and 空城, and an entry that shares only part of the
        // run can still match.
        if (std::any_of(run.begin(), run.end(), isIdeographFromExtensionA)) {
            for (qsizetype i = 0; i + 1 < run.size(); ++i)
                add(run.mid(i, 2));
        }
    }
    // Removed before the cut, so that stop terms do not use up places under the limit.
    terms.removeIf([&](const QString &term) { return compiled.stopTerms.contains(term); });
    if (terms.size() > kTermLimit)
        terms.resize(kTermLimit);
    return terms;
}

// An entry of the knowledge list made ready for matching: its folded search texts and what
// decides whether a question may see it.
struct PreparedEntry
{
    // The entry as it was listed, which is what a selection returns; the folded texts serve
    // matching only.
    core::Json entry;
    QString id;
    QString edition;
    // Folded title and tags, and folded content.
    QString head;
    QString content;
    bool spoiler = false;
    bool fewShot = false;
};

using PreparedKnowledge = QList<PreparedEntry>;

// Drops entries that are switched off or have neither title nor content. The rest keep their
// order, which later settles equal scores and the choice of core entries.
PreparedKnowledge prepareKnowledge(const core::Json &entries)
{
    PreparedKnowledge prepared;
    for (const core::Json &entry : entries) {
        if (isSwitchedOff(core::jsonMember(entry, "enabled")))
            continue;
        const QString title = memberText(entry, "title");
        const QString content = memberText(entry, "content");
        if (title.isEmpty() && content.isEmpty())
            continue;
        const core::Json &spoiler = core::jsonMember(entry, "spoiler");
        PreparedEntry &ready = prepared.emplace_back();
        ready.entry = entry;
        ready.id = idOf(entry);
        ready.edition = memberText(entry, "edition");
        ready.head = knowledgeSearchText(title + u' ' + memberText(entry, "tags"));
        ready.content = knowledgeSearchText(content);
        ready.spoiler = core::isTrue(spoiler);
        // Needs both the id and the edition. roomKnowledgeEntries clears the edition of a copy
        // whose text the user changed, so such a copy is treated as an ordinary entry.
        ready.fewShot = ready.id == QLatin1String(kFewShotId) && ready.edition == QStringView(kFewShotEdition);
    }
    return prepared;
}

// The prepared list of the settings' knowledge. Preparing folds every text, so the list is kept
// for as long as the settings carry the same knowledge option and built-in version (the only
// settings the list is made from).
std::shared_ptr<const PreparedKnowledge> preparedKnowledge(const core::RoomSettings &settings)
{
    // The options pointer allows a quick identity test, and holding it keeps that object alive, so
    // its address cannot be reused by another. The copies of knowledge and version allow a
    // comparison by value when the settings arrive in a new object.
    struct Kept
    {
        std::shared_ptr<const core::Json> options;
        core::Json knowledge;
        core::Json version;
        std::shared_ptr<const PreparedKnowledge> prepared;
    };
    static QMutex mutex;
    static Kept kept;

    // Held to the end of the function, because knowledge and version below refer into it.
    const std::shared_ptr<const core::Json> options = settings.sharedOptions();
    const core::Json &knowledge = core::jsonMember(*options, "knowledge");
    const core::Json &version = core::jsonMember(*options, "knowledgeBuiltinVersion");
    {
        const QMutexLocker lock(&mutex);
        if (kept.prepared && (kept.options == options || (kept.knowledge == knowledge && kept.version == version)))
            return kept.prepared;
    }
    // Prepared outside the lock, so other callers need not wait for the folding. Two threads that
    // both find nothing usable each prepare a list and return their own; the later one stays in
    // the cache.
    auto prepared = std::make_shared<const PreparedKnowledge>(prepareKnowledge(roomKnowledgeEntries(settings)));
    const QMutexLocker lock(&mutex);
    kept = Kept{options, knowledge, version, prepared};
    return prepared;
}

} // namespace

// Evens out width and letter case, then maps variant spellings of names to one form, so that a
// question in one spelling finds an entry written in another.
QString knowledgeSearchText(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        const char16_t unit = c.unicode();
        // The full-width forms lie at a fixed distance from their ASCII partners: U+FF21 minus
        // 0xFEE0 is U+0041, which is lowered to a afterwards. The ideographic space lies outside
        // that range and has its own case.
        if (unit >= 0xFF01 && unit <= 0xFF5E)
            c = QChar(char16_t(unit - 0xFEE0));
        else if (unit == 0x3000)
            c = u' ';
    }
    folded = folded.toLower();
    folded.replace(QStringLiteral("緋棠"), QStringLiteral("绯棠"));
    folded.replace(QStringLiteral("琥音"), QStringLiteral("珀音"));
    folded.replace(QStringLiteral("霽嵐"), QStringLiteral("霁岚"));
    folded.replace(QStringLiteral("ヴェンロ"), QStringLiteral("绮沙罗"));
    folded.replace(QStringLiteral("みられん"), QStringLiteral("珀音"));
    return folded;
}

// Works out which generation of the built-in list the stored one came from, refreshes entries the
// user never changed, adds built-in entries that are new since then, and strips source details
// from everything that differs from the built-in text. The user's order is kept, with additions at
// the end.
core::Json roomKnowledgeEntries(const core::RoomSettings &settings)
{
    const core::Json builtIn = RoomReference::rows("knowledge");
    // A stored null counts as no list at all rather than as an empty one.
    if (core::jsonMember(settings.options(), "knowledge").is_null())
        return builtIn;
    const core::Json user = settings.rows();
    const core::Json legacy = RoomReference::rows("legacyKnowledge");
    const core::Json overrides = RoomReference::map("previousKnowledgeOverrides");
    const QHash<QString, core::Json> builtInById = byId(builtIn);
    const QHash<QString, core::Json> legacyById = byId(legacy);
    const QSet<QString> legacyIds = idsOf(legacy);
    QSet<QString> previousIds;
    for (const core::Json &id : RoomReference::part("previousKnowledgeIds")) {
        if (id.is_string())
            previousIds.insert(core::fromUtf8(id.get<std::string>()));
    }
    const QString version = settings.option("knowledgeBuiltinVersion");
    const QSet<QString> userIds = idsOf(user);

    // Holds only while the user has deleted none of the previous built-in ids.
    const bool allPrevious = std::all_of(previousIds.begin(), previousIds.end(),
                                         [&](const QString &id) { return userIds.contains(id); });
    // The stored version is the first sign of the generation; the loop below can also set either
    // flag from the entries themselves, whatever the version says.
    bool previousForm = version == RoomReference::text("previousKnowledgeVersion");
    bool currentForm = version == RoomReference::text("knowledgeVersion");
    for (const core::Json &entry : user) {
        const QString id = idOf(entry);
        // An edition, or an id that the legacy list did not have, shows that the list is newer
        // than the legacy one.
        if (!core::jsonMember(entry, "edition").is_null() || (previousIds.contains(id) && !legacyIds.contains(id)))
            previousForm = true;
        // A built-in id unknown to the previous list can only have come with the current one, so
        // nothing needs adding later.
        if (builtInById.contains(id) && !previousIds.contains(id))
            currentForm = true;
    }
    // Assumed only without any sign of the previous form and with every legacy id still there.
    const bool legacyForm = !previousForm && std::all_of(legacyIds.begin(), legacyIds.end(),
                                                         [&](const QString &id) { return userIds.contains(id); });

    core::Json result = core::Json::array();
    for (const core::Json &entry : user) {
        const QString id = idOf(entry);
        const core::Json &previousEntry = core::jsonMember(overrides, core::toUtf8(id));
        // Matching the legacy or the previous wording means the user never edited the entry, so it
        // may be refreshed without losing their work.
        const bool untouchedOlder = (legacyById.contains(id) && sameEntry(entry, legacyById.value(id)))
                                    || (previousEntry.is_object() && sameEntry(entry, previousEntry));
        // An untouched entry whose id has left the built-in list is kept as stored.
        if (untouchedOlder && builtInById.contains(id)) {
            core::Json replaced = builtInById.value(id);
            // The refreshed entry takes the current text but keeps the user's choice to switch it
            // off.
            replaced["enabled"] = !isSwitchedOff(core::jsonMember(entry, "enabled"));
            result.push_back(std::move(replaced));
        } else {
            result.push_back(entry);
        }
    }
    // Additions need a complete older set, so a list from which the user has deleted entries is
    // not filled up again. If the older list had a and b, the user still has both and the built-in
    // list now has a, b and c, only c is appended.
    if (!currentForm && (allPrevious || legacyForm)) {
        const QSet<QString> &known = allPrevious ? previousIds : legacyIds;
        for (const core::Json &entry : builtIn) {
            const QString id = idOf(entry);
            if (!userIds.contains(id) && !known.contains(id))
                result.push_back(entry);
        }
    }
    // Edition, references and the spoiler mark describe the built-in wording, so an entry with
    // another id or a changed title, content or tags must not keep them.
    for (core::Json &entry : result) {
        const QString id = idOf(entry);
        if (!builtInById.contains(id) || !sameEntry(entry, builtInById.value(id))) {
            entry["edition"] = nullptr;
            entry["references"] = core::Json::array();
            entry["spoiler"] = false;
        }
    }
    return result;
}

// A short follow-up says too little to search by, so the latest earlier question is put in front
// of it. A question over the length limit stands alone. The result is not folded yet;
// selectRoomKnowledge does that.
QString roomKnowledgeQuery(const QString &question, const QList<core::ChatTurn> &history)
{
    const QString query = core::trimmedWhiteSpace(question);
    if (query.size() > kFollowUpLimit)
        return query;
    const core::ChatTurn *previous = nullptr;
    // Walks back from the newest turn and passes over turns without user text.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (!it->user().isEmpty()) {
            previous = &*it;
            break;
        }
    }
    if (previous && knowledgePatterns().followUp.test(query))
        return core::leftUtf16(previous->user(), kPreviousTextLimit) + u' ' + query;
    return query;
}

// Scores each entry the question may see, returns the best matches in falling order and tops them
// up with persona core entries. Gives an empty array when knowledge is switched off.
core::Json selectRoomKnowledge(const QString &question, const core::RoomSettings &settings,
                               const QList<core::ChatTurn> &history)
{
    if (!settings.flag("knowledgeEnabled", true))
        return core::Json::array();
    const KnowledgePatterns &compiled = knowledgePatterns();
    const QString query = knowledgeSearchText(roomKnowledgeQuery(question, history));
    const QStringList terms = searchTerms(query);
    const QString foldedQuestion = knowledgeSearchText(question);
    // The query may carry the previous question, so the two are tested apart: a refusal counts
    // only in the present question and overrides everything, while permission may come from
    // either.
    const bool spoilersAllowed = !compiled.noSpoilers.test(foldedQuestion)
                                 && (compiled.spoilers.test(foldedQuestion) || compiled.spoilers.test(query));
    const bool fewShotAsked = compiled.fewShotRequest.test(query);

    // Must stay held to the end, because candidates points into this list and another call may
    // replace the cached one meanwhile.
    const std::shared_ptr<const PreparedKnowledge> prepared = preparedKnowledge(settings);
    QList<const PreparedEntry *> candidates;
    for (const PreparedEntry &entry : *prepared) {
        if ((entry.spoiler && !spoilersAllowed) || (entry.fewShot && !fewShotAsked))
            continue;
        candidates.append(&entry);
    }

    // A term counts five times in the title or tags and once in the content; rare terms weigh
    // more. Each text is read once for all terms.
    const TermScanner scanner(terms);
    const qsizetype termCount = terms.size();
    enum Place : quint8 { Nowhere, InContent, InHead };
    // One row per candidate and one column per term, so term t of candidate i sits at i *
    // termCount + t.
    QList<Place> places(candidates.size() * termCount, Nowhere);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        Place *place = places.data() + i * termCount;
        // The head is scanned first and the content scan fills only places still empty, so a term
        // found in both counts once, with the higher weight.
        scanner.forEachOccurrence(candidates[i]->head, [&](int term, qsizetype) { place[term] = InHead; });
        scanner.forEachOccurrence(candidates[i]->content, [&](int term, qsizetype) {
            if (place[term] == Nowhere)
                place[term] = InContent;
        });
    }
    const double count = double(candidates.size());
    QList<double> scores(candidates.size(), 0);
    for (qsizetype term = 0; term < termCount; ++term) {
        qsizetype documents = 0;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            if (places[i * termCount + term] != Nowhere)
                ++documents;
        }
        // With 10 candidates, a term found in one weighs ln(10 / 2 + 1), about 1.79, and a term
        // found in nine weighs ln 2, about 0.69. Adding 1 to documents avoids dividing by zero for
        // a term found nowhere.
        const double weight = std::log(count / double(documents + 1) + 1);
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const Place place = places[i * termCount + term];
            if (place == InHead)
                scores[i] += weight * 5;
            else if (place == InContent)
                scores[i] += weight;
        }
    }

    const bool filmAsked = compiled.filmRequest.test(query);
    const bool novelAsked = compiled.novelRequest.test(query);
    QList<std::pair<const PreparedEntry *, double>> kept;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // Tested before the bonuses, so asking for film or novel raises only entries that matched
        // by their terms. A single common term in the content, at 0.69, is not enough, while the
        // same term in a title gives about 3.47.
        if (!(scores[i] > 1))
            continue;
        double score = scores[i];
        if (filmAsked && candidates[i]->edition.contains(QStringLiteral("电影字幕")))
            score += 5;
        if (novelAsked && candidates[i]->edition.contains(QStringLiteral("小说")))
            score += 5;
        kept.append({candidates[i], score});
    }
    // Stable, so entries with equal scores keep the order of the knowledge list.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second > b.second; });

    core::Json result = core::Json::array();
    QSet<QString> chosenIds;
    for (qsizetype i = 0; i < kept.size() && i < kSelectionLimit; ++i) {
        result.push_back(kept.at(i).first->entry);
        chosenIds.insert(kept.at(i).first->id);
    }
    // Without any match the core entries are the whole answer, so up to three are taken; otherwise
    // one goes along with the matches.
    const qsizetype coreWanted = kept.isEmpty() ? 3 : 1;
    qsizetype coreTaken = 0;
    for (const PreparedEntry *candidate : std::as_const(candidates)) {
        if (coreTaken >= coreWanted)
            break;
        if (!personaCoreIds().contains(candidate->id))
            continue;
        // Counted even when the entry was already chosen or the result is full, so a core entry
        // that matched by score uses up the quota and no other is drawn in for it.
        ++coreTaken;
        if (qsizetype(result.size()) < kSelectionLimit && !chosenIds.contains(candidate->id)) {
            result.push_back(candidate->entry);
            chosenIds.insert(candidate->id);
        }
    }
    return result;
}

// A refusal of spoilers or a question outside the persona topics ends the matter at once;
// otherwise retrieval goes ahead unless the selection already holds a suitable canon entry.
bool shouldRetrieveRoomPersona(const QString &searchText, const core::Json &selected)
{
    const KnowledgePatterns &compiled = knowledgePatterns();
    const QString folded = knowledgeSearchText(searchText);
    if (compiled.noSpoilers.test(folded))
        return false;
    if (!compiled.personaTopics.test(folded))
        return false;
    // Without a list to look through, the topic alone decides.
    if (!selected.is_array())
        return true;
    for (const core::Json &entry : selected) {
        // Both the id prefix and a matching edition are needed before an entry makes retrieval
        // unnecessary.
        if (idOf(entry).startsWith(QStringLiteral("venloe_canon_"))
            && compiled.canonEditions.test(memberText(entry, "edition")))
            return false;
    }
    return true;
}

// Non-finite, zero and negative settings fall back to 12. Others are rounded down and then
// clamped, so 7.9 gives 7, 0.5 gives 1 and 100 gives 30.
int memoryRetrievalLimit(const core::RoomSettings &settings)
{
    const double limit = settings.number("memoryRetrievalLimit", 12);
    if (!std::isfinite(limit) || !(limit > 0))
        return 12;
    // Clamped while still a double, so a huge setting never reaches the conversion to int out of
    // range.
    return int(std::clamp(std::floor(limit), 1.0, 30.0));
}

} // namespace room_context
