/*
 * Runs a RoomController against a fake site, in-memory preference and secure stores and a fake
 * clock, and checks what start-up, session loss, scope switches and input resets leave in memory
 * and on the device. Tests seed the stores first, then call initialize(), then compare the
 * controller's getters with the stores and with the site's request log. The settings saved by the
 * fixture name the fake site's origin, and most seeded keys are built from that same origin, so
 * both must agree for a start to find its data. Tests that need their own keychain, damaged stores
 * or a second start build another controller from the fixture's shared parts. Work that the
 * controller does not await is given time by settle() before its effects are checked.
 */
#include "room_engine/room_controller.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "fake_speech_provider.h"
#include "failure_text.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "platform_error.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "providers/deepseek_client.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_voice_input.h"
#include "room_engine/room_workspace.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using room_engine::RoomController;
using test_support::FakeSite;

namespace {

// 2025-03-04T05:06:07.089Z
constexpr qint64 kControllerNowMicros = 1'741'064'767'089'000;
// Two tests compare error() with this text as a whole, so a change of its wording in the
// controller has to be made here too.
const QString kStorageUnreadable = QStringLiteral("无法读取本地设置或安全存储，请检查系统密钥环");

// The account as the site describes it. The user name follows from the id, so user(42) can sign in
// as "user42". The id is a number here, whereas the record remembered on the device needs it as a
// string.
Json user(int id, const char *nickname = "")
{
    return Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", nickname}, {"avatar", nullptr}};
}

// Question and answer are derived from the id: turn("a") asks 问a and is answered 答a. A turn built
// twice from one id is therefore the same turn, which lets a test place it both on the device and
// on the site. The creation time is shared, so tests tell turns apart by id.
core::ChatTurn turn(const QString &id, bool pending = false)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = QStringLiteral("问") + id;
    f.assistant = QStringLiteral("答") + id;
    f.createdAt = core::DateTimeValue::localFromMicroseconds(kControllerNowMicros);
    f.pending = pending;
    return core::ChatTurn(f);
}

// Comparing the id lists checks order, count and duplicates at once, and a failure prints short
// ids instead of whole turns.
QStringList controllerTurnIds(const QList<core::ChatTurn> &turns)
{
    QStringList ids;
    for (const core::ChatTurn &t : turns)
        ids.append(t.id());
    return ids;
}

// The rig base is built before this constructor's body runs, so the controller already exists when
// the accounts and settings are stored. It reads them only when a test calls initialize(), which
// leaves each test free to seed more state first.
class RoomControllerTest : public ::testing::Test, protected test_support::RoomControllerRig
{
protected:
    RoomControllerTest()
    {
        // The old nickname gives a later test something to replace, so it can tell the site's
        // answer from the remembered record.
        site.addAccount(user(42, "旧昵称"), QStringLiteral("pw42"));
        site.addAccount(user(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        // Without this the controller would look under another origin and find none of the seeded
        // drafts, sessions or histories.
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
    }

    QString origin() const { return site.origin(); }
    // Histories and drafts are keyed by this text: the origin, a colon and the account id, or
    // "guest" when nobody is signed in. Further drafts of the same scope add a suffix such as
    // ".recording" to it.
    QString scopeOf(const char *account) const { return origin() + u':' + QString::fromLatin1(account); }

    // Drafts serve as a general key-value store here: the composer text, the image, the pending
    // id, the recording and the remembered account are all seeded this way.
    void storeDraft(const QString &key, const QString &text) { test_support::waitFor(storage.saveDraft(key, text)); }
    QString draft(const QString &key) { return test_support::waitFor(storage.draft(key)); }
    // Puts the item straight into the fake keychain's map, so seeding does not run through the
    // storage under test. The prefix has to match the one the storage uses: "session." plus the
    // origin is kept as "orvessa.session." plus the origin.
    void storeSecret(const QString &key, const QString &value)
    {
        secrets.items.insert(QStringLiteral("orvessa.") + key, value);
    }
    // A missing item gives nullopt and an empty one gives an empty string, so a test can prove
    // that an item was deleted and not merely blanked.
    std::optional<QString> secret(const QString &key) const
    {
        const auto it = secrets.items.constFind(QStringLiteral("orvessa.") + key);
        return it == secrets.items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    // Writes the record that start-up reads to choose a scope before the site has answered. The id
    // must be a string, "42" and not 42, or the record is dropped. There is one record per origin,
    // so remembering a second account replaces the first.
    void remember(int id, const char *nickname = "旧昵称")
    {
        storeDraft(QStringLiteral("account.") + origin(),
                   core::jsonDumpText(Json{{"id", std::to_string(id)}, {"username", "user" + std::to_string(id)},
                                           {"nickname", nickname}, {"avatar", ""}}));
    }
    // The cookie comes from the fake site itself, so the site will recognise it. Used without
    // remember(), it makes the controller start as guest and learn the account from the site's
    // answer.
    void storeSession(const QString &accountId)
    {
        storeSecret(QStringLiteral("session.") + origin(), site.openSession(accountId));
    }
    void initialize() { test_support::waitFor(controller.initialize()); }
    // Lets detached work (keychain writes, the microphone's release) finish.
    static void settle() { QTest::qWait(20); }
};

TEST_F(RoomControllerTest, GuestStartLoadsTheScopeWithoutAskingTheSite)
{
    const QString scope = scopeOf("guest");
    // Two of the three turns are pending, which is where the pending count of 2 below comes from.
    test_support::waitFor(storage.saveHistory(scope, {turn("a"), turn("b", true), turn("c", true)}));
    storeDraft(scope, QStringLiteral("写了一半"));
    storeDraft(scope + ".image-draft", QStringLiteral(R"({"name":"cat.png","type":"image/png"})"));
    storeDraft(scope + ".pending-id", QStringLiteral("app-1-x"));
    // One draft carries both the recorded turns and the diary waiting to be saved; the controller
    // hands them out through two separate getters.
    storeDraft(scope + ".recording",
               core::jsonDumpText(Json{{"turns", Json::array({turn("a").toJson()})}, {"pendingDiary", {{"text", "日记"}}}}));
    // A reader cookie is not a session: it is loaded into the client, yet the request log below
    // must stay empty.
    storeSecret(QStringLiteral("reader.") + origin(), QStringLiteral("orvessa_reader=r1"));

    // Before the start-up load nothing may be sent or written.
    EXPECT_TRUE(controller.isLoading());
    EXPECT_FALSE(controller.canSend());
    // The call returns without a failure but must write nothing. If it did write, it would replace
    // the stored half-finished text before the controller had read it.
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("太早了")));
    EXPECT_EQ(draft(scope), QStringLiteral("写了一半"));

    initialize();
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(controller.scope(), scope);
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_FALSE(controller.isExpired());
    EXPECT_TRUE(site.requests().isEmpty());
    EXPECT_EQ(controllerTurnIds(controller.history()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(controller.pendingCount(), 2);
    EXPECT_EQ(controller.draft(), QStringLiteral("写了一半"));
    EXPECT_EQ((*controller.imageDraft())["name"], "cat.png");
    EXPECT_EQ(controller.pendingId(), QStringLiteral("app-1-x"));
    EXPECT_EQ(controllerTurnIds(controller.recordedTurns()), QStringList{"a"});
    EXPECT_EQ((*controller.pendingDiary())["text"], "日记");
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("仅保存在此设备"));
    EXPECT_EQ(controller.error(), QString());
    EXPECT_EQ(client.cookies().readerCookie(origin()), QStringLiteral("orvessa_reader=r1"));
    EXPECT_TRUE(controller.canSend());
    EXPECT_FALSE(controller.canRetryReply());
    // Without a conversation window the transcript is the history itself.
    EXPECT_EQ(&controller.visibleTurns(), &controller.history());
}

TEST_F(RoomControllerTest, SessionOfTheRememberedAccountIsConfirmed)
{
    // The remembered record carries the old nickname and opens scope 42 at once; the session then
    // only has to confirm it.
    remember(42);
    storeSession(QStringLiteral("42"));
    test_support::waitFor(storage.saveHistory(scopeOf("42"), {turn("own")}));
    site.addTurn(QStringLiteral("42"), turn("own"));
    // Registering 42 again changes what the site answers but not the remembered record, so the new
    // nickname can only have come from the site.
    site.addAccount(user(42, "新昵称"), QStringLiteral("pw42"));

    initialize();
    EXPECT_TRUE(controller.isSessionVerified());
    EXPECT_FALSE(controller.isSessionChecking());
    // The site names the account that is already loaded, so no scope changes and no turn is
    // stopped. The next test shows the other case, where the generation goes to 1.
    EXPECT_EQ(controller.generation(), 0);
    EXPECT_EQ(controller.scope(), scopeOf("42"));
    EXPECT_EQ(controller.account()->nickname, QStringLiteral("新昵称"));
    EXPECT_EQ(controllerTurnIds(controller.history()), QStringList{"own"});
    // A confirmed account is synchronised at once.
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("已与汐珀空间同步"));
    // The site's answer replaces the remembered account.
    EXPECT_EQ(Json::parse(core::toUtf8(draft("account." + origin())))["nickname"], "新昵称");
    const QList<test_support::RecordedRequest> asked = site.requests("/api/auth/me");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].header("Cookie").contains("orvessa_session=token-42"));
}

TEST_F(RoomControllerTest, SessionOfAnotherAccountSwitchesTheScope)
{
    // Record and session disagree on purpose. Start-up first loads scope 42 from the record, then
    // the site's answer names 7 and the scope is loaded a second time.
    remember(42);
    storeSession(QStringLiteral("7"));
    test_support::waitFor(storage.saveHistory(scopeOf("42"), {turn("of-42")}));
    test_support::waitFor(storage.saveHistory(scopeOf("7"), {turn("of-7")}));
    site.addTurn(QStringLiteral("7"), turn("of-7"));
    storeDraft(scopeOf("7"), QStringLiteral("七号的草稿"));

    initialize();
    EXPECT_EQ(controller.generation(), 1) << "the turn under way is stopped";
    EXPECT_EQ(controller.account()->id, QStringLiteral("7"));
    EXPECT_TRUE(controller.isSessionVerified());
    EXPECT_EQ(controller.scope(), scopeOf("7"));
    EXPECT_EQ(controllerTurnIds(controller.history()), QStringList{"of-7"});
    EXPECT_EQ(controller.draft(), QStringLiteral("七号的草稿"));
    // The record has to follow the switch, or the next start would open scope 42 again before
    // asking the site.
    EXPECT_EQ(Json::parse(core::toUtf8(draft("account." + origin())))["id"], "7");
    EXPECT_TRUE(controller.canSend());
}

TEST_F(RoomControllerTest, RefusedSessionExpiresOnlyARememberedAccount)
{
    struct Row
    {
        int status;
        bool remembered;
    };
    for (const Row row : {Row{401, true}, Row{403, true}, Row{401, false}, Row{403, false}}) {
        SCOPED_TRACE(std::to_string(row.status) + (row.remembered ? " remembered" : " not remembered"));
        // Each row gets its own site, stores and client, because an expired row deletes its
        // session and would spoil the rows after it.
        FakeSite refusing;
        test_support::MemoryPreferencesStore prefs;
        test_support::MemorySecureStore keychain;
        core::DeviceRoomStorage store(prefs, keychain);
        core::SiteClient siteClient;
        core::RoomSettings settings;
        settings.siteUrl = refusing.origin();
        test_support::waitFor(store.saveSettings(settings));
        const QString sessionItem = QStringLiteral("orvessa.session.") + refusing.origin();
        // The site never issued this cookie, so it answers 401 by itself; only the 403 rows need a
        // scripted reply.
        keychain.items.insert(sessionItem, QStringLiteral("orvessa_session=gone"));
        if (row.remembered)
            test_support::waitFor(store.saveDraft("account." + refusing.origin(), R"({"id":"42","username":"user42"})"));
        if (row.status == 403)
            refusing.respond("GET", "/api/auth/me", FakeSite::failure(403, QStringLiteral("账号已停用")));
        RoomController room(llm, siteClient, store, voice, {recorders, nullptr, &clock});

        test_support::waitFor(room.initialize());
        // The session item is removed in detached work, so the keychain can be checked only after
        // this wait.
        settle();
        // A 401 gets the controller's standing request to sign in, while a 403 passes on the
        // reason that the site gave.
        EXPECT_EQ(room.error(), row.status == 401 ? QStringLiteral("请先登录") : QStringLiteral("账号已停用"));
        EXPECT_FALSE(room.isSessionVerified());
        EXPECT_EQ(room.isExpired(), row.remembered);
        EXPECT_EQ(room.account().has_value(), row.remembered);
        if (row.remembered) {
            EXPECT_EQ(room.scope(), refusing.origin() + ":42");
            EXPECT_EQ(room.syncStatus(), QStringLiteral("登录已过期，请重新登录；本机内容已保留"));
            EXPECT_FALSE(keychain.items.contains(sessionItem));
            // A 401 reaches the expiry twice (the site client's notice and the start-up's own
            // check); the session is deleted once.
            EXPECT_EQ(keychain.operations.count(QStringLiteral("remove ") + sessionItem), 1);
        } else {
            // With no remembered account there is nothing to expire: the room stays the guest's,
            // the cookie is kept, and only the error tells of the refusal.
            EXPECT_EQ(room.scope(), refusing.origin() + ":guest");
            EXPECT_TRUE(keychain.items.contains(sessionItem));
        }
    }
}

TEST_F(RoomControllerTest, RememberedAccountWithoutSessionIsExpiredWithoutAskingTheSite)
{
    // No session is stored beside the record, and that alone is enough to call the account
    // expired, so no request is needed.
    remember(42);
    test_support::waitFor(storage.saveHistory(scopeOf("42"), {turn("kept")}));

    initialize();
    EXPECT_TRUE(controller.isExpired());
    EXPECT_FALSE(controller.isSessionVerified());
    EXPECT_TRUE(site.requests().isEmpty());
    // An expired session keeps its account in the scope and its history.
    EXPECT_EQ(controller.scope(), scopeOf("42"));
    EXPECT_EQ(controllerTurnIds(controller.history()), QStringList{"kept"});
}

TEST_F(RoomControllerTest, RememberedAccountWithNumericIdIsDropped)
{
    // This is valid JSON, but the id is a number. The record is ignored without an error and the
    // room opens as guest, unlike text that cannot be parsed, which counts as damaged.
    storeDraft(QStringLiteral("account.") + origin(), QStringLiteral(R"({"id":42,"username":"user42"})"));

    initialize();
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_FALSE(controller.isExpired());
    EXPECT_EQ(controller.scope(), scopeOf("guest"));
    EXPECT_EQ(controller.error(), QString());
}

TEST_F(RoomControllerTest, StoredVisitorCookieIsUsedOnlyInItsForm)
{
    // The lengths stand on both sides of each limit: 20 and 128 are accepted, 19 and 129 are
    // refused. They count only the value after the equals sign.
    for (const int length : {19, 20, 128, 129}) {
        SCOPED_TRACE(length);
        const QString cookie = QStringLiteral("orvessa_visitor=") + QString(length, u'v');
        test_support::MemorySecureStore keychain;
        keychain.items.insert(QStringLiteral("orvessa.visitor.") + origin(), cookie);
        core::DeviceRoomStorage store(preferences, keychain);
        core::SiteClient siteClient;
        RoomController room(llm, siteClient, store, voice, {recorders, nullptr, &clock});

        test_support::waitFor(room.initialize());
        const bool valid = length >= 20 && length <= 128;
        EXPECT_EQ(siteClient.cookies().visitorCookie(origin()), valid ? std::optional<QString>(cookie) : std::nullopt);
        // A cookie of the wrong form stays in the keychain.
        EXPECT_EQ(keychain.items.value(QStringLiteral("orvessa.visitor.") + origin()), cookie);
    }
}

TEST_F(RoomControllerTest, UnreadableDeviceStateLeavesTheKeychainMessage)
{
    struct Stores
    {
        test_support::MemoryPreferencesStore preferences;
        test_support::MemorySecureStore secrets;
        // Built from the two stores above, so it must stay declared after them: members are
        // initialised in the order of their declaration.
        core::DeviceRoomStorage storage{preferences, secrets};
    };
    const QString o = origin();
    const QString guest = scopeOf("guest");
    struct Row
    {
        const char *name;
        // Runs after valid settings have been saved. The settings row depends on that order, since
        // it overwrites them, and it writes to the preferences directly because saveSettings()
        // takes a settings object and not raw text.
        std::function<void(Stores &)> damage;
    };
    // A damaged value is set aside and the room starts without it, unless the copy is refused.
    const Row rows[] = {
        {"keychain", [&](Stores &s) { s.secrets.failOnKey = "orvessa.visitor." + o; }},
        {"recording draft", [&](Stores &s) { test_support::waitFor(s.storage.saveDraft(guest + ".recording", "{\"turns\":")); }},
        {"image draft", [&](Stores &s) { test_support::waitFor(s.storage.saveDraft(guest + ".image-draft", "not json")); }},
        {"settings", [&](Stores &s) { test_support::waitFor(s.preferences.setValue("settings", QStringLiteral("[1"))); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Stores stores;
        core::RoomSettings settings;
        settings.siteUrl = o;
        test_support::waitFor(stores.storage.saveSettings(settings));
        row.damage(stores);
        // Refuses the copy by which a damaged value would be set aside, so start-up cannot go on
        // without it. The keychain row does not depend on this; it fails on the visitor item.
        stores.preferences.failingPart = QStringLiteral(".damaged-");
        core::SiteClient siteClient;
        RoomController room(llm, siteClient, stores.storage, voice, {recorders, nullptr, &clock});

        test_support::waitFor(room.initialize());
        EXPECT_EQ(room.error(), kStorageUnreadable);
        EXPECT_FALSE(room.isLoading());
        EXPECT_FALSE(room.isSessionChecking());
        // The load has ended, as isLoading() shows, but it did not succeed, so sending stays
        // locked.
        EXPECT_FALSE(room.canSend());
    }
}

TEST_F(RoomControllerTest, FailedScopeSwitchKeepsNothingOfThePreviousScope)
{
    // The guest's room is loaded first; the site then names account 7, whose recording draft is
    // damaged and cannot be set aside.
    const QString guest = scopeOf("guest");
    const QString seven = scopeOf("7");
    test_support::waitFor(storage.saveHistory(guest, {turn("guest-turn")}));
    storeDraft(guest, QStringLiteral("访客草稿"));
    storeDraft(guest + ".image-draft", QStringLiteral(R"({"name":"guest.png"})"));
    storeDraft(guest + ".pending-id", QStringLiteral("app-guest"));
    storeDraft(guest + ".recording",
               core::jsonDumpText(Json{{"turns", Json::array({turn("guest-turn").toJson()})}, {"pendingDiary", nullptr}}));
    storeDraft(guest + ".room-workspace", QStringLiteral(R"({"profile":{"nickname":"访客"},"note":"访客便笺"})"));
    storeDraft(seven + ".recording", QStringLiteral("{broken"));
    // Set after the damaged draft is stored. Only the copy that sets it aside is refused; ordinary
    // writes still work, so a stray write to account 7's keys would show up in the list checked
    // below.
    preferences.failingPart = QStringLiteral(".damaged-");
    storeSession(QStringLiteral("7"));

    QStringList guestShown;
    // Notes which history was visible at each change. Without this proof that the guest's room had
    // been loaded, the empty getters below would also pass if it had never been shown.
    QObject::connect(&controller, &RoomController::changed, &controller, [&] {
        if (!controller.history().isEmpty())
            guestShown.append(controller.history().first().id());
    });
    initialize();
    ASSERT_FALSE(guestShown.isEmpty()) << "the guest's room was shown before the site answered";
    EXPECT_EQ(controller.error(), kStorageUnreadable);
    // The scope has already moved to account 7 although its load failed. The getters must
    // therefore be empty, or the guest's content would appear under another account.
    EXPECT_EQ(controller.scope(), seven);

    EXPECT_TRUE(controller.history().isEmpty());
    EXPECT_EQ(controller.draft(), QString());
    EXPECT_EQ(controller.imageDraft(), std::nullopt);
    EXPECT_EQ(controller.pendingId(), std::nullopt);
    EXPECT_TRUE(controller.recordedTurns().isEmpty());
    EXPECT_EQ(controller.workspace().note(), QString());
    EXPECT_EQ(controller.workspace().profile(), Json::object());
    EXPECT_FALSE(controller.canSend());

    // Nothing reaches the new scope's keys until a load of it succeeds.
    preferences.writes.clear();
    // The three calls cover the separate ways of writing to a scope: composer text, image and
    // workspace note.
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("不该写入"), true));
    test_support::waitFor(controller.attach(Json{{"name", "x.png"}}));
    test_support::waitFor(controller.workspace().saveNote(QStringLiteral("不该写入")));
    // A write started in the background would reach the list only after the call had returned, so
    // wait before looking.
    settle();
    for (const QString &key : preferences.writes)
        EXPECT_FALSE(key.contains(seven)) << key.toStdString();
    EXPECT_EQ(controller.draft(), QString());

    // Repaired, the next start loads account 7 (nobody was remembered, so as guest first).
    storeDraft(seven + ".recording", QString());
    core::SiteClient siteClient;
    // A second controller on the same storage plays the next start of the app. The copy is still
    // refused, which no longer matters because nothing is damaged.
    RoomController next(llm, siteClient, storage, voice, {recorders, nullptr, &clock});
    test_support::waitFor(next.initialize());
    EXPECT_EQ(next.error(), QString());
    EXPECT_EQ(next.scope(), seven);
    EXPECT_TRUE(next.canSend());
    test_support::waitFor(next.saveComposerDraft(QStringLiteral("七号")));
    EXPECT_EQ(draft(seven), QStringLiteral("七号"));
}

TEST_F(RoomControllerTest, ComposerDraftAndImageAreKeptEvenWhenTheirWriteFails)
{
    const QString scope = scopeOf("guest");
    initialize();
    QSignalSpy changed(&controller, &RoomController::changed);

    // Without the second argument a save is silent; passing true announces it with one change
    // signal.
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("静默保存")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(draft(scope), QStringLiteral("静默保存"));
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("通知保存"), true));
    EXPECT_EQ(changed.count(), 1);

    test_support::waitFor(controller.attach(Json{{"name", "a.png"}, {"size", 3}}));
    EXPECT_EQ(Json::parse(core::toUtf8(draft(scope + ".image-draft"))), (Json{{"name", "a.png"}, {"size", 3}}));
    // Detaching the image leaves an empty draft under its key, which reads back as an empty
    // string.
    test_support::waitFor(controller.attach(std::nullopt));
    EXPECT_EQ(draft(scope + ".image-draft"), QString());

    preferences.failWrites = true;
    EXPECT_EQ(test_support::failureText([&] { test_support::waitFor(controller.saveComposerDraft(QStringLiteral("新文本"))); }),
              QStringLiteral("ApiFailure: 草稿保存失败"));
    // The new text is taken into memory even though the write failed, so what the user typed is
    // still there after the failure has been reported. The image below follows the same rule.
    EXPECT_EQ(controller.draft(), QStringLiteral("新文本"));
    EXPECT_EQ(test_support::failureText([&] { test_support::waitFor(controller.attach(Json{{"name", "b.png"}})); }),
              QStringLiteral("ApiFailure: 草稿保存失败"));
    EXPECT_EQ((*controller.imageDraft())["name"], "b.png");
}

TEST_F(RoomControllerTest, ExpiredSessionChangesTheStateOnce)
{
    remember(42);
    storeSession(QStringLiteral("42"));
    initialize();
    ASSERT_TRUE(controller.isSessionVerified());
    const QString sessionItem = QStringLiteral("orvessa.session.") + origin();
    ASSERT_TRUE(secrets.items.contains(sessionItem));
    // Created after start-up, so it counts only the signals of the expiry.
    QSignalSpy changed(&controller, &RoomController::changed);

    // The site ends the session: its next 401 reaches the controller through the site client.
    site.expireSessions(QStringLiteral("42"));
    // The caller still gets its failure; the expiry happens besides, through the notice that the
    // site client gives on a 401.
    EXPECT_THROW(test_support::waitFor(controller.workspace().request("GET", "/api/room/chat")), core::ApiFailure);
    // A second expiry, called directly, finds the session already expired. It must add neither a
    // signal nor another removal from the keychain.
    controller.expireSession();
    settle();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(controller.isExpired());
    EXPECT_FALSE(controller.isSessionVerified());
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("登录已过期，请重新登录；本机内容已保留"));
    EXPECT_EQ(controller.account()->id, QStringLiteral("42"));
    EXPECT_FALSE(secrets.items.contains(sessionItem));
    EXPECT_EQ(secrets.operations.count(QStringLiteral("remove ") + sessionItem), 1);
    // The client keeps its cookie in memory.
    EXPECT_TRUE(client.cookie().has_value());
}

TEST_F(RoomControllerTest, CookiesTheSiteSetsReachTheKeychain)
{
    initialize();
    // Set before the sign-in so that the site's reply can carry it. Its 24 characters lie within
    // the accepted 20 to 128.
    site.setVisitorCookie(QByteArray(24, 'V'));
    // The sign-in goes to the site client and not to the controller, so the keychain items below
    // prove that the controller follows the client's cookies.
    const core::Account signedIn = test_support::waitFor(client.authenticate(origin(), Json{{"username", "user42"}, {"password", "pw42"}}));
    settle();
    EXPECT_EQ(signedIn.id, QStringLiteral("42"));
    EXPECT_EQ(secret("visitor." + origin()), QStringLiteral("orvessa_visitor=") + QString(24, u'V'));
    const std::optional<QString> session = secret("session." + origin());
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(session->startsWith(QStringLiteral("orvessa_session=token-42-")));

    // The site's removal of the session deletes the keychain item.
    test_support::waitFor(client.logout(origin()));
    settle();
    EXPECT_EQ(secret("session." + origin()), std::nullopt);
}

// A keychain whose writes of one item can be held and made to fail, one write at a time.
class HeldSecureStore final : public platform::SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(key); }
    // Notes the value before it can be held, so the list shows when a write began, whether or not
    // it later succeeds.
    QCoro::Task<void> write(QString key, QString value) override
    {
        started.append(value);
        // Each write uses up one entry, whatever its key, and an empty list lets it pass at once.
        // The local copy of the pointer keeps the gate alive while the coroutine is suspended on
        // it.
        const std::shared_ptr<core::Gate> gate = holds.isEmpty() ? nullptr : holds.takeFirst();
        if (gate)
            co_await *gate;
        // The count is looked at after the gate, so failures are spent in the order in which
        // writes get past their gates, not in the order in which they began.
        const bool fail = failures > 0;
        if (fail) {
            --failures;
            throw platform::PlatformError(QStringLiteral("keychain locked"));
        }
        // A failing write throws before this point, so the inner store holds only the values of
        // writes that succeeded.
        co_await inner.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override
    {
        // Removals go into the same list as writes, so a test can see their order. They are
        // neither held nor made to fail.
        started.append(QStringLiteral("<removed>"));
        return inner.remove(key);
    }

    test_support::MemorySecureStore inner;
    QList<std::shared_ptr<core::Gate>> holds;
    int failures = 0;
    QStringList started;
};

TEST_F(RoomControllerTest, CookieWritesOfOneKeyKeepTheirOrderWhenTheFirstFails)
{
    HeldSecureStore keychain;
    core::DeviceRoomStorage store(preferences, keychain);
    core::SiteClient siteClient;
    RoomController room(llm, siteClient, store, voice, {recorders, nullptr, &clock});
    test_support::waitFor(room.initialize());

    const QString first = QStringLiteral("orvessa_visitor=") + QString(20, u'a');
    const QString second = QStringLiteral("orvessa_visitor=") + QString(20, u'b');
    const auto gate = std::make_shared<core::Gate>();
    // Added after initialize(), so that no write of the start-up can take the gate meant for the
    // first cookie.
    keychain.holds.append(gate);
    keychain.failures = 1;
    siteClient.cookies().takeVisitorCookie(origin(), first);
    siteClient.cookies().takeVisitorCookie(origin(), second);
    // A reader cookie is another item: it does not wait for the held visitor write.
    siteClient.cookies().takeReaderCookie(origin(), QStringLiteral("orvessa_reader=r2"));
    settle();
    // The second visitor cookie is absent although it has already been handed over: writes to one
    // key wait for each other, while the reader cookie has its own key and goes ahead.
    EXPECT_EQ(keychain.started, (QStringList{first, "orvessa_reader=r2"}));

    gate->open();
    settle();
    EXPECT_EQ(keychain.started, (QStringList{first, "orvessa_reader=r2", second}));
    // The newest cookie must be the one that remains; if both writes ran at once, the held older
    // one could finish last and overwrite it.
    EXPECT_EQ(keychain.inner.items.value("orvessa.visitor." + origin()), second);
}

TEST_F(RoomControllerTest, ResetInputEndsUploadAndRecordingWithoutAnnouncingIt)
{
    initialize();
    // An upload through the site's DeepSeek proxy that the site never answers.
    core::RoomSettings deepseek;
    deepseek.siteUrl = origin();
    deepseek.llmUrl = QStringLiteral("https://api.deepseek.com");
    deepseek.model = QStringLiteral("deepseek-v4-flash");
    deepseek.apiKey = QStringLiteral("sk-test-key");
    // Sends the upload through the site instead of to the address in llmUrl, which is why the
    // site's path is the one scripted next.
    deepseek.setOptions(Json{{"llmProxy", true}});
    site.respond("POST", "/api/chat/deepseek/files", test_support::ScriptedResponse::silence());
    // The task is kept and not awaited, since it cannot finish until the reset ends it. Its
    // failure is collected at the end of the test.
    QCoro::Task<Json> upload = controller.deepseek().upload(deepseek, QStringLiteral("/files"), "bytes",
                                                            QStringLiteral("a.txt"), QStringLiteral("text/plain"),
                                                            QStringLiteral("42"), site.openSession("42"), std::nullopt);
    // The request must have arrived before the reset; otherwise there might be no open transfer
    // for it to end.
    ASSERT_TRUE(site.http().waitForRequests(1));
    std::function<void()> finish = [] {};
    test_support::waitFor(controller.voiceInput().start(finish));
    ASSERT_TRUE(controller.voiceInput().isRecording());
    const qint64 before = controller.inputGeneration();
    QSignalSpy changed(&controller, &RoomController::changed);

    controller.resetInput();
    settle();
    EXPECT_FALSE(controller.voiceInput().isRecording());
    EXPECT_EQ(controller.inputGeneration(), before + 1);
    EXPECT_FALSE(controller.isInputBusy());
    EXPECT_FALSE(controller.isListening());
    EXPECT_EQ(controller.files(), Json::array());
    EXPECT_EQ(changed.count(), 0);
    // The cancelled upload has to end with a failure. If it stayed open, whoever awaits it would
    // wait for a reply that never comes.
    EXPECT_EQ(test_support::failureText(std::move(upload)), QStringLiteral("TransportError: 网络连接失败，请检查网络后重试"));
}

TEST_F(RoomControllerTest, FollowsTheVoiceAndStopsIt)
{
    test_support::FakeSpeechProvider provider;
    provider.http().respondOnly("POST", "/v1/audio/speech",
                                test_support::FakeSpeechProvider::audio(test_support::FakeSpeechProvider::wav(0.2)));
    core::RoomSettings speech;
    // The speech path is appended to this base, so "/v1" here gives "/v1/audio/speech", the only
    // path scripted above.
    speech.ttsUrl = provider.origin() + QStringLiteral("/v1");
    speech.ttsKey = QStringLiteral("tts-key");
    speech.ttsFormat = QStringLiteral("wav");
    speech.setOptions(Json{{"ttsProvider", "openai"}});
    initialize();
    QSignalSpy changed(&controller, &RoomController::changed);

    // The voice is started directly and not through the controller, so isVoicePlaying() can be
    // true only if the controller follows the shared voice object.
    test_support::waitFor(voice.speak(speech, QStringLiteral("你好")));
    ASSERT_TRUE(voice.isPlaying());
    EXPECT_TRUE(controller.isVoicePlaying());
    EXPECT_EQ(changed.count(), 1) << "only the change of the playing state is announced";

    const qint64 generation = controller.generation();
    controller.stop();
    // The generation goes up even though no turn is being sent, so a test or caller cannot take an
    // unchanged number as the result of stop().
    EXPECT_EQ(controller.generation(), generation + 1);
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_FALSE(controller.isVoicePlaying());
    EXPECT_FALSE(controller.isSending());
    EXPECT_EQ(controller.partial(), QString());
}

TEST_F(RoomControllerTest, ScopeFollowsDemoMode)
{
    core::RoomSettings settings;
    settings.siteUrl = origin();
    settings.demo = true;
    test_support::waitFor(storage.saveSettings(settings));
    // Past the first run, which would turn demo mode off.
    test_support::waitFor(preferences.setValue(QStringLiteral("room-first-v6"), true));
    // A remembered account would normally choose the scope. Demo mode must win over it, and its
    // scope is plain "demo", with neither origin nor account id.
    remember(42);
    test_support::waitFor(storage.saveHistory(QStringLiteral("demo"), {turn("demo-turn")}));

    initialize();
    EXPECT_EQ(controller.scope(), QStringLiteral("demo"));
    EXPECT_EQ(controllerTurnIds(controller.history()), QStringList{"demo-turn"});
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("仅保存在此设备"));
}

} // namespace
