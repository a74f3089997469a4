/*
 * Checks which turns are visible for a given history, optional window start, optional shared turn
 * and set of hidden ids, and when the resulting list is built anew. The helpers wrap the inputs in
 * shared pointers to const data, so a test changes an input by replacing its pointer. Results are
 * compared by ids where the content matters and by address where reuse matters, since equal
 * content cannot tell a kept list from a rebuilt one.
 */
#include "room_engine/visible_turns.h"

#include "printers.h"

#include <gtest/gtest.h>

using room_engine::VisibleTurns;

namespace {

// In microseconds, so kStart - 1 and kStart + 1 are the nearest instants on either side of a
// window that starts here.
constexpr qint64 kStart = 1'741'064'767'089'000;

core::ChatTurn turnAt(const char *id, qint64 createdMicros)
{
    core::ChatTurn::Fields f;
    f.id = QString::fromLatin1(id);
    f.createdAt = core::DateTimeValue::localFromMicroseconds(createdMicros);
    return core::ChatTurn(f);
}

QStringList visibleIdsOf(const QList<core::ChatTurn> &turns)
{
    QStringList ids;
    for (const core::ChatTurn &t : turns)
        ids.append(t.id());
    return ids;
}

VisibleTurns::Turns list(QList<core::ChatTurn> turns)
{
    return std::make_shared<const QList<core::ChatTurn>>(std::move(turns));
}

VisibleTurns::TurnIds ids(QSet<QString> set)
{
    return std::make_shared<const QSet<QString>>(std::move(set));
}

} // namespace

TEST(VisibleTurns, WithoutWindowOrSharedTurnIsTheHistoryItself)
{
    VisibleTurns visible;
    const VisibleTurns::Turns history = list({turnAt("a", kStart), turnAt("b", kStart)});
    // Comparing addresses shows that the history comes back uncopied. The hidden id "a" has no
    // effect, because hiding applies only within a window.
    EXPECT_EQ(&visible.of(history, std::nullopt, std::nullopt, ids({"a"})), history.get());
}

TEST(VisibleTurns, WindowKeepsUnhiddenTurnsFromItsStartAfterTheSharedTurn)
{
    VisibleTurns visible;
    const auto start = core::DateTimeValue::localFromMicroseconds(kStart);
    // "old" is one microsecond too early, "at-start" shows that the start itself is included, and
    // "hidden" fits by time but is left out by its id.
    VisibleTurns::Turns history =
        list({turnAt("old", kStart - 1), turnAt("hidden", kStart + 5), turnAt("at-start", kStart), turnAt("new", kStart + 9)});
    VisibleTurns::TurnIds hidden = ids({"hidden"});

    EXPECT_EQ(visibleIdsOf(visible.of(history, start, std::nullopt, hidden)), (QStringList{"at-start", "new"}));
    // Created 100 microseconds before the window, yet expected first: the window does not filter
    // the shared turn.
    const std::optional<core::ChatTurn> shared = turnAt("shared", kStart - 100);
    EXPECT_EQ(visibleIdsOf(visible.of(history, start, shared, hidden)), (QStringList{"shared", "at-start", "new"}));
    // A shared turn alone, without a window, hides nothing.
    EXPECT_EQ(visibleIdsOf(visible.of(history, std::nullopt, shared, hidden)),
              (QStringList{"shared", "old", "hidden", "at-start", "new"}));
}

TEST(VisibleTurns, ListIsKeptUntilAnInputIsReplaced)
{
    VisibleTurns visible;
    const auto start = core::DateTimeValue::localFromMicroseconds(kStart);
    VisibleTurns::Turns history = list({turnAt("a", kStart), turnAt("b", kStart)});
    VisibleTurns::TurnIds hidden = ids({});

    const QList<core::ChatTurn> *first = &visible.of(history, start, std::nullopt, hidden);
    const core::ChatTurn *data = first->constData();
    EXPECT_EQ(visible.of(history, start, std::nullopt, hidden).constData(), data);

    // An equal but new history list, or a new hidden set, counts as a change.
    history = list({turnAt("a", kStart), turnAt("b", kStart)});
    const core::ChatTurn *rebuilt = visible.of(history, start, std::nullopt, hidden).constData();
    EXPECT_NE(rebuilt, data);
    hidden = ids({"a"});
    EXPECT_EQ(visibleIdsOf(visible.of(history, start, std::nullopt, hidden)), QStringList{"b"});
    // A later window start is another key as well.
    EXPECT_EQ(visibleIdsOf(visible.of(history, core::DateTimeValue::localFromMicroseconds(kStart + 1), std::nullopt, hidden)),
              QStringList{});
}
