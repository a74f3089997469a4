/*
 * Drives a room controller through sign-in, sessions handed over from the site, sign-out, profile
 * updates and settings changes, against a fake site with in-memory preferences and keychain. The
 * usual path is to store data and script answers, call initialize(), run one operation and then
 * compare four places that must agree: the controller, the client's cookie, the keychain and the
 * stored drafts. Whatever the start-up load should find has to be stored before initialize().
 * Keychain writes run detached, so settle() comes before the checks that read them. Expected
 * failures are compared as text, made of the type, an optional status code and the message.
 */
#include "core/failures.h"
#include "failure_text.h"
#include "printers.h"
#include "room_controller_fixture.h"
#include "room_engine/room_workspace.h"

#include <QSignalSpy>

using core::Json;
using room_engine_tests::siteUser;
using room_engine_tests::storedTurn;
using room_engine_tests::turnIds;
using test_support::FakeSite;
using test_support::failureText;

namespace {

// Stands for a task that ends without throwing, so a table can hold success and failure in the
// same column.
const QString kNoFailure = test_support::kNoFailure;

using RoomSessionTest = room_engine_tests::RoomControllerFixture;
using room_engine_tests::RoomRig;

TEST_F(RoomSessionTest, SignInStoresTheSessionAndLoadsTheAccountsScope)
{
    // Only the site knows this turn: the synchronisation after the sign-in brings it.
    site.addTurn(QStringLiteral("42"), storedTurn("of-42"));
    // The composer's draft lives under the bare scope key, without a suffix. It is stored while
    // nobody is signed in, so it can appear in the controller only if the sign-in really loads the
    // scope of 42.
    storeDraft(scopeOf("42"), QStringLiteral("四十二的草稿"));
    initialize();
    // Created after initialize(), so notifications of the start-up load do not count towards the
    // two expected from the sign-in.
    QSignalSpy changed(&controller, &room_engine::RoomController::changed);

    signIn(42);
    settle();
    EXPECT_FALSE(controller.isBusy());
    EXPECT_EQ(controller.error(), QString());
    EXPECT_TRUE(controller.isSessionVerified());
    EXPECT_FALSE(controller.isExpired());
    EXPECT_EQ(controller.account()->nickname, QStringLiteral("四十二"));
    EXPECT_EQ(controller.scope(), scopeOf("42"));
    EXPECT_EQ(turnIds(controller.history()), QStringList{"of-42"});
    // The turn came from the site, so finding it in storage shows that the synchronisation also
    // writes the history to the device and does not just hold it in memory.
    EXPECT_EQ(turnIds(test_support::waitFor(storage.history(scopeOf("42")))), QStringList{"of-42"});
    EXPECT_EQ(controller.draft(), QStringLiteral("四十二的草稿"));
    EXPECT_TRUE(controller.canSend());
    ASSERT_TRUE(client.cookie().has_value());
    // Only the beginning is compared because the rest of the token is chosen by the fake site.
    EXPECT_TRUE(client.cookie()->startsWith(QStringLiteral("orvessa_session=token-42-")));
    EXPECT_EQ(secret("session." + origin()), client.cookie());
    // The site sends the id as the number 42, but it is remembered as text. Code that reads the
    // remembered account has to expect a string here.
    EXPECT_EQ(rememberedDraft()["id"], "42");
    EXPECT_GE(changed.count(), 2) << "busy is shown and cleared";
}

// Two different states block a new operation: a synchronisation, during which isBusy() is false
// and isSyncing() is true, and a sign-in, during which isBusy() is true. Both phases run the same
// four calls.
TEST_F(RoomSessionTest, OperationsWaitForARunningSessionOperationOrSynchronisation)
{
    initialize();
    // The arguments for the session and the settings are valid on purpose, so a refusal can come
    // only from the operation already running. Signing out is refused with a text of its own, the
    // other three share one.
    const auto expectRefused = [this] {
        EXPECT_EQ(failureText(controller.login(QStringLiteral("/api/auth/login"), Json::object())),
                  QStringLiteral("ApiFailure: 请等待当前操作完成"));
        EXPECT_EQ(failureText(controller.acceptSiteSession(origin(), site.openSession("7"))),
                  QStringLiteral("ApiFailure: 请等待当前操作完成"));
        EXPECT_EQ(failureText(controller.configure(settingsOf(origin()))), QStringLiteral("ApiFailure: 请等待当前操作完成"));
        EXPECT_EQ(failureText(controller.logout()), QStringLiteral("ApiFailure: 请等待同步完成"));
    };

    // The synchronisation that follows a sign-in.
    site.respond("GET", "/api/room/chat", FakeSite::ok(Json::array()).headDelay(400));
    // The task is kept instead of awaited, so the sign-in goes on beside the test. The history
    // answer is held back for 400 ms, which keeps the synchronisation open while the refusals are
    // checked.
    QCoro::Task<void> signingIn =
        controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "user42"}, {"password", "pw42"}});
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller.isSyncing(); }, 2000));
    EXPECT_FALSE(controller.isBusy());
    expectRefused();
    // The sign-in has to finish first, since the logout below would otherwise be refused like the
    // one in expectRefused.
    test_support::waitFor(std::move(signingIn));
    EXPECT_EQ(controller.account()->id, QStringLiteral("42"));
    test_support::waitFor(controller.logout());

    // A sign-in under way.
    site.respond("POST", "/api/auth/login", FakeSite::failure(401, QStringLiteral("用户名或密码错误")).headDelay(300));
    // The missing password does not matter, as the scripted 401 answers whatever is sent. The
    // coroutine runs up to its first wait inside this call, which is why the next line can expect
    // the busy flag without turning the event loop.
    QCoro::Task<void> running = controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "user42"}});
    ASSERT_TRUE(controller.isBusy());
    EXPECT_FALSE(controller.canSend());
    expectRefused();
    EXPECT_EQ(failureText(std::move(running)), QStringLiteral("ApiFailure 401: 用户名或密码错误"));
    EXPECT_FALSE(controller.isBusy());
    EXPECT_TRUE(controller.canSend());
    // One request from the successful sign-in and one from the scripted failure. The two refused
    // login calls in expectRefused added none, so the check happens before anything is sent.
    EXPECT_EQ(site.requests("/api/auth/login").size(), 2);
}

// A failed sign-in of account 42 while account 7 is signed in puts 7's session, account, flags,
// remembered account and scope back, in memory and on the device.
TEST_F(RoomSessionTest, FailedSignInRestoresThePreviousSessionAndScope)
{
    struct Row
    {
        const char *name;
        const char *password;
        // Runs after account 7 is signed in and directly before the attempt for 42, so the faults
        // it sets up cannot disturb the sign-in of 7.
        std::function<void(RoomRig &)> arrange;
        QString failure;
    };
    const Row rows[] = {
        {"wrong password", "nope", [](RoomRig &) {}, QStringLiteral("ApiFailure 401: 用户名或密码错误")},
        // The new account's scope cannot be read once the attempt already switched to it.
        {"corrupt draft of the new scope that cannot be set aside", "pw42",
         [](RoomRig &t) {
             // Broken JSON alone would be survivable, because the damaged text is set aside under
             // a key containing ".damaged-". Making that write fail as well turns it into a failed
             // load, at a point where the password was already accepted.
             t.storeDraft(t.scopeOf("42") + ".recording", QStringLiteral("{broken"));
             t.preferences.failingPart = QStringLiteral(".damaged-");
         },
         QStringLiteral("ApiFailure: 损坏的本地数据另存失败")},
        {"keychain refuses the new session", "pw42", [](RoomRig &t) { t.secrets.failOnKey = t.sessionItem(); },
         QStringLiteral("PlatformError: keychain unavailable")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, because the failing preferences and keychain stay switched on
        // and would spoil the following rows.
        RoomRig t;
        // The two accounts get different data: 7 has a turn on the site and a note on the device,
        // 42 has a turn on the device. Anything left over from the scope of 42 would therefore
        // show in the checks below.
        t.site.addTurn(QStringLiteral("7"), storedTurn("of-7"));
        test_support::waitFor(t.storage.saveHistory(t.scopeOf("42"), {storedTurn("of-42")}));
        t.storeDraft(t.scopeOf("7") + ".room-workspace", QStringLiteral(R"({"note":"七号便笺"})"));
        t.initialize();
        t.signIn(7);
        t.settle();
        // Taken before the fault is arranged. Comparing with exactly this value later shows that
        // the old session was put back, not replaced by another session of account 7.
        const std::optional<QString> sevenCookie = t.client.cookie();
        ASSERT_TRUE(sevenCookie.has_value());
        row.arrange(t);

        EXPECT_EQ(failureText(t.controller.login(QStringLiteral("/api/auth/login"),
                                                 Json{{"username", "user42"}, {"password", row.password}})),
                  row.failure);
        t.settle();
        EXPECT_FALSE(t.controller.isBusy());
        EXPECT_EQ(t.client.cookie(), sevenCookie);
        // Read straight from the fake's map, so the check still works in the row where the
        // keychain refuses this very item.
        EXPECT_EQ(t.secrets.items.value(t.sessionItem()), *sevenCookie);
        EXPECT_EQ(t.controller.account()->id, QStringLiteral("7"));
        EXPECT_TRUE(t.controller.isSessionVerified());
        EXPECT_FALSE(t.controller.isExpired());
        EXPECT_EQ(t.rememberedDraft()["id"], "7");
        EXPECT_EQ(t.controller.scope(), t.scopeOf("7"));
        EXPECT_EQ(turnIds(t.controller.history()), QStringList{"of-7"});
        EXPECT_EQ(t.controller.workspace().note(), QStringLiteral("七号便笺"));
        EXPECT_TRUE(t.controller.canSend());
    }
}

// A listener that fails while a sign-in switches the scope does not stop the switch: the new
// account's room is loaded and sends.
TEST_F(RoomSessionTest, AFailingListenerDoesNotStopASignIn)
{
    initialize();
    bool thrown = false;
    // Serves as the context object of the connection. It is declared after the flag and so
    // destroyed before it, which cuts the connection before the lambda's reference to the flag
    // goes stale; the controller lives on in the fixture.
    QObject guard;
    QObject::connect(&controller, &room_engine::RoomController::changed, &guard, [&] {
        // Waits for the first notification that already shows account 42, so the exception falls
        // in the middle of the switch. The flag limits it to one, and later notifications pass
        // normally.
        if (!thrown && controller.account() && controller.account()->id == u"42") {
            thrown = true;
            throw std::out_of_range("map::at");
        }
    });
    EXPECT_EQ(failureText(controller.login(QStringLiteral("/api/auth/login"),
                                           Json{{"username", "user42"}, {"password", "pw42"}})),
              kNoFailure);
    settle();
    // Without this the test would also pass if the listener had never been reached.
    EXPECT_TRUE(thrown);
    EXPECT_EQ(controller.scope(), scopeOf("42"));
    EXPECT_EQ(controller.error(), QString());
    EXPECT_TRUE(controller.canSend());
}

// The cookie tried here has the accepted form, so it passes the form check and is refused by the
// site itself. Account 7 has to come out of that with its flags, status text, client cookie and
// keychain item unchanged.
TEST_F(RoomSessionTest, RefusedSessionOfAnotherServiceKeepsTheSignedInAccount)
{
    initialize();
    signIn(7);
    settle();
    const std::optional<QString> sevenCookie = client.cookie();
    const QString status = controller.syncStatus();

    // The site answers 401 for a session it does not know; that must not expire account 7.
    EXPECT_EQ(failureText(controller.acceptSiteSession(origin(), QStringLiteral("orvessa_session=unknown"))),
              QStringLiteral("ApiFailure 401: 请先登录"));
    settle();
    EXPECT_EQ(controller.account()->id, QStringLiteral("7"));
    EXPECT_FALSE(controller.isExpired());
    EXPECT_TRUE(controller.isSessionVerified());
    EXPECT_EQ(controller.syncStatus(), status);
    EXPECT_EQ(client.cookie(), sevenCookie);
    EXPECT_EQ(secret("session." + origin()), sevenCookie);
}

TEST_F(RoomSessionTest, AcceptedSessionsHaveTheSitesOriginAndTheCookiesForm)
{
    struct Row
    {
        QString address;
        QString cookie;
        QString failure;
    };
    const QString mismatch = QStringLiteral("ApiFailure: 授权会话与当前站点不匹配");
    const QString o = origin();
    // Addresses are compared by origin, so a path and query after it are accepted. The cookie
    // needs the exact name followed by at least one character; letters, digits and . _ ~ - pass,
    // while a space, a semicolon, an empty value or a leading blank do not. The ftp address fails
    // earlier, when it is parsed, and so has a different text.
    const Row rows[] = {
        {o, site.openSession("42", QStringLiteral("a.b_c~d-e09AZ")), kNoFailure},
        {o + QStringLiteral("/room?x=1"), site.openSession("42", QStringLiteral("plain")), kNoFailure},
        {o, QStringLiteral("orvessa_session=a b"), mismatch},
        {o, QStringLiteral("orvessa_session=a;b"), mismatch},
        {o, QStringLiteral("orvessa_session="), mismatch},
        {o, QStringLiteral(" orvessa_session=abc"), mismatch},
        {o, QStringLiteral("orvessa_admin_session=abc"), mismatch},
        {QStringLiteral("http://127.0.0.1:1"), site.openSession("42"), mismatch},
        {QStringLiteral("ftp://127.0.0.1"), site.openSession("42"), QStringLiteral("FormatError: 请输入完整的 HTTPS 地址")},
    };
    initialize();
    for (const Row &row : rows) {
        SCOPED_TRACE((row.address + u' ' + row.cookie).toStdString());
        EXPECT_EQ(failureText(controller.acceptSiteSession(row.address, row.cookie)), row.failure);
        // Two rows succeed, and each asks the site once who the session belongs to. That makes up
        // the two requests counted after the loop.
        if (row.failure == kNoFailure) {
            settle();
            EXPECT_EQ(controller.account()->id, QStringLiteral("42"));
            EXPECT_TRUE(controller.isSessionVerified());
            EXPECT_EQ(client.cookie(), row.cookie);
            EXPECT_EQ(secret("session." + origin()), row.cookie);
            EXPECT_EQ(rememberedDraft()["id"], "42");
            EXPECT_EQ(controller.scope(), scopeOf("42"));
            EXPECT_TRUE(controller.canSend());
            // The rows share one controller, and refused rows expect no account. Leaving out this
            // sign-out would make the rows after the accepted ones fail.
            test_support::waitFor(controller.logout());
        } else {
            EXPECT_EQ(controller.account(), std::nullopt);
            EXPECT_FALSE(controller.isBusy());
        }
    }
    // Refused cookies never reach the site.
    EXPECT_EQ(site.requests("/api/auth/me").size(), 2);
}

// The site confirms the session here, so the refusal can come only from the controller noticing,
// after the answer, that its settings now name a different site. Keeping the session would attach
// it to the wrong origin.
TEST_F(RoomSessionTest, SiteSwitchedWhileTheSessionWasCheckedIsRefused)
{
    FakeSite other;
    initialize();
    site.respond("GET", "/api/auth/me", FakeSite::ok(Json{{"user", siteUser(42)}}).headDelay(300));
    // The answer is held for 300 ms, which leaves time to change the settings while the check is
    // open.
    QCoro::Task<void> accepting = controller.acceptSiteSession(origin(), site.openSession("42"));
    ASSERT_TRUE(controller.isBusy());

    // A start-up load that was still running reads settings of another site meanwhile.
    test_support::waitFor(storage.saveSettings(settingsOf(other.origin())));
    // Started without waiting, so that it overlaps the check above. It reads the settings just
    // stored and moves the controller to the other site.
    QCoro::Task<void> reloading = controller.initialize();

    EXPECT_EQ(failureText(std::move(accepting)), QStringLiteral("ApiFailure: 站点已切换，请重新授权"));
    test_support::waitFor(std::move(reloading));
    settle();
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_FALSE(controller.isSessionVerified());
    EXPECT_EQ(controller.scope(), other.origin() + ":guest");
    // The session must be stored under neither origin, neither the one it was issued for nor the
    // one now in use.
    EXPECT_EQ(secret("session." + origin()), std::nullopt);
    EXPECT_EQ(secret("session." + other.origin()), std::nullopt);
}

TEST_F(RoomSessionTest, SignOutReachesTheGuestScopeEvenWhenTheSiteFails)
{
    test_support::waitFor(storage.saveHistory(scopeOf("guest"), {storedTurn("of-guest")}));
    initialize();
    signIn(42);
    settle();
    // Makes sure there is a session to remove, since the check for its absence below would
    // otherwise prove nothing.
    ASSERT_TRUE(secret("session." + origin()).has_value());
    site.respond("POST", "/api/auth/logout", FakeSite::failure(500, QStringLiteral("服务暂不可用")));

    // The site's 500 does not surface as a failure of the sign-out. The request is made once, and
    // the local session is dropped whatever the answer.
    test_support::waitFor(controller.logout());
    settle();
    EXPECT_EQ(site.requests("/api/auth/logout").size(), 1);
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_FALSE(controller.isSessionVerified());
    EXPECT_FALSE(controller.isExpired());
    EXPECT_FALSE(controller.isBusy());
    EXPECT_EQ(client.cookie(), std::nullopt);
    EXPECT_EQ(secret("session." + origin()), std::nullopt);
    // The remembered account has to go together with the session, because a start-up that finds an
    // account without a session comes up as expired instead of as a guest.
    EXPECT_EQ(draft("account." + origin()), QString());
    EXPECT_EQ(controller.scope(), scopeOf("guest"));
    EXPECT_EQ(turnIds(controller.history()), QStringList{"of-guest"});
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("仅保存在此设备"));
    EXPECT_TRUE(controller.canSend());
}

// A profile applies only if both id and username match the signed-in account. Ids are compared as
// text, so 42 and "42" are the same.
TEST_F(RoomSessionTest, ProfileChangesOnlyTheSameAccountsNicknameAndAvatar)
{
    initialize();
    signIn(42);
    settle();
    struct Row
    {
        const char *name;
        Json profile;
        QString nickname;
        QString avatar;
    };
    // The rows build on each other: the last one expects the nickname set by the row before it.
    // Nicknames are trimmed, a null nickname keeps the present one, and an empty avatar counts as
    // no change.
    const Row rows[] = {
        {"other username", Json{{"id", 42}, {"username", "someone"}, {"nickname", "别人"}}, QStringLiteral("四十二"), {}},
        {"other id", Json{{"id", "43"}, {"username", "user42"}, {"nickname", "别人"}}, QStringLiteral("四十二"), {}},
        {"nothing new", Json{{"id", "42"}, {"username", "user42"}, {"nickname", " 四十二 "}, {"avatar", ""}},
         QStringLiteral("四十二"), {}},
        {"nickname", Json{{"id", 42}, {"username", "user42"}, {"nickname", "  新名字 "}}, QStringLiteral("新名字"), {}},
        {"avatar only", Json{{"id", 42}, {"username", "user42"}, {"nickname", nullptr}, {"avatar", "/a.png"}},
         QStringLiteral("新名字"), QStringLiteral("/a.png")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy changed(&controller, &room_engine::RoomController::changed);
        // Has to be a copy, because the update changes the controller's account and a reference
        // would compare the new state with itself.
        const core::Account before = *controller.account();
        test_support::waitFor(controller.updateAccountProfile(row.profile));
        const core::Account &after = *controller.account();
        EXPECT_EQ(after.nickname, row.nickname);
        EXPECT_EQ(after.avatar, row.avatar);
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.role, before.role);
        const bool updated = !(after == before);
        // Listeners are told exactly once if the account differs afterwards and not at all
        // otherwise.
        EXPECT_EQ(changed.count(), updated ? 1 : 0);
        EXPECT_EQ(rememberedDraft()["nickname"], core::toUtf8(row.nickname));
    }
}

TEST_F(RoomSessionTest, SettingsAddressesAreCheckedBeforeAnythingIsStored)
{
    initialize();
    struct Row
    {
        const char *name;
        std::function<void(core::RoomSettings &)> change;
        QString failure;
    };
    // An address is checked only if it is in use. Demo mode lets a nonsense chat address through,
    // and a bad speech address matters only with speaking switched on.
    const Row rows[] = {
        {"site", [](core::RoomSettings &s) { s.siteUrl = QStringLiteral("ftp://example.com"); },
         QStringLiteral("FormatError: 请输入完整的 HTTPS 地址")},
        {"chat", [](core::RoomSettings &s) { s.llmUrl = QStringLiteral("http://example.com/v1"); },
         QStringLiteral("FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS")},
        {"chat in demo mode", [](core::RoomSettings &s) { s.llmUrl = QStringLiteral("nonsense"); s.demo = true; }, kNoFailure},
        {"speech", [](core::RoomSettings &s) {
             s.speak = true;
             s.ttsUrl = QStringLiteral("example.com");
             s.setOptions(Json{{"ttsProvider", "openai"}});
         },
         QStringLiteral("FormatError: 请输入完整的 HTTPS 地址")},
        {"speech off", [](core::RoomSettings &s) { s.ttsUrl = QStringLiteral("example.com"); }, kNoFailure},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from valid settings and not from the controller's current ones, so demo
        // mode accepted in one row does not reach the next.
        core::RoomSettings settings = settingsOf(origin());
        row.change(settings);
        // Clears the record of earlier rows, so that the check for a settings write sees this call
        // alone.
        preferences.writes.clear();
        EXPECT_EQ(failureText(controller.configure(settings)), row.failure);
        EXPECT_EQ(preferences.writes.contains(QStringLiteral("settings")), row.failure == kNoFailure);
        EXPECT_FALSE(controller.isBusy());
    }
}

TEST_F(RoomSessionTest, ChangingOnlyTheVoiceKeepsTheScopeAndTheInput)
{
    initialize();
    signIn(42);
    settle();
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("未发送")));
    test_support::waitFor(controller.attach(Json{{"name", "cat.png"}}));
    const qint64 inputGeneration = controller.inputGeneration();
    // Keeps the address and not the contents. A reload of the same scope would bring back equal
    // turns, so only the identity of the list can tell that no reload took place.
    const QList<core::ChatTurn> *history = &controller.history();

    core::RoomSettings settings = controller.settings();
    settings.voice = QStringLiteral("nova");
    test_support::waitFor(controller.configure(settings));
    EXPECT_EQ(controller.settings().voice, QStringLiteral("nova"));
    EXPECT_EQ(test_support::waitFor(storage.settings()).voice, QStringLiteral("nova"));
    EXPECT_EQ(controller.scope(), scopeOf("42"));
    EXPECT_TRUE(controller.isSessionVerified());
    EXPECT_EQ(controller.inputGeneration(), inputGeneration);
    EXPECT_EQ(controller.draft(), QStringLiteral("未发送"));
    EXPECT_EQ((*controller.imageDraft())["name"], "cat.png");
    EXPECT_EQ(&controller.history(), history) << "the scope was not reloaded";

    // Another model ends the unsent input's attachments and retry, but keeps the scope.
    settings.model = QStringLiteral("other-model");
    test_support::waitFor(controller.configure(settings));
    EXPECT_EQ(controller.inputGeneration(), inputGeneration + 1);
    EXPECT_EQ(controller.scope(), scopeOf("42"));
}

TEST_F(RoomSessionTest, AnotherSiteSignsOutInMemoryAndLoadsItsGuestScope)
{
    FakeSite other;
    test_support::waitFor(storage.saveHistory(other.origin() + ":guest", {storedTurn("other-guest")}));
    initialize();
    signIn(42);
    settle();
    const std::optional<QString> stored = secret("session." + origin());

    test_support::waitFor(controller.configure(settingsOf(other.origin())));
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_FALSE(controller.isSessionVerified());
    EXPECT_FALSE(controller.isExpired());
    // The cookie belongs to the first site, so the client must not carry it on to the other one.
    EXPECT_EQ(client.cookie(), std::nullopt);
    EXPECT_EQ(controller.scope(), other.origin() + ":guest");
    EXPECT_EQ(turnIds(controller.history()), QStringList{"other-guest"});
    EXPECT_TRUE(controller.canSend());
    // The previous site's session stays stored for a return to it.
    EXPECT_EQ(secret("session." + origin()), stored);
}

// Official speech names an account and an origin in its options. Both must match a session that is
// confirmed, not expired and not an administration session; the last row fails although its
// account id is right.
TEST_F(RoomSessionTest, OfficialVoiceNeedsTheConfirmedSessionOfItsOwnAccountAndSite)
{
    struct Row
    {
        const char *name;
        std::optional<int> signedIn;
        QString account;
        bool otherOrigin;
        bool expired;
        bool allowed;
    };
    const Row rows[] = {
        {"own confirmed session", 42, QStringLiteral("42"), false, false, true},
        {"guest", std::nullopt, QStringLiteral("42"), false, false, false},
        {"another account", 7, QStringLiteral("42"), false, false, false},
        {"another site", 42, QStringLiteral("42"), true, false, false},
        {"expired session", 42, QStringLiteral("42"), false, true, false},
        {"administration session", 9, QStringLiteral("9"), false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RoomRig t;
        t.site.addAccount(Json{{"id", 9}, {"username", "user9"}, {"scope", "admin"}, {"role", "admin"}}, QStringLiteral("pw9"));
        t.initialize();
        if (row.signedIn)
            t.signIn(*row.signedIn);
        if (row.expired)
            t.controller.expireSession();
        core::RoomSettings settings = t.controller.settings();
        settings.speak = true;
        settings.setOptions(Json{{"ttsProvider", "official"},
                                 {"officialTtsAccount", core::toUtf8(row.account)},
                                 {"officialTtsOrigin", core::toUtf8(row.otherOrigin ? QStringLiteral("https://example.com") : t.origin())}});
        EXPECT_EQ(failureText(t.controller.configure(settings)),
                  row.allowed ? kNoFailure : QStringLiteral("ApiFailure: 请登录后重新保存官方语音设置"));
        // A refused configuration leaves the settings in use as they were, with speaking still
        // off.
        EXPECT_EQ(t.controller.settings().speak, row.allowed);
    }
}

TEST_F(RoomSessionTest, NewSettingsAreStoredBeforeTheRoomSwitchesToThem)
{
    FakeSite other;
    initialize();

    // Not stored: nothing switches.
    preferences.failWrites = true;
    EXPECT_EQ(failureText(controller.configure(settingsOf(other.origin()))), QStringLiteral("ApiFailure: 设置保存失败"));
    EXPECT_EQ(controller.settings().siteUrl, origin());
    EXPECT_EQ(controller.scope(), scopeOf("guest"));
    EXPECT_TRUE(controller.canSend());
    // Writing must work again, as the second half needs the settings to be stored and only the
    // load after that to fail.
    preferences.failWrites = false;

    // Stored, but the new site's scope cannot be read: the new settings stay stored and in use,
    // and the room stays unloaded rather than show the previous site's data.
    storeDraft(other.origin() + ":guest.image-draft", QStringLiteral("not json"));
    // Fails only writes whose key contains this part, so the settings themselves still get stored.
    preferences.failingPart = QStringLiteral(".damaged-");
    EXPECT_EQ(failureText(controller.configure(settingsOf(other.origin()))),
              QStringLiteral("ApiFailure: 损坏的本地数据另存失败"));
    EXPECT_EQ(test_support::waitFor(storage.settings()).siteUrl, other.origin());
    EXPECT_EQ(controller.settings().siteUrl, other.origin());
    EXPECT_FALSE(controller.isBusy());
    // Not being busy and yet unable to send is the mark of a room without a loaded scope; no
    // operation is left that would end this state by itself.
    EXPECT_FALSE(controller.canSend());
}

} // namespace
