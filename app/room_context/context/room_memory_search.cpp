#include "room_context/context/room_memory_search.h"

#include "room_context/context/room_text_patterns.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

namespace room_context {
namespace {

constexpr qsizetype kExcerptLength = 760;
constexpr qsizetype kExcerptLead = 190;
constexpr int kOccurrencesPerTerm = 40;

struct Topic
{
    core::JsRegExp pattern;
    QStringList words;
};

// Compiled once, on first use.
struct MemoryPatterns
{
    core::JsRegExp fillers{QString::fromUtf8(patterns::kMemoryFillers), QStringLiteral("g")};
    core::JsRegExp terms{QString::fromUtf8(patterns::kMemoryTerms)};
    // Topic words are added, in this order, whenever the unreduced question matches.
    Topic topics[5] = {
        {core::JsRegExp(QString::fromUtf8(patterns::kMemoryTopicName)),
         {QStringLiteral("我叫"), QStringLiteral("叫我"), QStringLiteral("名字"), QStringLiteral("称呼"),
          QStringLiteral("name")}},
        {core::JsRegExp(QString::fromUtf8(patterns::kMemoryTopicTaste)),
         {QStringLiteral("喜欢"), QStringLiteral("偏好"), QStringLiteral("讨厌"), QStringLiteral("爱喝"),
          QStringLiteral("favorite"), QStringLiteral("prefer")}},
        {core::JsRegExp(QString::fromUtf8(patterns::kMemoryTopicPets)),
         {QStringLiteral("宠物"), QStringLiteral("猫"), QStringLiteral("狗"), QStringLiteral("pet"),
          QStringLiteral("cat"), QStringLiteral("dog")}},
        {core::JsRegExp(QString::fromUtf8(patterns::kMemoryTopicPlans)),
         {QStringLiteral("约定"), QStringLiteral("计划"), QStringLiteral("安排"), QStringLiteral("答应"),
          QStringLiteral("plan"), QStringLiteral("promise")}},
        {core::JsRegExp(QString::fromUtf8(patterns::kMemoryTopicDates)),
         {QStringLiteral("生日"), QStringLiteral("纪念日"), QStringLiteral("birthday"),
          QStringLiteral("anniversary")}},
    };
    QSet<QString> stopWords = {QStringLiteral("the"), QStringLiteral("you"), QStringLiteral("was"),
                               QStringLiteral("are"), QStringLiteral("and"), QStringLiteral("what"),
                               QStringLiteral("remember"), QStringLiteral("之前"), QStringLiteral("记得")};
};

const MemoryPatterns &memoryPatterns()
{
    static const MemoryPatterns compiled;
    return compiled;
}

bool isUnifiedIdeograph(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
}

class OrderedTerms
{
public:
    void add(const QString &term)
    {
        if (!m_seen.contains(term)) {
            m_seen.insert(term);
            m_terms.append(term);
        }
    }
    QStringList take() { return std::move(m_terms); }

private:
    QSet<QString> m_seen;
    QStringList m_terms;
};

// The text lower-cased. A text of nothing but CJK, and ASCII and full-width forms other than
// capital letters (none of which lower-casing changes), is returned as it is, uncopied.
QString lowerCased(const QString &text)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unsigned(unit - 0x3000) < 0x7000)
            continue;
        const bool caseless = unit < 0x80 ? unsigned(unit - 'A') >= 26
                                          : unit >= 0xFF00 && unit < 0xFFF0 && unsigned(unit - 0xFF21) >= 26;
        if (!caseless)
            return text.toLower();
    }
    return text;
}

qsizetype weightOf(const QString &term)
{
    return std::min<qsizetype>(term.size(), 4);
}

} // namespace

RoomMemoryQuery::RoomMemoryQuery(const QString &question)
{
    const MemoryPatterns &compiled = memoryPatterns();
    const QString lowered = question.toLower();
    const QString reduced = compiled.fillers.replace(lowered, QStringLiteral(" "));

    OrderedTerms terms;
    for (const QRegularExpressionMatch &match : compiled.terms.matchAll(reduced)) {
        const QString run = match.captured(0);
        terms.add(run);
        if (std::any_of(run.begin(), run.end(), isUnifiedIdeograph)) {
            for (qsizetype i = 0; i + 1 < run.size(); ++i)
                terms.add(run.mid(i, 2));
        }
    }
    for (const Topic &topic : compiled.topics) {
        if (topic.pattern.test(lowered)) {
            for (const QString &word : topic.words)
                terms.add(word);
        }
    }
    m_terms = terms.take();
    m_terms.removeIf([&](const QString &term) { return compiled.stopWords.contains(term); });
    for (const QString &term : std::as_const(m_terms)) {
        m_weights.append(weightOf(term));
        m_totalWeight += m_weights.back();
    }
    m_scanner = TermScanner(m_terms);
}

qsizetype RoomMemoryQuery::hitWeight(QStringView lowered) const
{
    QVarLengthArray<bool, 64> found(m_terms.size(), false);
    m_scanner.forEachOccurrence(lowered, [&](int term, qsizetype) { found[term] = true; });
    qsizetype hits = 0;
    for (qsizetype i = 0; i < m_terms.size(); ++i) {
        if (found[i])
            hits += m_weights[i];
    }
    return hits;
}

double RoomMemoryQuery::share(qsizetype hits) const
{
    return m_totalWeight == 0 ? 0 : double(hits) / double(m_totalWeight);
}

double RoomMemoryQuery::score(const QString &memoryText) const
{
    if (m_terms.isEmpty())
        return 0;
    return share(hitWeight(lowerCased(memoryText)));
}

QString RoomMemoryQuery::excerpt(const QString &memoryText) const
{
    const qsizetype length = memoryText.size();
    if (length <= kExcerptLength)
        return memoryText;
    const QString lowered = lowerCased(memoryText);
    const qsizetype lastStart = length - kExcerptLength;
    // Lower-casing here maps each character on its own, so when it keeps the length the
    // window of the lower-cased text is the lower-cased window, and the weight of the terms in
    // every window of full length follows from where the terms occur: an occurrence at p of a
    // term of n units lies in the windows that start from p + n - 760 to p. The weights of all
    // windows come from one pass over the text and a running sum.
    const bool sameLength = lowered.size() == length;
    QList<qsizetype> weightChange(sameLength ? lastStart + 2 : 0, 0);
    // Per term, the starts it covers so far (from, to; none while to < from), merged while
    // they overlap.
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 64> covered(m_terms.size(), {0, -1});
    const auto flush = [&](int term) {
        const auto [from, to] = covered[term];
        if (from <= to) {
            weightChange[from] += m_weights[term];
            weightChange[to + 1] -= m_weights[term];
        }
    };
    // The windows tried: one around each of the first occurrences of each term that do not
    // overlap one another, term by term (kOccurrencesPerTerm places per term).
    QVarLengthArray<qsizetype, 1> candidates;
    candidates.resize(m_terms.size() * kOccurrencesPerTerm);
    QVarLengthArray<std::pair<qsizetype, int>, 64> nextCandidate(m_terms.size(), {0, 0});
    m_scanner.forEachOccurrence(lowered, [&](int term, qsizetype at) {
        const qsizetype size = m_terms.at(term).size();
        auto &[from, found] = nextCandidate[term];
        if (at >= from && found < kOccurrencesPerTerm) {
            candidates[term * kOccurrencesPerTerm + found] = at;
            from = at + size;
            ++found;
        }
        if (!sameLength)
            return;
        const qsizetype first = std::max<qsizetype>(at + size - kExcerptLength, 0);
        const qsizetype last = std::min(at, lastStart);
        if (first > last)
            return;
        auto &span = covered[term];
        if (span.first <= span.second && first <= span.second + 1) {
            span.second = last;
        } else {
            flush(term);
            span = {first, last};
        }
    });

    QList<qsizetype> windowWeight;
    if (sameLength) {
        for (int term = 0; term < int(m_terms.size()); ++term)
            flush(term);
        windowWeight.resize(lastStart + 1);
        qsizetype running = 0;
        for (qsizetype start = 0; start <= lastStart; ++start) {
            running += weightChange[start];
            windowWeight[start] = running;
        }
    }

    // A window that would begin or end inside a surrogate pair gives up that half character.
    const auto window = [&](qsizetype start) {
        qsizetype from = start;
        qsizetype end = start + kExcerptLength;
        if (from > 0 && memoryText.at(from).isLowSurrogate() && memoryText.at(from - 1).isHighSurrogate())
            ++from;
        if (end < length && memoryText.at(end).isLowSurrogate() && memoryText.at(end - 1).isHighSurrogate())
            --end;
        return std::pair{from, end - from};
    };
    const auto windowScore = [&](qsizetype start) {
        if (m_terms.isEmpty())
            return 0.0;
        // No term holds a surrogate, so the half character a window may give up is never part
        // of a term: the window weighs what its full span does.
        if (sameLength)
            return share(windowWeight[start]);
        const auto [from, size] = window(start);
        return share(hitWeight(memoryText.mid(from, size).toLower()));
    };

    qsizetype bestStart = 0;
    double bestScore = -1;
    QVarLengthArray<bool, 1024> tried(lastStart + 1, false);
    const auto tryWindow = [&](qsizetype position) {
        const qsizetype start = std::clamp<qsizetype>(position - kExcerptLead, 0, lastStart);
        // The same window scores the same, and only a strictly better score replaces the best.
        if (tried[start])
            return;
        tried[start] = true;
        const double score = windowScore(start);
        if (score > bestScore) {
            bestScore = score;
            bestStart = start;
        }
    };
    tryWindow(0);
    for (int term = 0; term < int(m_terms.size()); ++term) {
        for (int k = 0; k < nextCandidate[term].second; ++k)
            tryWindow(candidates[term * kOccurrencesPerTerm + k]);
    }
    QString excerpt;
    if (bestStart > 0)
        excerpt += QStringLiteral("…");
    const auto [from, size] = window(bestStart);
    excerpt += QStringView(memoryText).mid(from, size);
    if (bestStart + kExcerptLength < length)
        excerpt += QStringLiteral("…");
    return excerpt;
}

QStringList roomSearchTerms(const QString &question)
{
    return RoomMemoryQuery(question).terms();
}

double roomMemoryScore(const QString &question, const QString &memoryText)
{
    return RoomMemoryQuery(question).score(memoryText);
}

QString roomMemoryExcerpt(const QString &memoryText, const QString &question)
{
    return RoomMemoryQuery(question).excerpt(memoryText);
}

const core::JsRegExp &sensitiveRoomMemory()
{
    static const core::JsRegExp pattern(QString::fromUtf8(patterns::kSensitiveMemory), QStringLiteral("i"));
    return pattern;
}

} // namespace room_context
