/*
 * Drives the room's search dialog and help dialog as real widgets against a scripted site, and
 * checks the requests they send and the paths they hand back. Both rigs extend the shared room
 * fixture and record callbacks in a string list, so a test can compare what was opened with an
 * exact list. Where a search needs an answer, it is scripted before the query is made, and the
 * test then spins the event loop until loading ends. The help rig runs its dialog as a detached
 * coroutine, finds it by object name, clicks a choice and waits for the coroutine to end.
 */
#include "room_screens/help/room_help.h"
#include "room_screens/search/room_search.h"
#include "room_send_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using room_send_test::Json;
using test_support::ScriptedResponse;

struct SearchRig : room_send_test::Room
{
    SearchRig() { start(directSettings()); }
    // The rig keeps the dialog and hands out a reference. A second call would build the new dialog
    // and then destroy the old one, leaving earlier references dangling, so the tests make a new
    // rig for each dialog.
    room_screens::RoomSearchDialog &open(int debounceMs = 300)
    {
        room_screens::RoomSearchOptions options;
        options.debounceMs = debounceMs;
        options.onNavigate = [this](const QString &path) { paths.append(path); };
        dialog = std::make_unique<room_screens::RoomSearchDialog>(*controller, std::move(options));
        dialog->show();
        return *dialog;
    }
    // The body is taken by value so that the success flag can be added to it. A later call for the
    // same path supplies the answer to later requests, which the retry test relies on.
    void answer(Json body, int delayMs = 0)
    {
        body["success"] = true;
        site.respond("GET", "/api/articles", ScriptedResponse::json(200, QByteArray::fromStdString(body.dump())).headDelay(delayMs));
    }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> out;
        for (const auto &request : site.requests("/api/articles"))
            out.append(request.target);
        return out;
    }
    // As a member of the derived struct this is destroyed before the base's controller, which the
    // dialog was built on.
    std::unique_ptr<room_screens::RoomSearchDialog> dialog;
    QStringList paths;
};

TEST(RoomSearch, FiltersShortcutsAndAsksOnceAfterThePause)
{
    SearchRig rig;
    // The second element is a string instead of an object. One result is expected below, so a
    // malformed row has to be skipped without losing the good one.
    rig.answer(Json{{"articles", Json::array({Json{{"id", 7}, {"title", "百科入门"}}, "not a row"})}});
    room_screens::RoomSearchDialog &dialog = rig.open();
    EXPECT_EQ(dialog.shortcutPaths().size(), 7);
    QElapsedTimer typed;
    typed.start();
    dialog.search(QStringLiteral("wiki"));
    EXPECT_EQ(dialog.shortcutPaths(), QStringList{QStringLiteral("/wiki")});
    EXPECT_TRUE(dialog.isLoading());
    // 200 ms falls inside the 300 ms pause: the dialog already reports loading, but no request may
    // have gone out.
    QTest::qWait(200);
    EXPECT_TRUE(rig.targets().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isLoading(); }, 3000));
    EXPECT_GE(typed.elapsed(), 300);
    // Comparing with a one-element list checks the exact query and also that a single request was
    // sent.
    EXPECT_EQ(rig.targets(), QList<QByteArray>{"/api/articles?q=wiki&limit=4&page=1&sort=featured"});
    ASSERT_EQ(dialog.results().size(), 1u) << dialog.error().toStdString();
    auto *row = dialog.findChild<QToolButton *>(QStringLiteral("room-search-article"));
    ASSERT_TRUE(row);
    row->click();
    EXPECT_EQ(rig.paths, QStringList{QStringLiteral("/articles/7")});

    SearchRig upper;
    room_screens::RoomSearchDialog &second = upper.open();
    second.search(QStringLiteral("WIKI"));
    EXPECT_EQ(second.shortcutPaths(), QStringList{QStringLiteral("/wiki")});
    // The path /wiki does not contain this character, so the shortcut must be matched on more than
    // its path, just as the upper-case query above shows that case is ignored.
    second.search(QStringLiteral("百"));
    EXPECT_EQ(second.shortcutPaths(), QStringList{QStringLiteral("/wiki")});
}

TEST(RoomSearch, FastTypingSendsOneRequestAndDataRowsShow)
{
    SearchRig rig;
    // Covers the other accepted shape: rows under "data", an id that is a string with a space, and
    // a title that is a number.
    rig.answer(Json{{"data", Json::array({Json{{"id", "a b"}, {"title", 12}}})}});
    room_screens::RoomSearchDialog &dialog = rig.open(60);
    // The three queries follow each other without running the event loop, so each one arrives
    // within the 60 ms pause and only the last may be sent.
    for (const char *text : {"音", "音乐", "音乐 会"})
        dialog.search(QString::fromUtf8(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isLoading(); }, 3000));
    ASSERT_EQ(rig.targets().size(), 1);
    // In the query the space becomes "+", and the "&" straight after the last character shows that
    // nothing follows the typed text. In the article path further down, a space becomes "%20"
    // instead.
    EXPECT_TRUE(rig.targets().first().startsWith("/api/articles?q=%E9%9F%B3%E4%B9%90+%E4%BC%9A&"));
    ASSERT_EQ(dialog.results().size(), 1u);
    dialog.findChild<QToolButton *>(QStringLiteral("room-search-article"))->click();
    EXPECT_EQ(rig.paths, QStringList{QStringLiteral("/articles/a%20b")});

    SearchRig cleared;
    room_screens::RoomSearchDialog &other = cleared.open(60);
    other.search(QStringLiteral("x"));
    // A blank query has to cancel the pending search for "x" and bring back all seven shortcuts.
    other.search(QStringLiteral("  "));
    EXPECT_FALSE(other.isLoading());
    EXPECT_EQ(other.shortcutPaths().size(), 7);
    auto *field = other.findChild<QLineEdit *>(QStringLiteral("room-search-field"));
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(cleared.paths.isEmpty());
    // Twice the 60 ms pause, so a search for "x" that was not cancelled would have reached the
    // site by now.
    QTest::qWait(120);
    EXPECT_TRUE(cleared.targets().isEmpty());
}

TEST(RoomSearch, LateAnswersAreDroppedAndFailuresOfferRetry)
{
    SearchRig rig;
    rig.answer(Json{{"articles", Json::array({Json{{"id", 1}, {"title", "迟到"}}})}}, 300);
    room_screens::RoomSearchDialog &dialog = rig.open(10);
    dialog.search(QStringLiteral("迟"));
    // Rejecting before the request is out would only test the pause; this waits until the site has
    // it, while its answer is held back for 300 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.targets().size() == 1; }, 3000));
    dialog.reject();
    // Outlasts the 300 ms delay, so the late answer has had time to arrive and be ignored.
    QTest::qWait(500);
    EXPECT_TRUE(dialog.results().empty());

    SearchRig failing;
    failing.site.respond("GET", "/api/articles", test_support::FakeSite::failure(500, QStringLiteral("站点维护中")));
    room_screens::RoomSearchDialog &second = failing.open(10);
    second.search(QStringLiteral("wiki"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.isLoading(); }, 3000));
    EXPECT_EQ(second.error(), QStringLiteral("站点维护中"));
    auto *retry = second.findChild<QPushButton *>(QStringLiteral("room-search-retry"));
    ASSERT_TRUE(retry);
    // The good answer must be in place before the click, because the retry asks the same path
    // again.
    failing.answer(Json{{"articles", Json::array({Json{{"id", 2}, {"title", "好了"}}})}});
    retry->click();
    // Loading is also over before the retry starts, so the wait needs the result count as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.isLoading() && second.results().size() == 1; }, 3000));
    EXPECT_TRUE(second.error().isEmpty());
}

struct HelpRig : room_send_test::Room
{
    void open(bool demo = false)
    {
        core::RoomSettings settings = directSettings();
        settings.demo = demo;
        start(settings);
        room_screens::RoomHelpOptions options;
        options.onDiary = [this] { calls.append(QStringLiteral("diary")); };
        options.onWebsite = [this](const QString &path) { calls.append(path); };
        // Stands in for the real settings screen and records only whether the guided form was
        // asked for.
        options.openers.showRoomSettings = [this](QWidget *, room_engine::RoomController &, bool guided) -> QCoro::Task<void> {
            calls.append(guided ? QStringLiteral("guided settings") : QStringLiteral("settings"));
            co_return;
        };
        host.show();
        done = false;
        // The rig and options are parameters, not captures: a coroutine keeps its parameters in
        // its own frame, while captures would live in this lambda, which is gone once open()
        // returns.
        auto run = [](HelpRig *rig, room_screens::RoomHelpOptions options) -> QCoro::Task<void> {
            co_await room_screens::showRoomHelp(&rig->host, *rig->controller, std::move(options));
            rig->done = true;
        };
        // The task runs at once up to its first suspension, so the dialog can be looked up on the
        // next line. The empty handler discards exceptions; one would leave done false and show up
        // as a timeout in finish().
        core::runDetached(run(this, std::move(options)), [](std::exception_ptr) {});
        dialog = host.findChild<QDialog *>(QStringLiteral("room-help"));
    }
    void finish() { ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000)); }
    QWidget host;
    QDialog *dialog = nullptr;
    QStringList calls;
    bool done = false;
};

TEST(RoomHelp, ChoicesLeaveOrOpenTheGuidedSettings)
{
    HelpRig growth;
    growth.open();
    ASSERT_TRUE(growth.dialog);
    EXPECT_FALSE(growth.dialog->findChild<QWidget *>(QStringLiteral("room-help-demo-note")));
    growth.dialog->findChild<QToolButton *>(QStringLiteral("room-help-/growth"))->click();
    growth.finish();
    EXPECT_EQ(growth.calls, QStringList{QStringLiteral("/growth")});

    HelpRig setup;
    setup.open(true);
    EXPECT_TRUE(setup.dialog->findChild<QWidget *>(QStringLiteral("room-help-demo-note")));
    // This button is found by its label. If no label matched, nothing would be clicked and
    // finish() would time out.
    for (QPushButton *button : setup.dialog->findChildren<QPushButton *>())
        if (button->text() == u"查看分步配置")
            button->click();
    setup.finish();
    EXPECT_EQ(setup.calls, QStringList{QStringLiteral("guided settings")});

    HelpRig back;
    back.open();
    // Going back ends the coroutine too, but without any callback having run.
    back.dialog->findChild<QPushButton *>(QStringLiteral("room-help-back"))->click();
    back.finish();
    EXPECT_TRUE(back.calls.isEmpty());
}

} // namespace
