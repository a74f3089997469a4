/*
 * Tests the room workspace against in-memory stores, a fake site, a fake clock and a fake
 * location. A test stores records as JSON text under "draft." keys, picks a scope through the
 * controller's settings and account, and calls load, which fills the workspace from that scope. It
 * then changes the workspace and compares its state with the records left in the store. The
 * controller doesn't tell the workspace about a sign-in, so a test has to load again to see the
 * new scope's data. Tests of overlapping work hold a preferences write at a gate or delay a site
 * reply, switch the account meanwhile, and check that late results are dropped.
 */
#include "room_engine/room_workspace.h"

#include "core/account.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/room_settings.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_desktop_services.h"
#include "fake_site.h"
#include "failure_text.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "printers.h"
#include "room_engine/room_archive.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using room_engine::RoomWorkspace;
using test_support::FakeSite;

namespace {

// 2025-03-04T05:06:07.089Z
constexpr qint64 kWorkspaceNowMicros = 1'741'064'767'089'000;

// Preferences whose writes can be held: a held write updates the stored copy at once, as the
// real store does, and completes only when the gate opens.
class HeldPreferences final : public platform::PreferencesStore
{
public:
    std::optional<platform::PreferenceValue> value(const QString &key) const override { return inner.value(key); }
    QStringList keys() const override { return inner.keys(); }
    QCoro::Task<bool> setValue(const QString &key, platform::PreferenceValue value) override
    {
        const bool stored = co_await inner.setValue(key, std::move(value));
        // The local copy keeps this write tied to the gate that was set when it got here. A test
        // can then clear hold, so that later writes pass freely, and open its own copy of the gate
        // to finish this one.
        const std::shared_ptr<core::Gate> gate = hold;
        if (gate)
            co_await *gate;
        co_return stored;
    }
    // Removals pass straight through, even while a gate is set.
    QCoro::Task<bool> remove(const QString &key) override { return inner.remove(key); }

    // Tests write to and read from this store directly when a step must not be caught by the gate.
    test_support::MemoryPreferencesStore inner;
    // Null means writes complete without waiting.
    std::shared_ptr<core::Gate> hold;
};

// The controller as far as the workspace reads it; the scope is formed as the controller forms it.
class TestController final : public room_engine::RoomWorkspaceHost
{
public:
    TestController(core::DeviceRoomStorage &storage, core::SiteClient &site, platform::Geolocation &location,
                   const core::Clock &clock)
        : m_storage(storage), m_site(site), m_location(location), m_clock(clock)
    {
    }

    const core::RoomSettings &settings() const override { return roomSettings; }
    const std::optional<core::Account> &account() const override { return signedIn; }
    // Expiry and session checks are fixed off, so the scope varies only with the settings and the
    // account.
    bool isExpired() const override { return false; }
    bool isSessionChecking() const override { return false; }
    core::DeviceRoomStorage &storage() const override { return m_storage; }
    core::SiteClient &siteClient() const override { return m_site; }
    const QList<core::ChatTurn> &history() const override { return m_history; }
    QString scope() const override
    {
        // Demo mode wins over the account: a signed-in user in demo still has the scope "demo",
        // while the memory keys do tell the two apart.
        if (roomSettings.demo)
            return QStringLiteral("demo");
        // Gives "<origin>:42" for account 42 and "<origin>:guest" with no account, the prefixes
        // under which the tests store their room-workspace records.
        return core::originOf(core::endpointUri(roomSettings.siteUrl)) + u':'
            + (signedIn ? signedIn->id : QStringLiteral("guest"));
    }
    platform::Geolocation *geolocation() const override { return &m_location; }
    const core::Clock &clock() const override { return m_clock; }

    // Changes the account only. Nothing is announced or loaded, so the workspace still holds what
    // it read for the previous scope.
    void signIn(const QString &id)
    {
        core::Account account;
        account.id = id;
        account.username = QStringLiteral("user") + id;
        signedIn = account;
    }

    core::RoomSettings roomSettings;
    std::optional<core::Account> signedIn;

private:
    // Held by reference, so the storage, client, location and clock must outlive the controller.
    core::DeviceRoomStorage &m_storage;
    core::SiteClient &m_site;
    platform::Geolocation &m_location;
    const core::Clock &m_clock;
    QList<core::ChatTurn> m_history;
};

// Builds a stored memory whose id doubles as its summary and content. The manuallyEdited key is
// left out, not set to false, for unedited ones.
Json memory(const char *id, const char *sourceTurnId = "t0", bool edited = false)
{
    Json m = Json::object();
    m["id"] = id;
    m["sourceTurnId"] = sourceTurnId;
    m["type"] = "conversation";
    m["summary"] = id;
    m["content"] = id;
    if (edited)
        m["manuallyEdited"] = true;
    return m;
}

// Each turn carries the same instant as the fake clock, which is why a capture's createdAt and
// updatedAt can be compared with a fixed text.
core::ChatTurn workspaceTurn(const QString &id, const QString &user, const QString &assistant = QStringLiteral("好的"))
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = user;
    f.assistant = assistant;
    f.createdAt = core::DateTimeValue::utcFromMicroseconds(kWorkspaceNowMicros);
    return core::ChatTurn(f);
}

// Keeps the order of the rows, so comparing the ids checks the order of the memories as well.
QStringList rowIdsOf(const Json &rows)
{
    QStringList ids;
    for (const Json &row : rows)
        ids.append(core::jsonScalarText(row["id"]));
    return ids;
}

// Members are built in the order they are declared and destroyed in reverse. The stores must
// therefore come before the storage, the storage, client, location and clock before the
// controller, and the controller before the workspace that refers to it.
class RoomWorkspaceTest : public ::testing::Test
{
protected:
    FakeSite site;
    HeldPreferences preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::SiteClient client;
    platform_fakes::FakeGeolocation location;
    test_support::FakeClock clock{kWorkspaceNowMicros};
    TestController controller{storage, client, location, clock};
    RoomWorkspace workspace{controller};

    // Runs after the workspace is built, so the workspace has to take the site address from the
    // controller when it needs it, not keep one from its construction.
    RoomWorkspaceTest() { controller.roomSettings.siteUrl = site.origin(); }

    QString origin() const { return site.origin(); }

    // Writes to the inner store, so seeding a record is never held by a gate. The "draft." prefix
    // is added here, and callers pass the bare key.
    void storeDraft(const QString &key, const Json &value)
    {
        test_support::waitFor(preferences.inner.setValue(QStringLiteral("draft.") + key, core::jsonDumpText(value)));
    }
    // Stores the text as it is, which allows a record that isn't valid JSON.
    void storeDraftText(const QString &key, const QString &text)
    {
        test_support::waitFor(preferences.inner.setValue(QStringLiteral("draft.") + key, text));
    }
    // Reads what is really stored, not the workspace's copy. A key with no record gives a null
    // Json.
    Json draft(const QString &key) const
    {
        const std::optional<QString> text = preferences.inner.text(QStringLiteral("draft.") + key);
        return text ? Json::parse(core::toUtf8(*text)) : Json();
    }

    // Note and world are the same in each record, so tests tell scopes apart by the nickname and
    // the memories.
    Json workspaceRecord(const Json &memories, const char *nickname = "旧昵称")
    {
        Json record = Json::object();
        record["profile"] = {{"nickname", nickname}, {"signature", ""}};
        record["note"] = "便笺";
        record["world"] = {{"weather", "雨"}};
        record["memories"] = memories;
        return record;
    }

    void load() { test_support::waitFor(workspace.load()); }
};

TEST_F(RoomWorkspaceTest, MemoryKeysSeparateSitesAccountsAndDemo)
{
    struct Row
    {
        bool demo;
        const char *account;
        QString local;
        QString guest;
        QString choice;
    };
    const QString o = origin();
    // An account's memory key is the same in and out of demo, while the guest key turns to "demo".
    // The choice key keeps the site's origin even in demo, so a choice belongs to the site and
    // account.
    const Row rows[] = {
        {true, nullptr, "demo", "demo", o + ":roomMemorySource:guest"},
        {false, nullptr, o + ":guest", o + ":guest", o + ":roomMemorySource:guest"},
        {false, "42", o + ":user-local:42", o + ":guest", o + ":roomMemorySource:42"},
        {true, "42", o + ":user-local:42", "demo", o + ":roomMemorySource:42"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.demo ? "demo " : "") + (row.account ? row.account : "guest"));
        controller.roomSettings.demo = row.demo;
        // The rows share one controller, so the previous row's account is cleared first.
        controller.signedIn.reset();
        if (row.account)
            controller.signIn(QString::fromLatin1(row.account));
        EXPECT_EQ(workspace.origin(), o);
        EXPECT_EQ(workspace.localMemoryKey(), row.local);
        EXPECT_EQ(workspace.guestMemoryKey(), row.guest);
        EXPECT_EQ(workspace.choiceKey(), row.choice);
        load();
        // The suffix names the memory source in force after the load. No choice is stored here, so
        // an account falls to cloud, as in "<origin>:user-local:42|cloud", and a guest to local.
        EXPECT_EQ(workspace.memoryIdentity(), row.local + (row.account ? "|cloud" : "|local"));
    }
}

TEST_F(RoomWorkspaceTest, LoadReadsTheScopeWithItsLegacyMemoryFallbacks)
{
    const QString o = origin();
    struct Row
    {
        const char *name;
        bool demo;
        const char *account;
        QStringList expected;
    };
    // Stored: guest memories in their own record and in the guest workspace; an account's
    // memories only in its scope's workspace; the demo workspace's memories.
    storeDraft(o + ":guest.room-memories", Json::array({memory("own")}));
    storeDraft(o + ":guest.room-workspace", workspaceRecord(Json::array({memory("guest-legacy")})));
    storeDraft(o + ":42.room-workspace", workspaceRecord(Json::array({memory("account-legacy")}), "四十二"));
    storeDraft("demo.room-workspace", workspaceRecord(Json::array({memory("demo-legacy")})));
    // The guest has two lists and the separate record wins over the one in the workspace record.
    // Account 42 has no separate record, so its scope's workspace record supplies the list. In
    // demo the same account gets neither the demo memories nor its own from outside demo, so one
    // person's list isn't mixed with the shared demo data.
    const Row rows[] = {
        {"guest: own record first", false, nullptr, {"own"}},
        {"account: its scope's workspace record", false, "42", {"account-legacy"}},
        {"demo guest: the demo workspace record", true, nullptr, {"demo-legacy"}},
        {"account in demo: starts empty", true, "42", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        controller.roomSettings.demo = row.demo;
        controller.signedIn.reset();
        if (row.account)
            controller.signIn(QString::fromLatin1(row.account));
        load();
        EXPECT_TRUE(workspace.isLoaded());
        EXPECT_EQ(rowIdsOf(workspace.localMemories()), row.expected);
    }

    // Profile, note and world come from the scope's record; the choice from the account's.
    storeDraft(o + ":roomMemorySource:42", Json{{"mode", "local"}, {"fingerprint", "abc"}});
    controller.roomSettings.demo = false;
    controller.signIn(QStringLiteral("42"));
    load();
    EXPECT_EQ(workspace.profile()["nickname"], "四十二");
    EXPECT_EQ(workspace.note(), QStringLiteral("便笺"));
    EXPECT_EQ(workspace.world()["weather"], "雨");
    EXPECT_EQ(workspace.memorySource(), QStringLiteral("local"));
    EXPECT_EQ(workspace.choiceFingerprint(), QStringLiteral("abc"));

    // Read directly without a legacy list, an account's key falls back to its scope's record.
    EXPECT_EQ(rowIdsOf(test_support::waitFor(workspace.readLocalMemories(o + ":user-local:42"))), QStringList{"account-legacy"});
    // Account 7 has no record under either key, which reads as no memories.
    EXPECT_EQ(rowIdsOf(test_support::waitFor(workspace.readLocalMemories(o + ":user-local:7"))), QStringList{});
}

TEST_F(RoomWorkspaceTest, LoadOvertakenByANewerOneChangesNothing)
{
    const QString o = origin();
    storeDraft(o + ":guest.room-workspace", workspaceRecord(Json::array(), "访客"));
    storeDraft(o + ":42.room-workspace", workspaceRecord(Json::array(), "四十二"));
    // The guest load waits for a held write of the guest memories, so the account's load, started
    // after it, ends first.
    preferences.hold = std::make_shared<core::Gate>();
    // The record is in the store at once, but the write stays unfinished in the queue for the
    // guest key until the gate opens.
    QCoro::Task<void> write = workspace.persistMemories(o + ":guest", Json::array({memory("late")}));
    auto gate = preferences.hold;
    preferences.hold.reset();

    // Started while the guest scope is current. It can't finish before the gate opens, because
    // reading the guest memories waits for the queued write.
    QCoro::Task<QStringList> guestLoad = workspace.load();
    // Lets the guest load reach its wait for the held write.
    QTest::qWait(20);
    controller.signIn(QStringLiteral("42"));
    load();
    // The account's load has ended, although the older guest load is still waiting.
    EXPECT_EQ(workspace.profile()["nickname"], "四十二");

    gate->open();
    test_support::waitFor(std::move(write));
    // The overtaken load ends without an error. Had it applied what it read, the nickname would
    // now be the guest's and the list would hold "late".
    EXPECT_EQ(test_support::failureText(std::move(guestLoad)), test_support::kNoFailure);
    EXPECT_EQ(workspace.profile()["nickname"], "四十二");
    EXPECT_EQ(rowIdsOf(workspace.localMemories()), QStringList{});
    EXPECT_TRUE(workspace.isLoaded());
}

// Loads account 7 fully, then makes the load of account 8 fail. Nothing of 7 may stay visible
// under 8, and no save may put 7's data or an empty workspace over 8's unread record.
TEST_F(RoomWorkspaceTest, AFailedLoadLeavesNothingOfThePreviousScopeAndWritesNothing)
{
    const QString o = origin();
    storeDraft(o + ":7.room-workspace", workspaceRecord(Json::array({memory("seven")}), "七"));
    controller.signIn(QStringLiteral("7"));
    load();
    Json entry = {{"diaryId", "d1"}, {"date", "2025-03-04"}, {"time", "12:00:00"}, {"timestamp", 1}, {"content", "日记"}};
    test_support::waitFor(workspace.archive().append(entry));
    // Makes sure there is something to lose: without these memories and the archive entry, the
    // checks for emptiness after the failure would prove nothing.
    ASSERT_EQ(rowIdsOf(workspace.localMemories()), QStringList{"seven"});
    ASSERT_EQ(workspace.archive().entries().size(), 1u);

    storeDraftText(o + ":8.room-workspace", QStringLiteral("{not json"));
    controller.signIn(QStringLiteral("8"));
    // The damaged record cannot be set aside while the disk refuses writes.
    preferences.inner.failWrites = true;
    const QString failure = test_support::failureText(workspace.load());
    preferences.inner.failWrites = false;
    EXPECT_EQ(failure, QStringLiteral("ApiFailure: 损坏的本地数据另存失败"));
    // The damaged text is still in its place, so nothing is lost when it can't be set aside.
    EXPECT_EQ(preferences.text(QStringLiteral("draft.") + o + ":8.room-workspace"), QStringLiteral("{not json"));

    // A failed load leaves the workspace empty and unloaded, not on the state of the last good
    // load.
    EXPECT_FALSE(workspace.isLoaded());
    EXPECT_EQ(workspace.profile(), Json::object());
    EXPECT_EQ(workspace.note(), QString());
    EXPECT_EQ(workspace.world(), Json::object());
    EXPECT_EQ(workspace.localMemories(), Json::array());
    EXPECT_EQ(workspace.archive().entries().size(), 0u);

    // Writes work again by now, so an unchanged count shows that the unloaded state itself stops
    // the saves below, not the disk.
    const qsizetype writes = preferences.inner.writes.size();
    test_support::waitFor(workspace.persist());
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), QStringLiteral("你好"))));
    test_support::waitFor(workspace.saveProfile(QStringLiteral("八"), QString()));
    test_support::waitFor(workspace.saveNote(QStringLiteral("便笺")));
    EXPECT_EQ(preferences.inner.writes.size(), writes) << preferences.inner.writes.join(u' ').toStdString();

    // A good load of the scope ends the unloaded state.
    storeDraft(o + ":8.room-workspace", workspaceRecord(Json::array(), "八"));
    load();
    EXPECT_TRUE(workspace.isLoaded());
    EXPECT_EQ(workspace.profile()["nickname"], "八");
    // A switch of scope without a load counts as unloaded again.
    controller.signIn(QStringLiteral("9"));
    // Loaded is judged against the controller's current scope and is not a plain flag: signing in
    // is enough to turn it false, though the data of account 8 is still the last read.
    EXPECT_FALSE(workspace.isLoaded());
}

TEST_F(RoomWorkspaceTest, ReadingMemoriesWaitsForTheLastQueuedWrite)
{
    const QString key = origin() + QStringLiteral(":guest");
    // Only the first write meets the gate. The second is started after hold is cleared, so what
    // can keep it from completing is its place behind the first.
    preferences.hold = std::make_shared<core::Gate>();
    QCoro::Task<void> first = workspace.persistMemories(key, Json::array({memory("first")}));
    auto gate = preferences.hold;
    preferences.hold.reset();
    QCoro::Task<void> second = workspace.persistMemories(key, Json::array({memory("second")}));

    bool read = false;
    Json seen;
    // The coroutine gets its data as parameters, since those are copied into its frame while
    // captures would stay in the lambda object. The two references must outlive the task, so they
    // refer to locals declared before it.
    auto reader = [](RoomWorkspace &w, QString k, bool &done, Json &out) -> QCoro::Task<void> {
        out = co_await w.readLocalMemories(k);
        done = true;
    };
    QCoro::Task<void> reading = reader(workspace, key, read, seen);
    // Gives a read that doesn't wait the chance to complete, so that the check below can catch it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(read);

    gate->open();
    test_support::waitFor(std::move(reading));
    // Seeing "second" shows that the read waited for the whole queue of this key, not just for the
    // write that was running.
    EXPECT_EQ(rowIdsOf(seen), QStringList{"second"});
    test_support::waitFor(std::move(first));
    test_support::waitFor(std::move(second));
}

// A guest's memories are written to the workspace record and to the separate record. For an
// account, the workspace record gets an empty list and the memories go under the user-local key
// alone.
TEST_F(RoomWorkspaceTest, PersistKeepsGuestMemoriesInBothRecordsAndAnAccountsOnlyInItsOwn)
{
    const QString o = origin();
    load();
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), QStringLiteral("我喜欢猫"))));
    ASSERT_EQ(workspace.localMemories().size(), 1u);
    EXPECT_EQ(draft(o + ":guest.room-workspace")["memories"], workspace.localMemories());
    EXPECT_EQ(draft(o + ":guest.room-memories"), workspace.localMemories());

    controller.signIn(QStringLiteral("42"));
    // Without this choice the account's source would be cloud and the capture below would keep
    // nothing on the device.
    storeDraft(o + ":roomMemorySource:42", Json{{"mode", "local"}});
    load();
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t2"), QStringLiteral("我在学钢琴"))));
    const Json record = draft(o + ":42.room-workspace");
    EXPECT_EQ(record["memories"], Json::array());
    // Sorted keys would put "memories" before "profile", so this checks that the record keeps the
    // order in which its keys were added.
    EXPECT_EQ(record.items().begin().key(), "profile");
    EXPECT_EQ(rowIdsOf(draft(o + ":user-local:42.room-memories")), rowIdsOf(workspace.localMemories()));
    EXPECT_EQ(workspace.localMemories().size(), 1u);

    // A failed workspace record queues no memory write.
    preferences.inner.failWrites = true;
    preferences.inner.writes.clear();
    EXPECT_EQ(test_support::failureText(workspace.persist()), QStringLiteral("ApiFailure: 草稿保存失败"));
    // The store lists a refused write too. The workspace record is tried first, and its failure
    // ends the save before the memories are queued.
    EXPECT_EQ(preferences.inner.writes, QStringList{QStringLiteral("draft.") + o + ":42.room-workspace"});
}

TEST_F(RoomWorkspaceTest, CaptureGuestTurnKeepsOneUneditedRecordPerTurn)
{
    load();
    const QString user = QStringLiteral("我喜欢下雨天");
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), user, QStringLiteral("我也是"))));
    ASSERT_EQ(workspace.localMemories().size(), 1u);
    const Json record = workspace.localMemories()[0];
    // A capture joins both sides of the turn with fixed speaker labels. This text is short enough
    // for content and summary to be equal.
    const std::string text = core::toUtf8(QStringLiteral("用户：") + user + QStringLiteral("\n绮沙罗：我也是"));
    EXPECT_EQ(record["sourceTurnId"], "t1");
    EXPECT_EQ(record["type"], "conversation");
    EXPECT_EQ(record["content"], text);
    EXPECT_EQ(record["summary"], text);
    EXPECT_EQ(record["importance"], 0.5);
    EXPECT_EQ(record["confidence"], 1);
    EXPECT_EQ(record["tags"], Json::array({"chat-archive"}));
    EXPECT_EQ(record["createdAt"], "2025-03-04T05:06:07.089Z");
    EXPECT_EQ(record["updatedAt"], "2025-03-04T05:06:07.089Z");
    EXPECT_TRUE(core::jsonScalarText(record["id"]).startsWith(QStringLiteral("app-")));

    // The same turn again adds nothing; a regeneration replaces the unedited capture.
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), user)));
    EXPECT_EQ(workspace.localMemories().size(), 1u);
    // The last argument asks for replacement: the unedited capture of the same turn is dropped and
    // a new one made, with a new id.
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), user, QStringLiteral("换个回答")), true));
    ASSERT_EQ(workspace.localMemories().size(), 1u);
    EXPECT_NE(workspace.localMemories()[0]["id"], record["id"]);

    // Openers and sensitive turns are never captured; with replace they still lose their
    // unedited captures.
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), QString()), true));
    EXPECT_EQ(workspace.localMemories().size(), 0u);
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t2"), QStringLiteral("记住我的偏好"))));
    // The first version of t2 was harmless and could be captured. The regenerated one mentions a
    // password, so replacement removes the old capture and adds none.
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t2"), QStringLiteral("我的密码是 hunter2")), true));
    EXPECT_EQ(workspace.localMemories().size(), 0u);
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t3"), QStringLiteral("my API_KEY is x"))));
    EXPECT_EQ(workspace.localMemories().size(), 0u);

    // A summary stops at 280 UTF-16 units.
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t4"), QString(300, u'长'))));
    ASSERT_EQ(workspace.localMemories().size(), 1u);
    // The full text has 310 units: 3 for the first label, 300 for the message, 1 for the line
    // break, 4 for the second label and 2 for the reply. It is converted back from UTF-8 before
    // counting, because each of these characters takes three bytes there.
    EXPECT_EQ(core::fromUtf8(workspace.localMemories()[0]["summary"].get<std::string>()).size(), 280);
}

TEST_F(RoomWorkspaceTest, AnEditedCaptureSurvivesARegeneration)
{
    const QString key = origin() + QStringLiteral(":guest");
    // The edited memory belongs to t1, the turn that is regenerated below. The other belongs to
    // t9, so the replacement has no reason to touch it.
    storeDraft(key + ".room-memories", Json::array({memory("edited", "t1", true), memory("other", "t9")}));
    load();
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), QStringLiteral("新的说法")), true));
    // The edited capture is kept and also stands for its turn, so no second capture is added
    // beside it.
    EXPECT_EQ(rowIdsOf(workspace.localMemories()), (QStringList{"edited", "other"}));
}

TEST_F(RoomWorkspaceTest, CaptureRespectsTheMemorySourceAndKeyOfTheTurn)
{
    controller.signIn(QStringLiteral("42"));
    load();
    ASSERT_EQ(workspace.memorySource(), QStringLiteral("cloud"));
    test_support::waitFor(workspace.captureGuestTurn(workspaceTurn(QStringLiteral("t1"), QStringLiteral("云端记忆"))));
    EXPECT_EQ(workspace.localMemories().size(), 0u);

    // The source stored in a turn overrides the workspace's: this one is kept on the device
    // although the account's source is cloud.
    core::ChatTurn::Fields local = workspaceTurn(QStringLiteral("t2"), QStringLiteral("本机记忆")).fields();
    local.memorySource = QStringLiteral("local");
    test_support::waitFor(workspace.captureGuestTurn(core::ChatTurn(local)));
    EXPECT_EQ(workspace.localMemories().size(), 1u);

    local.id = QStringLiteral("t3");
    // The turn now names account 7's memories while 42 is signed in, so it must not end up in 42's
    // list.
    local.localMemoryKey = origin() + QStringLiteral(":user-local:7");
    test_support::waitFor(workspace.captureGuestTurn(core::ChatTurn(local)));
    EXPECT_EQ(workspace.localMemories().size(), 1u);
}

TEST_F(RoomWorkspaceTest, ProfileIsTrimmedAndTheNoteKeptAsTyped)
{
    load();
    // Created after the load, so it counts only the signals of the two saves, one for each.
    QSignalSpy changed(&workspace, &RoomWorkspace::changed);
    test_support::waitFor(workspace.saveProfile(QStringLiteral("  小满 "), QStringLiteral("\t今天也很好\n")));
    test_support::waitFor(workspace.saveNote(QStringLiteral("  记得浇花  ")));
    EXPECT_EQ(changed.count(), 2);
    const Json record = draft(origin() + QStringLiteral(":guest.room-workspace"));
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(record["profile"], (Json{{"nickname", "小满"}, {"signature", "今天也很好"}}));
    EXPECT_EQ(record["note"], "  记得浇花  ");
}

TEST_F(RoomWorkspaceTest, RefreshWorldWithTheDevicePosition)
{
    load();
    site.setWorld(Json{{"weather", "晴"}, {"city", "上海"}});
    test_support::waitFor(workspace.refreshWorld(true));
    const QList<test_support::RecordedRequest> asked = site.requests("/api/room/world/live/");
    ASSERT_EQ(asked.size(), 1);
    // The last part of the path is the clock's time in milliseconds: 1'741'064'767'089'000
    // microseconds divided by 1000.
    EXPECT_EQ(asked[0].path(), QByteArray("/api/room/world/live/1741064767089"));
    EXPECT_EQ(asked[0].query(), QByteArray("lat=31.23&lon=121.47&accuracy=25"));
    EXPECT_EQ(workspace.world()["city"], "上海");
    EXPECT_EQ(workspace.worldStatus(), QStringLiteral("已更新"));
    EXPECT_EQ(draft(origin() + QStringLiteral(":guest.room-workspace"))["world"]["city"], "上海");

    // Asked once and granted: the position is read.
    location.permission = platform::LocationPermission::Denied;
    location.answer = platform::LocationPermission::WhileInUse;
    test_support::waitFor(workspace.refreshWorld(true));
    // The count covers both refreshes, so the first one, which already had permission, didn't ask.
    EXPECT_EQ(location.requests, 1);
    EXPECT_EQ(site.requests("/api/room/world/live/").size(), 2);

    // Without locate no position is read or sent.
    location.position.reset();
    // There is no position to read any more, yet the refresh succeeds with an empty query: the
    // device isn't consulted unless the caller asks for it.
    test_support::waitFor(workspace.refreshWorld());
    EXPECT_EQ(site.requests("/api/room/world/live/").last().query(), QByteArray());
    EXPECT_EQ(workspace.worldStatus(), QStringLiteral("已更新"));
}

TEST_F(RoomWorkspaceTest, RefreshWorldRefusedOrFailedKeepsTheWorld)
{
    load();
    // A plain refresh gives the workspace a world, which the refusals and failures below must
    // leave as it is.
    test_support::waitFor(workspace.refreshWorld());
    const Json world = workspace.world();

    for (auto refusal : {platform::LocationPermission::Denied, platform::LocationPermission::DeniedForever}) {
        // Set again on each pass, so that the refresh has to ask and gets this pass's refusal as
        // the answer.
        location.permission = platform::LocationPermission::Denied;
        location.answer = refusal;
        test_support::waitFor(workspace.refreshWorld(true));
        EXPECT_EQ(workspace.worldStatus(), QStringLiteral("定位未授权，仍使用站点提供的环境信息"));
        EXPECT_EQ(workspace.world(), world);
    }
    // Still only the request of the first refresh: a refusal ends the refresh before the site is
    // asked.
    EXPECT_EQ(site.requests("/api/room/world/live/").size(), 1);

    site.respond("GET", "/api/room/world/live/1741064767089", FakeSite::failure(503, QStringLiteral("环境服务维护中")));
    test_support::waitFor(workspace.refreshWorld());
    // The site's own message is shown, unlike a failure of the device, which gets a general text.
    EXPECT_EQ(workspace.worldStatus(), QStringLiteral("环境服务维护中"));
    EXPECT_EQ(workspace.world(), world);

    // A position that never arrives is no message of ours to show.
    location.permission = platform::LocationPermission::WhileInUse;
    location.position.reset();
    test_support::waitFor(workspace.refreshWorld(true));
    EXPECT_EQ(workspace.worldStatus(), QStringLiteral("环境暂不可用，保留上次信息"));
}

TEST_F(RoomWorkspaceTest, RefreshWorldStaysOutOfSharedScenesAndScopeChanges)
{
    load();
    QSignalSpy changed(&workspace, &RoomWorkspace::changed);
    workspace.setSharedScene(Json{{"weather", "雪"}});
    test_support::waitFor(workspace.refreshWorld(true));
    // In a shared scene the refresh ends before it changes its status, asks for a position or
    // contacts the site.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(site.requests("/api/room/world/live/").isEmpty());
    workspace.setSharedScene(std::nullopt);

    site.setWorld(Json{{"weather", "晴"}});
    site.respond("GET", "/api/room/world/live/1741064767089",
                 FakeSite::ok(Json{{"weather", "晴"}}).headDelay(300));
    QCoro::Task<void> refresh = workspace.refreshWorld();
    // The request must have left under the guest scope before the account changes, or the late
    // reply wouldn't belong to the old scope.
    ASSERT_TRUE(site.http().waitForRequests(1));
    controller.signIn(QStringLiteral("42"));
    load();
    // Taken after the load, so the load's own signals don't count against the late reply.
    const int afterLoad = changed.count();
    test_support::waitFor(std::move(refresh));
    EXPECT_EQ(changed.count(), afterLoad);
    // Account 42 has no stored record, so an empty world and status mean that the guest's reply
    // was dropped.
    EXPECT_EQ(workspace.world(), Json::object());
    EXPECT_EQ(workspace.worldStatus(), QString());
}

TEST_F(RoomWorkspaceTest, RequestFailsWhenTheScopeChangedWhileItWaited)
{
    site.respond("GET", "/api/room/shares", FakeSite::ok(Json::array({1, 2})));
    const Json reply = test_support::waitFor(workspace.request(QStringLiteral("GET"), QStringLiteral("/api/room/shares")));
    EXPECT_EQ(reply["data"], Json::array({1, 2}));

    site.respond("POST", "/api/room/shares", FakeSite::ok().headDelay(200));
    QCoro::Task<Json> late = workspace.request(QStringLiteral("POST"), QStringLiteral("/api/room/shares"), Json::object());
    // The earlier GET counts as the first request, so two means that the POST has arrived and its
    // reply is pending.
    ASSERT_TRUE(site.http().waitForRequests(2));
    controller.signIn(QStringLiteral("42"));
    // The site answers with success. The 409 comes from the workspace, which compares the scope
    // after the wait and refuses to hand one account's reply to another.
    EXPECT_EQ(test_support::failureText(std::move(late)), QStringLiteral("ApiFailure 409: 账号已切换，请重试"));
}

} // namespace
