/*
 * Checks which signals the session and the room controller emit for each change, and what a
 * listener can already read when it is called. The tests drive a real controller through sign-in,
 * settings, expiry and sign-out, and let it settle after each step. Recorders connected to the
 * signals collect names or state, which are compared with the expected result of that step and
 * then emptied. The tables run in order on one controller, so each row starts from the state the
 * row before it left.
 */
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/site_room_access.h"
#include "printers.h"
#include "room_controller_fixture.h"
#include "room_engine/room_animation.h"
#include "room_engine/room_workspace.h"

#include <QSet>

#include <functional>

using core::Json;
using core::Session;
using room_engine::RoomController;
using room_engine_tests::storedTurn;
using room_engine_tests::turnIds;

namespace {

using SessionAnnouncementsTest = room_engine_tests::RoomControllerFixture;

// The names of the signals emitted since the last take(), each once.
struct Announcements
{
    // Pairs a name with a pointer to a signal that takes no arguments, so one recorder type serves
    // both the session and the controller.
    template<typename Sender>
    using Parts = std::initializer_list<std::pair<const char *, void (Sender::*)()>>;

    template<typename Sender>
    Announcements(Sender &sender, Parts<Sender> parts)
    {
        // The lambda keeps its own copy of the name and a pointer to this recorder. The recorder
        // must therefore stay where it was built, and its QObject member sees to that by making it
        // impossible to copy.
        for (const auto &[name, signal] : parts)
            QObject::connect(&sender, signal, &guard, [this, name = QString::fromLatin1(name)] { seen.insert(name); });
    }
    // The session's parts.
    explicit Announcements(Session &session)
        : Announcements(session, Parts<Session>{
                                     {"settings", &Session::settingsChanged},   {"account", &Session::accountChanged},
                                     {"expiry", &Session::expiryChanged},       {"verification", &Session::verificationChanged},
                                     {"loading", &Session::loadingChanged},     {"busy", &Session::busyChanged},
                                     {"scope", &Session::scopeChanged},         {"siteSession", &Session::siteSessionChanged},
                                 })
    {
    }
    // Hands over the set and leaves it empty, so each row sees only its own signals. Being a set,
    // it doesn't show how often a signal came.
    QSet<QString> take() { return std::exchange(seen, {}); }

    // The context object of the connections, which end when it is destroyed.
    QObject guard;
    QSet<QString> seen;
};

// A change and the names of the signals it announces.
struct AnnouncedRow
{
    const char *change;
    std::function<void()> apply;
    // The exact set expected: a missing signal fails the row as much as an extra one, and an empty
    // set means silence.
    QSet<QString> announced;
};

// A listener of the account sees the switch whole: the new account's scope, and none of the
// previous scope's turns left in the room.
TEST_F(SessionAnnouncementsTest, AccountListenersSeeTheNewScopeWithoutThePreviousRows)
{
    // Both histories are stored before the start, so the turns seen by a listener show which
    // scope's history is in the room.
    test_support::waitFor(storage.saveHistory(scopeOf("guest"), {storedTurn("of-guest")}));
    test_support::waitFor(storage.saveHistory(scopeOf("42"), {storedTurn("of-42")}));
    initialize();
    ASSERT_EQ(turnIds(controller.history()), QStringList{"of-guest"});
    Session &session = controller.session();
    QStringList seen;
    QObject guard;
    // Each call adds the account id, the scope and the turn ids. The comparisons below thus also
    // show that the signal came exactly once.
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
    // The counter isn't reset between the steps: one change of scope for the sign-in and one for
    // the sign-out.
    EXPECT_EQ(scopes, 2);
}

// Each change announces the parts it changed and nothing else; a change of the room alone
// announces nothing of the session.
TEST_F(SessionAnnouncementsTest, EachChangeAnnouncesOnlyThePartsItChanged)
{
    initialize();
    signIn(42);
    settle();
    // Connected only now, so the signals of the start and the first sign-in don't fall into the
    // first row.
    Announcements announcements(controller.session());
    // The order matters. Expiry leaves the account in place, so signing in again as 42 announces
    // neither an account nor a scope. It also clears the expiry, which is why the sign-out after
    // it doesn't announce one.
    const AnnouncedRow rows[] = {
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
    for (const AnnouncedRow &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        // Lets work that is still pending finish, so that its signals count for this row and not
        // the next.
        settle();
        EXPECT_EQ(announcements.take(), row.announced);
    }
}

// The room's own parts beside the session: each change announces its part alone, and a listener
// already reads the new state.
TEST_F(SessionAnnouncementsTest, RoomPartsBesideTheSessionAnnounceThemselves)
{
    initialize();
    signIn(42);
    settle();
    // Waits until the account's memory choice has been read, so that its loading can't disturb the
    // first row.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.workspace().memoryChoiceLoading(); }, 2000));
    auto stage = std::make_unique<room_engine::IdleRoomAnimation>();
    // Kept to compare addresses only, since the animation itself is destroyed in one of the rows.
    const room_engine::RoomAnimation *const staged = stage.get();
    QStringList sources;
    QList<bool> onStage;
    Announcements announcements(controller, Announcements::Parts<RoomController>{
                                                {"memorySource", &RoomController::memorySourceChanged},
                                                {"animation", &RoomController::animationChanged},
                                            });
    QObject::connect(&controller, &RoomController::memorySourceChanged, &announcements.guard,
                     [&] { sources.append(controller.workspace().memorySource()); });
    QObject::connect(&controller, &RoomController::animationChanged, &announcements.guard,
                     [&] { onStage.append(&controller.animation() == staged); });
    const auto choose = [&](const char *mode) {
        test_support::waitFor(controller.workspace().chooseMemorySource(QString::fromLatin1(mode)));
    };
    // The account starts with the cloud source, so choosing local is a change and choosing it
    // again is not. Destroying the stage's animation is enough to announce it, with no call to the
    // controller. The sign-out row starts from cloud again, otherwise falling back to a guest's
    // local source would change nothing.
    const AnnouncedRow rows[] = {
        {"composer draft", [&] { test_support::waitFor(controller.saveComposerDraft(QStringLiteral("未发送"), true)); }, {}},
        {"memories kept on the device", [&] { choose("local"); }, {"memorySource"}},
        {"the same source again", [&] { choose("local"); }, {}},
        {"memories on the site", [&] { choose("cloud"); }, {"memorySource"}},
        {"a stage's animation", [&] { controller.setAnimation(stage.get()); }, {"animation"}},
        {"the same animation again", [&] { controller.setAnimation(stage.get()); }, {}},
        {"the stage's animation gone", [&] { stage.reset(); }, {"animation"}},
        {"sign-out: a guest's memories stay on the device", [&] { test_support::waitFor(controller.logout()); },
         {"memorySource"}},
    };
    for (const AnnouncedRow &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        settle();
        EXPECT_EQ(announcements.take(), row.announced);
    }
    // One entry for each real change, holding the new source: the listener is called after the
    // switch, and the repeated choice adds nothing.
    EXPECT_EQ(sources, (QStringList{"local", "cloud", "local"}));
    // When the animation goes away, the controller already offers a different one by the time the
    // listener asks.
    EXPECT_EQ(onStage, (QList<bool>{true, false}));
}

// The site chrome's view of the session calls its observers on each change of what they read,
// and they read the change whole; a change of the room alone leaves them be.
TEST_F(SessionAnnouncementsTest, SiteRoomAccessObserversFollowWhatTheChromeReads)
{
    // Created before the controller is initialized, so that the start-up load is observed too. A
    // failed sign-out would fail the test through the handler.
    const core::SiteRoomAccess access =
        core::siteRoomAccess(controller.session(), [](std::exception_ptr) { ADD_FAILURE() << "sign-out failed"; });
    QObject receiver;
    // What the observer read at each call since the last row.
    QStringList reads;
    QList<QMetaObject::Connection> connections = access.observe(&receiver, [&] {
        // Joins loading, sign-in, cookie and voice into one text, such as "loaded in cookie nova",
        // so a row can check that they fit together at the moment of the call.
        reads.append(QStringList{access.loading() ? "loading" : "loaded", access.signedIn() ? "in" : "out",
                                 access.siteClient->cookie() ? "cookie" : "-", access.settings().voice}
                         .join(u' '));
    });
    const auto withVoice = [&](const char *voice) {
        core::RoomSettings settings = controller.settings();
        settings.voice = QString::fromLatin1(voice);
        test_support::waitFor(controller.configure(settings));
    };
    struct Row
    {
        const char *change;
        std::function<void()> apply;
        // What the last call read; empty for no call.
        QString last;
    };
    // Only the last call of a row is compared, so a change may call the observer more than once on
    // its way. After an expiry the user counts as signed out although the cookie is still there.
    // The cookie goes with the sign-out.
    const Row rows[] = {
        {"start-up load", [&] { initialize(); }, "loaded out - alloy"},
        {"sign-in", [&] { signIn(42); }, "loaded in cookie alloy"},
        {"composer draft", [&] { test_support::waitFor(controller.saveComposerDraft(QStringLiteral("未发送"), true)); }, {}},
        {"settings", [&] { withVoice("nova"); }, "loaded in cookie nova"},
        {"expired session", [&] { controller.expireSession(); }, "loaded out cookie nova"},
        {"sign-in again", [&] { signIn(42); }, "loaded in cookie nova"},
        {"sign-out", [&] { test_support::waitFor(controller.logout()); }, "loaded out - nova"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        settle();
        // With no calls the index is -1, for which value() returns an empty string, the mark of a
        // row that expects silence.
        EXPECT_EQ(reads.value(reads.size() - 1), row.last);
        reads.clear();
    }
    core::disconnectAll(connections);
    // A sign-in and a change of voice from nova to alloy both called the observer before, so
    // silence now shows that the disconnection worked.
    signIn(42);
    withVoice("alloy");
    EXPECT_TRUE(reads.isEmpty());
}

} // namespace
