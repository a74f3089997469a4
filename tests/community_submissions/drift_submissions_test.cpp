/*
 * Checks how a letter gets a request id that survives retries but is never shared by two different
 * submissions. prepare returns the body with an id and stores a receipt pairing the id with the
 * body's fingerprint; complete drops the receipt once that id was accepted. The tests reach the
 * receipt both through these calls and by writing the preferences directly. That way they can play
 * a restart, damaged data or a refused write, and tell what an instance remembers from what the
 * store holds.
 */
#include "community/submissions/drift_submissions.h"

#include "core/device_room_storage.h"
#include "failure_text.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "wait_for.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using community::DriftSubmissions;
using core::Json;

namespace {

const QString kKey = QStringLiteral("https://site.test:42:bottle");
// The tests read and write the receipt under this name directly, so it must match the one the
// class uses; otherwise the damaged receipts below would never be seen.
const QString kDraft = QStringLiteral("draft.drift-receipt:") + kKey;

class DriftSubmissionsTest : public ::testing::Test
{
public:
    // storage is built from the two stores. Members are built in the order declared and destroyed
    // in reverse, so both stores must stay above it.
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};

    static Json letter(const char *language = "zh")
    {
        return Json{{"content", "你好"}, {"language", language}};
    }
    // Not a mere lookup: it runs prepare, which makes and stores a new receipt when the old one
    // does not match the body.
    QString idOf(DriftSubmissions &submissions, const Json &body = letter())
    {
        const Json prepared = test_support::waitFor(submissions.prepare(kKey, body));
        return core::jsonText(prepared, "requestId");
    }
    QString stored() const { return preferences.text(kDraft).value_or(QString()); }
    void store(const QString &text) { test_support::waitFor(preferences.setValue(kDraft, text)); }
};

TEST_F(DriftSubmissionsTest, SameBodyKeepsItsIdInOneInstanceAcrossInstancesAndRestarts)
{
    DriftSubmissions first(storage);
    const Json prepared = test_support::waitFor(first.prepare(kKey, letter()));
    const QString id = core::jsonText(prepared, "requestId");
    // The id is added as the last key and the others keep their order, which matters because the
    // fingerprint depends on order.
    EXPECT_EQ(core::jsonDump(prepared), R"({"content":"你好","language":"zh","requestId":")" + core::toUtf8(id) + "\"}");
    EXPECT_EQ(stored(), QStringLiteral(R"({"fingerprint":"%1","requestId":"%2"})")
                            .arg(DriftSubmissions::fingerprint(letter()), id));
    EXPECT_EQ(idOf(first), id);

    DriftSubmissions second(storage);
    EXPECT_EQ(idOf(second), id);
    // A body that already carries an id (a retry of what prepare gave) is the same body.
    EXPECT_EQ(idOf(second, prepared), id);

    // A restart: the same preferences, a new storage object and instance.
    test_support::MemorySecureStore otherSecrets;
    // Only the preferences are carried over. Finding the same id again therefore shows that the
    // receipt needs nothing from the secure store.
    core::DeviceRoomStorage restarted(preferences, otherSecrets);
    DriftSubmissions third(restarted);
    EXPECT_EQ(idOf(third), id);
}

TEST_F(DriftSubmissionsTest, NewIdWheneverTheOldOneCannotStandForTheBody)
{
    // Each case takes a first id, runs `between`, then prepares `body`. freshInstance picks who
    // prepares it: a damaged receipt is only noticed by an instance that has none in memory, while
    // the first two cases must work in the same instance.
    struct Case {
        const char *name;
        std::function<void(DriftSubmissionsTest &, DriftSubmissions &, const QString &firstId)> between;
        Json body;
        bool freshInstance;
    };
    const std::vector<Case> cases{
        {"another language", [](auto &, auto &, const QString &) {}, letter("en"), false},
        {"after complete", [](auto &, DriftSubmissions &s, const QString &id) { test_support::waitFor(s.complete(kKey, id)); },
         letter(), false},
        {"stored list", [](DriftSubmissionsTest &t, auto &, const QString &) { t.store(QStringLiteral("[]")); },
         letter(), true},
        {"stored junk", [](DriftSubmissionsTest &t, auto &, const QString &) { t.store(QStringLiteral("abc")); },
         letter(), true},
        {"stored receipt without an id",
         [](DriftSubmissionsTest &t, auto &, const QString &) {
             // The fingerprint matches the body, so only the missing id can be the reason for a
             // new one.
             t.store(QStringLiteral(R"({"fingerprint":"%1"})").arg(DriftSubmissions::fingerprint(letter())));
         },
         letter(), true},
        {"stored receipt with a null id",
         [](DriftSubmissionsTest &t, auto &, const QString &) {
             t.store(QStringLiteral(R"({"fingerprint":"%1","requestId":null})").arg(DriftSubmissions::fingerprint(letter())));
         },
         letter(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        preferences.writes.clear();
        // The cases share one preferences store, so the receipt left by the case before is
        // overwritten first.
        store(QString());
        DriftSubmissions submissions(storage);
        const QString firstId = idOf(submissions);
        c.between(*this, submissions, firstId);
        DriftSubmissions other(storage);
        DriftSubmissions &next = c.freshInstance ? other : submissions;
        const QString nextId = idOf(next, c.body);
        EXPECT_NE(nextId, firstId);
        EXPECT_FALSE(nextId.isEmpty());
        EXPECT_TRUE(stored().contains(nextId)) << stored().toStdString();
        // Asking again must give the same id, which shows that the replacement was kept and that a
        // new id is not made on every call.
        EXPECT_EQ(idOf(next, c.body), nextId);
    }
}

TEST_F(DriftSubmissionsTest, CompleteWithAnotherIdKeepsTheReceipt)
{
    DriftSubmissions submissions(storage);
    const QString id = idOf(submissions);
    // A late answer for some other submission must not drop the receipt of the one still open.
    test_support::waitFor(submissions.complete(kKey, DriftSubmissions::uuid()));
    EXPECT_TRUE(stored().contains(id));
    EXPECT_EQ(idOf(submissions), id);
    // The id is right but the key is not, so the receipt under kKey stays.
    test_support::waitFor(submissions.complete(QStringLiteral("another key"), id));
    EXPECT_EQ(idOf(submissions), id);
}

TEST_F(DriftSubmissionsTest, RefusedStoreFailsButTheInstanceKeepsItsNewId)
{
    DriftSubmissions submissions(storage);
    const QString firstId = idOf(submissions);
    preferences.failWrites = true;
    EXPECT_EQ(test_support::failureText(submissions.prepare(kKey, letter("en"))), QStringLiteral("ApiFailure: 草稿保存失败"));
    preferences.failWrites = false;
    // The refused write landed nowhere on a real disk: the draft still holds the first receipt.
    const QString attempted = stored();
    store(QStringLiteral(R"({"fingerprint":"%1","requestId":"%2"})").arg(DriftSubmissions::fingerprint(letter()), firstId));
    const QString retried = idOf(submissions, letter("en"));
    EXPECT_NE(retried, firstId);
    // The retry gets the id of the failed attempt. It can only come from the instance's memory,
    // since the stored receipt is for the other language.
    EXPECT_TRUE(attempted.contains(retried));
}

TEST_F(DriftSubmissionsTest, AcceptedIdIsNeverReusedWhenItsRemovalWasRefused)
{
    DriftSubmissions submissions(storage);
    const QString accepted = idOf(submissions);
    // Copied before complete runs, so that it can be put back afterwards as if the removal had
    // never reached the disk.
    const QString receipt = stored();
    preferences.failWrites = true;
    EXPECT_EQ(test_support::failureText(submissions.complete(kKey, accepted)), QStringLiteral("ApiFailure: 草稿保存失败"));
    preferences.failWrites = false;
    store(receipt); // the refused removal left the receipt on disk

    // The same text sent again on purpose is a new submission.
    const QString again = idOf(submissions);
    EXPECT_NE(again, accepted);
    EXPECT_TRUE(stored().contains(again));
}

TEST(DriftSubmissionsFingerprint, HashesTheCompactBodyInItsOrderWithoutTheId)
{
    const QString hash = QStringLiteral("088778b58d9bc4e4b9afb9d66dac65dcbf10b61fc57659b305e799782b30629d");
    EXPECT_EQ(DriftSubmissions::fingerprint(Json{{"content", "你好"}, {"language", "zh"}}), hash);
    EXPECT_EQ(DriftSubmissions::fingerprint(Json{{"content", "你好"}, {"language", "zh"}, {"requestId", "x"}}), hash);
    // Swapping the keys changes the hash, and so does an extra key even when its value is null.
    // Only requestId is left out.
    EXPECT_NE(DriftSubmissions::fingerprint(Json{{"language", "zh"}, {"content", "你好"}}), hash);
    EXPECT_NE(DriftSubmissions::fingerprint(Json{{"content", "你好"}, {"language", "zh"}, {"x", nullptr}}), hash);
}

TEST(DriftSubmissionsUuid, HasTheVersionFourFormAndDoesNotRepeat)
{
    // The third group must begin with 4 and the fourth with 8, 9, a or b; capital letters do not
    // pass.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = DriftSubmissions::uuid();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A set drops duplicates, so a size of 1000 means that no id came twice.
    EXPECT_EQ(seen.size(), 1000);
}

} // namespace
