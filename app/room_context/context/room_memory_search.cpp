#include "room_context/context/room_memory_search.h"

#include "room_context/context/room_text_patterns.h"

#include <QSet>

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

bool isIdeograph(QChar c)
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

double scoreOfLowered(const QStringList &terms, QStringView lowered)
{
    if (terms.isEmpty())
        return 0;
    qsizetype total = 0;
    qsizetype hits = 0;
    for (const QString &term : terms) {
        const qsizetype weight = std::min<qsizetype>(term.size(), 4);
        total += weight;
        if (lowered.contains(term))
            hits += weight;
    }
    return total == 0 ? 0 : double(hits) / double(total);
}

double scoreOf(const QStringList &terms, const QString &text)
{
    return scoreOfLowered(terms, text.toLower());
}

} // namespace

QStringList roomSearchTerms(const QString &question)
{
    const MemoryPatterns &compiled = memoryPatterns();
    const QString lowered = question.toLower();
    const QString reduced = compiled.fillers.replace(lowered, QStringLiteral(" "));

    OrderedTerms terms;
    for (const QRegularExpressionMatch &match : compiled.terms.matchAll(reduced)) {
        const QString run = match.captured(0);
        terms.add(run);
        if (std::any_of(run.begin(), run.end(), isIdeograph)) {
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
    QStringList result = terms.take();
    result.removeIf([&](const QString &term) { return compiled.stopWords.contains(term); });
    return result;
}

double roomMemoryScore(const QString &question, const QString &memoryText)
{
    return scoreOf(roomSearchTerms(question), memoryText);
}

QString roomMemoryExcerpt(const QString &memoryText, const QString &question)
{
    const qsizetype length = memoryText.size();
    if (length <= kExcerptLength)
        return memoryText;
    const QStringList terms = roomSearchTerms(question);
    const QString lowered = memoryText.toLower();
    QList<qsizetype> candidates{0};
    for (const QString &term : terms) {
        qsizetype from = 0;
        for (int found = 0; found < kOccurrencesPerTerm; ++found) {
            const qsizetype at = lowered.indexOf(term, from);
            if (at < 0)
                break;
            candidates.append(at);
            from = at + term.size();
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
    // Lower-casing here maps each character on its own, so when it keeps the length the
    // window of the lower-cased text is the lower-cased window. A window then holds a term
    // exactly when the term's first occurrence at or after the window's start ends inside it,
    // which a search in the sorted occurrences answers without scanning the window.
    const bool sameLength = lowered.size() == length;
    QList<QList<qsizetype>> occurrences;
    qsizetype totalWeight = 0;
    if (sameLength) {
        for (const QString &term : terms) {
            QList<qsizetype> &positions = occurrences.emplace_back();
            for (qsizetype at = lowered.indexOf(term); at >= 0; at = lowered.indexOf(term, at + 1))
                positions.append(at);
            totalWeight += std::min<qsizetype>(term.size(), 4);
        }
    }
    const auto windowScore = [&](qsizetype from, qsizetype size) {
        if (!sameLength)
            return scoreOf(terms, memoryText.mid(from, size));
        if (totalWeight == 0)
            return 0.0;
        qsizetype hits = 0;
        for (qsizetype i = 0; i < terms.size(); ++i) {
            const auto first = std::lower_bound(occurrences[i].cbegin(), occurrences[i].cend(), from);
            if (first != occurrences[i].cend() && *first + terms[i].size() <= from + size)
                hits += std::min<qsizetype>(terms[i].size(), 4);
        }
        return double(hits) / double(totalWeight);
    };

    qsizetype bestStart = 0;
    double bestScore = -1;
    QSet<qsizetype> tried;
    for (qsizetype position : candidates) {
        const qsizetype start = std::clamp<qsizetype>(position - kExcerptLead, 0, length - kExcerptLength);
        // The same window scores the same, and only a strictly better score replaces the best.
        if (tried.contains(start))
            continue;
        tried.insert(start);
        const auto [from, size] = window(start);
        const double score = windowScore(from, size);
        if (score > bestScore) {
            bestScore = score;
            bestStart = start;
        }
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

const core::JsRegExp &sensitiveRoomMemory()
{
    static const core::JsRegExp pattern(QString::fromUtf8(patterns::kSensitiveMemory), QStringLiteral("i"));
    return pattern;
}

} // namespace room_context
