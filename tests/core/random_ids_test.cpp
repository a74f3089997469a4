/*
 * Checks the written form of generated ids against patterns, since their random parts cannot be
 * compared with fixed values.
 */
#include "core/random_ids.h"
#include "fake_clock.h"
#include "printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(RandomIds, TurnIdsCarryMicrosecondsAndRandomHex)
{
    test_support::FakeClock clock(1'700'000'000'123'456);
    const QString first = core::newTurnId(clock);
    // Both ids must carry the same microseconds, so only the sixteen random digits can tell them
    // apart.
    const QString second = core::newTurnId(clock);
    const QRegularExpression form(QStringLiteral("^app-1700000000123456-[0-9a-f]{16}$"));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(form.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
}

TEST(RandomIds, UuidsAreVersionFour)
{
    // The fixed 4 is the UUID version, and [89ab] its variant digit.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (int i = 0; i < 50; ++i) {
        const QString id = core::newUuidV4();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    }
}
