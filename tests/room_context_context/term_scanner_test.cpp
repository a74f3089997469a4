#include "printers.h"
#include "room_context/context/term_scanner.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using room_context::TermScanner;

namespace {

// Every occurrence, overlapping ones included, found term by term with indexOf, in the scanner's
// order: by position, then by the term's place in the list.
QList<std::pair<qsizetype, int>> byIndexOf(const QStringList &terms, const QString &text)
{
    QList<std::pair<qsizetype, int>> hits;
    for (int term = 0; term < int(terms.size()); ++term) {
        for (qsizetype at = text.indexOf(terms[term]); at >= 0; at = text.indexOf(terms[term], at + 1))
            hits.append({at, term});
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

QList<std::pair<qsizetype, int>> scanned(const QStringList &terms, const QString &text)
{
    QList<std::pair<qsizetype, int>> hits;
    TermScanner(terms).forEachOccurrence(text, [&](int term, qsizetype at) { hits.append({at, term}); });
    return hits;
}

} // namespace

TEST(TermScanner, FindsWhatIndexOfFinds)
{
    // Terms that share first units, share low bytes of their first units (猫 U+732B and "+"),
    // overlap, contain one another and reach the end of the text.
    const QStringList terms = {QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aab"), QStringLiteral("猫"),
                               QStringLiteral("+"), QStringLiteral("猫猫"), QStringLiteral("😀b"), QStringLiteral("b")};
    EXPECT_EQ(scanned(terms, QStringLiteral("aaab+猫猫猫😀b")), byIndexOf(terms, QStringLiteral("aaab+猫猫猫😀b")));
    EXPECT_TRUE(scanned(terms, QString()).isEmpty());
    EXPECT_TRUE(scanned({}, QStringLiteral("aaa")).isEmpty());

    const QStringList pieces = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("猫"), QStringLiteral("+"),
                                QStringLiteral("😀"), QStringLiteral("x")};
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        QString text;
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            text += pieces[int(random.bounded(qsizetype(pieces.size())))];
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(scanned(terms, text), byIndexOf(terms, text));
    }
}
