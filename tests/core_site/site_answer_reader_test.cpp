/*
 * Checks that the reader hands back parsed answers in the order they arrived, although a wide one
 * is parsed on a worker and small ones are not. Three reads are started before any is awaited, and
 * each notes its name on finishing.
 */
#include "core/site/site_answer_reader.h"
#include "printers.h"
#include "wait_for.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

using core::Json;

namespace {

// The task keeps the reader by reference and the outputs by pointer across its co_await, so all of
// them must outlive it.
QCoro::Task<void> readInto(core::SiteAnswerReader &reader, QByteArray body, Json *result, QStringList *finished,
                           QString name)
{
    *result = co_await reader.read(std::move(body));
    finished->append(name);
}

// An object just wide enough to be read on a worker.
QByteArray wideAnswer(int *members)
{
    std::string text = "{";
    int count = 0;
    // Members are added until the text is longer than kWorkerBytes; the first one goes without a
    // comma.
    while (text.size() <= size_t(core::SiteAnswerReader::kWorkerBytes)) {
        text += (count ? ",\"k" : "\"k") + std::to_string(count) + "\":" + std::to_string(count);
        ++count;
    }
    *members = count;
    return QByteArray::fromStdString(text + "}");
}

} // namespace

TEST(SiteAnswerReader, AnswersComeBackInTheOrderTheyArrived)
{
    core::SiteAnswerReader reader;
    int members = 0;
    Json wide, small, broken, later;
    QStringList finished;
    QCoro::Task<void> first = readInto(reader, wideAnswer(&members), &wide, &finished, QStringLiteral("wide"));
    QCoro::Task<void> second = readInto(reader, R"({"a":1})", &small, &finished, QStringLiteral("small"));
    QCoro::Task<void> third = readInto(reader, "[1,", &broken, &finished, QStringLiteral("broken"));
    // The wide answer is still being read elsewhere, and the small ones wait behind it.
    EXPECT_TRUE(finished.isEmpty());
    test_support::waitFor(std::move(first));
    test_support::waitFor(std::move(second));
    test_support::waitFor(std::move(third));
    EXPECT_EQ(finished, (QStringList{QStringLiteral("wide"), QStringLiteral("small"), QStringLiteral("broken")}));
    ASSERT_EQ(wide.size(), size_t(members));
    EXPECT_EQ(wide.begin().key(), "k0");
    EXPECT_EQ(wide["k" + std::to_string(members - 1)], members - 1);
    EXPECT_EQ(small, Json::parse(R"({"a":1})"));
    // Invalid JSON comes back as a discarded value, not as an exception, and does not hold up the
    // queue.
    EXPECT_TRUE(broken.is_discarded());

    // With nothing ahead of it a small answer is read at once.
    QCoro::Task<void> alone = readInto(reader, "[2]", &later, &finished, QStringLiteral("alone"));
    // A QCoro task starts running when it is called, so the fourth name is there before anything
    // is awaited.
    EXPECT_EQ(finished.size(), 4);
    EXPECT_EQ(later, Json::array({2}));
    test_support::waitFor(std::move(alone));
}
