/*
 * Takes a keychain entry through writing, reading, replacing and removing, and checks that service
 * names keep entries apart. The last test covers the opposite surroundings, a process without a
 * keychain, and skips itself unless its environment variable is set.
 */
#include "keychain_secure_store.h"
#include "platform_error.h"
#include "printers.h"
#include "wait_for.h"

#include <QUuid>

#include <gtest/gtest.h>

// Runs against a real gnome-keyring inside a private D-Bus session (see scripts/with-keyring).
TEST(KeychainSecureStore, WritesReadsAndDeletes)
{
    // A random service name for each run: the first read expects nothing, and leftovers of an
    // aborted run would break that.
    platform::KeychainSecureStore store(QStringLiteral("orvessa_vizid_test_") + QUuid::createUuid().toString(QUuid::Id128));
    const QString key = QStringLiteral("orvessa.session.https://s.example:8443");
    EXPECT_EQ(test_support::waitFor(store.read(key)), std::nullopt);
    test_support::waitFor(store.write(key, QStringLiteral("sid=汐珀; secret")));
    EXPECT_EQ(test_support::waitFor(store.read(key)), QStringLiteral("sid=汐珀; secret"));
    test_support::waitFor(store.write(key, QStringLiteral("replaced")));
    EXPECT_EQ(test_support::waitFor(store.read(key)), QStringLiteral("replaced"));
    test_support::waitFor(store.remove(key));
    EXPECT_EQ(test_support::waitFor(store.read(key)), std::nullopt);
    // Removing an entry that is already gone is not a failure, so callers need not look first.
    EXPECT_NO_THROW(test_support::waitFor(store.remove(key)));
}

TEST(KeychainSecureStore, ServicesDoNotShareItems)
{
    platform::KeychainSecureStore first(QStringLiteral("orvessa_vizid_a"));
    platform::KeychainSecureStore second(QStringLiteral("orvessa_vizid_b"));
    // Both stores use the same key, so the service name alone separates them. These names are
    // fixed, so the entry is removed at the end and does not outlive the run.
    test_support::waitFor(first.write(QStringLiteral("orvessa.llmKey"), QStringLiteral("one")));
    EXPECT_EQ(test_support::waitFor(second.read(QStringLiteral("orvessa.llmKey"))), std::nullopt);
    test_support::waitFor(first.remove(QStringLiteral("orvessa.llmKey")));
}

// Registered a second time without the keyring wrapper and with an unreachable session bus:
// with the insecure fallback off, a missing keychain must surface as a failure.
TEST(KeychainWithoutService, WriteFailsInsteadOfFallingBack)
{
    if (qEnvironmentVariableIsEmpty("ORVESSA_EXPECT_NO_KEYCHAIN"))
        GTEST_SKIP() << "runs only in the entry without a keychain";
    platform::KeychainSecureStore store(QStringLiteral("orvessa_vizid_nobus"));
    EXPECT_THROW(test_support::waitFor(store.write(QStringLiteral("orvessa.llmKey"), QStringLiteral("sk-secret"))),
                 platform::PlatformError);
    // Reading must throw too: an empty result would look the same as an entry that was never
    // written.
    EXPECT_THROW(test_support::waitFor(store.read(QStringLiteral("orvessa.llmKey"))), platform::PlatformError);
}
