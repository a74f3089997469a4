/*
 * Checks the selector that rebuilds a region only when the part of a notifier it cares about has
 * changed. On each signal it calls a function that picks a record, compares the record with the
 * last one and calls the rebuild function if they differ. The tests count the rebuilds, also after
 * the inputs are swapped and after the region is gone.
 */
#include "room_screens/base/room_selector.h"

#include <QList>
#include <QObject>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A notifier that announces every change, as the room controller does.
class Notifier : public QObject
{
    Q_OBJECT

public:
    int count = 0;
    QString label;
    std::shared_ptr<const QList<int>> list = std::make_shared<QList<int>>(QList<int>{1, 2});

signals:
    void changed();
};

struct Region
{
    int count;
    QString label;
    // Compared by identity: a new list with equal contents is a change.
    const QList<int> *list;
    // Compares member by member, so for list the addresses count and not the elements.
    bool operator==(const Region &) const = default;
};

} // namespace

TEST(RoomSelectorTest, RebuildsOnlyWhenTheSelectedRecordDiffers)
{
    Notifier notifier;
    QObject region;
    int rebuilds = 0;
    room_screens::RoomSelector<Region> selector(
        &region, &notifier, &Notifier::changed,
        [&] { return Region{notifier.count, notifier.label, notifier.list.get()}; }, [&] { ++rebuilds; });

    // Nothing differs from the record taken when the selector was made, so the first signal
    // already causes no rebuild.
    emit notifier.changed();
    EXPECT_EQ(rebuilds, 0);
    notifier.count = 1;
    emit notifier.changed();
    emit notifier.changed();
    EXPECT_EQ(rebuilds, 1);
    notifier.label = QStringLiteral("x");
    emit notifier.changed();
    EXPECT_EQ(rebuilds, 2);

    // Equal contents in a new list object still count as a change.
    notifier.list = std::make_shared<QList<int>>(*notifier.list);
    emit notifier.changed();
    EXPECT_EQ(rebuilds, 3);
    emit notifier.changed();
    EXPECT_EQ(rebuilds, 3);
    EXPECT_EQ(selector.value().count, 1);
}

TEST(RoomSelectorTest, NewInputsMoveTheSubscriptionAndTheRegionEndsIt)
{
    Notifier first;
    Notifier second;
    int rebuilds = 0;
    auto region = std::make_unique<QObject>();
    room_screens::RoomSelector<Region> selector(
        region.get(), &first, &Notifier::changed, [&] { return Region{first.count, {}, nullptr}; },
        [&] { ++rebuilds; });

    second.count = 5;
    // The new record is read at once, hence the 5 below, but no rebuild is called: whoever sets
    // new inputs is already updating the region.
    selector.setInputs(&second, &Notifier::changed, [&] { return Region{second.count, {}, nullptr}; });
    EXPECT_EQ(selector.value().count, 5);
    EXPECT_EQ(rebuilds, 0);
    first.count = 9;
    emit first.changed();
    EXPECT_EQ(rebuilds, 0);
    second.count = 6;
    emit second.changed();
    EXPECT_EQ(rebuilds, 1);

    // The selector object lives on here; destroying the region alone must end the subscription, or
    // the callback would run for a widget that is gone.
    region.reset();
    second.count = 7;
    emit second.changed();
    EXPECT_EQ(rebuilds, 1);
}

#include "room_selector_test.moc"
