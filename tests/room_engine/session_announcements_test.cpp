#include "core/session.h"
#include "printers.h"
#include "room_controller_fixture.h"

#include <QSet>

#include <functional>

using core::Json;
using core::Session;
using room_engine_tests::storedTurn;
using room_engine_tests::turnIds;

namespace {

using SessionAnnouncementsTest = room_engine_tests::RoomControllerFixture;

// The names of the session's signals emitted since the last take(), each once.
struct Announcements
{
    explicit Announcements(Session &session)
    {
        const std::pair<const char *, void (Session::*)()> parts[] = {
            {"settings", &Session::settingsChanged},   {"account", &Session::accountChanged},
            {"expiry", &Session::expiryChanged},       {"verification", &Session::verificationChanged},
            {"loading", &Session::loadingChanged},     {"busy", &Session::busyChanged},
            {"scope", &Session::scopeChanged},         {"siteSession", &Session::siteSessionChanged},
        };
        for (const auto &[name, signal] : parts)
            QObject::connect(&session, signal, &guard, [this, name = QString::fromLatin1(name)] { seen.insert(name); });
    }
    QSet<QString> take() { return std::exchange(seen, {}); }

    QObject guard;
    QSet<QString> seen;
};

// A listener of the account sees the switch whole: the new account's scope, and none of the
// previous scope's turns left in the room.
TEST_F(SessionAnnouncementsTest, AccountListenersSeeTheNewScopeWithoutThePreviousRows)
{
    test_support::waitFor(storage.saveHistory(scopeOf("guest"), {storedTurn("of-guest")}));
    test_support::waitFor(storage.saveHistory(scopeOf("42"), {storedTurn("of-42")}));
    initialize();
    ASSERT_EQ(turnIds(controller.history()), QStringList{"of-guest"});
    Session &session = controller.session();
    QStringList seen;
    QObject guard;
    QObject::connect(&session, &Session::accountChanged, &guard, [&] {
        seen.append(session.account() ? session.account()->id : QStringLiteral("-"));
        seen.append(session.scope());
        seen.append(turnIds(controller.history()));
    });
    int scopes = 0;
    QObject::connect(&session, &Session::scopeChanged, &guard, [&] { ++scopes; });

    signIn(42);
    settle();
    EXPECT_EQ(seen, (QStringList{"42", scopeOf("42"), "of-42"}));
    EXPECT_EQ(scopes, 1);

    seen.clear();
    test_support::waitFor(controller.logout());
    settle();
    EXPECT_EQ(seen, (QStringList{"-", scopeOf("guest"), "of-guest"}));
    EXPECT_EQ(scopes, 2);
}

// Each change announces the parts it changed and nothing else; a change of the room alone
// announces nothing of the session.
TEST_F(SessionAnnouncementsTest, EachChangeAnnouncesOnlyThePartsItChanged)
{
    initialize();
    signIn(42);
    settle();
    Announcements announcements(controller.session());
    struct Row
    {
        const char *change;
        std::function<void()> apply;
        QSet<QString> announced;
    };
    const Row rows[] = {
        {"composer draft", [&] { test_support::waitFor(controller.saveComposerDraft(QStringLiteral("未发送"), true)); }, {}},
        {"voice only",
         [&] {
             core::RoomSettings settings = controller.settings();
             settings.voice = QStringLiteral("nova");
             test_support::waitFor(controller.configure(settings));
         },
         {"settings", "busy"}},
        {"expired session", [&] { controller.expireSession(); }, {"expiry", "verification"}},
        {"sign-in again", [&] { signIn(42); }, {"expiry", "verification", "busy", "siteSession"}},
        {"sign-out", [&] { test_support::waitFor(controller.logout()); },
         {"account", "verification", "busy", "scope", "siteSession"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        settle();
        EXPECT_EQ(announcements.take(), row.announced);
    }
}

} // namespace
