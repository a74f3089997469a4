/*
 * Tests the Gomoku page from the outside: saved games, turns, undo, hints, rings, repainting,
 * persistence and the keyboard. Most tests open the page, tap cells and answer the held worker's
 * asks by number, where a human move that leaves the game going and a hint request each add one
 * ask. Answers are often given late or out of order on purpose, to show that the session drops one
 * that no longer fits the board. Games are written as move lists with black first, so the side to
 * move follows from the length of the list.
 */
#include "gomoku_page_fixture.h"

#include <QAccessible>
#include <QImage>

namespace gomoku_test {

namespace {

const QString kTurn = QStringLiteral("轮到你了 · 连成五子获胜");
const QString kThinking = QStringLiteral("绮沙罗正在落子…");

// Builds the text of a saved game; human is 1 for black and 2 for white. The tests also compare it
// whole with what the page saves, so its fields and values must match those of Gomoku::save().
QString savedGame(int human, const QList<int> &moves, const char *difficulty = "casual")
{
    Json list = Json::array();
    for (int move : moves)
        list.push_back(move);
    return core::jsonDumpText(Json{{"version", 1}, {"human", human}, {"difficulty", difficulty}, {"moves", list}});
}

// Black's five along the top row against white's four on row 2.
const QList<int> kBlackWins{0, 30, 1, 31, 2, 32, 3, 33, 4};

} // namespace

TEST_F(GomokuPageTest, StatusFollowsTheSavedGame)
{
    // A full board without five in a row. The colour follows (column + 2 * row) % 4, which gives
    // runs of at most two along rows and diagonals and single stones down columns.
    QList<int> drawn;
    {
        QList<int> black, white;
        for (int index = 0; index < Gomoku::kPoints; ++index)
            (((index % 15 + 2 * (index / 15)) % 4) < 2 ? black : white).append(index);
        // Interleaves the colours into playing order. The pattern gives 113 black and 112 white
        // points, so black has both the first and the last move and white runs out one step early.
        for (qsizetype i = 0; i < black.size(); ++i) {
            drawn.append(black[i]);
            if (i < white.size())
                drawn.append(white[i]);
        }
    }
    struct Case
    {
        const char *name;
        QString saved;
        QString status;
        int stones;
    };
    const Case cases[] = {
        {"nothing saved", QString(), kTurn, 0},
        {"another version", QStringLiteral("{\"version\":2,\"human\":1,\"difficulty\":\"casual\",\"moves\":[112]}"), kTurn, 0},
        {"the human won", savedGame(1, kBlackWins), QStringLiteral("你赢了！"), 9},
        {"the computer won", savedGame(2, kBlackWins), QStringLiteral("绮沙罗赢了，再来一局吧。"), 9},
        {"a full board", savedGame(1, drawn), QStringLiteral("平局"), 225},
        {"mid-game", savedGame(2, {112, 113, 98}, "challenge"), kTurn, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeGame(c.saved);
        open();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(game().moves().size(), c.stones);
        // In these cases it is either the human's turn or the game is over, so opening must not
        // ask the worker. The worker is shared by the loop, so the count must stay 0 across the
        // cases.
        EXPECT_EQ(held.count(), 0);
        // Nothing more to play: taps and hints do nothing.
        if (c.stones == 9 || c.stones == 225) {
            tap(100);
            click(QStringLiteral("gomoku-hint"));
            EXPECT_EQ(game().moves().size(), c.stones);
            EXPECT_EQ(held.count(), 0);
        }
        close();
    }
    // The strength and side of the saved game show in the choosers.
    storeGame(savedGame(2, {112, 113, 98}, "challenge"));
    // Three moves are stored, so white, the human, is to move and the choosers can be checked
    // without an answer from the worker.
    open();
    EXPECT_TRUE(find(QStringLiteral("gomoku-white"))->isChecked());
    EXPECT_TRUE(find(QStringLiteral("gomoku-challenge"))->isChecked());
    EXPECT_FALSE(find(QStringLiteral("gomoku-black"))->isChecked());
}

TEST_F(GomokuPageTest, PlayingWhiteTheComputerOpensAtTheCentre)
{
    open();
    click(QStringLiteral("gomoku-white"));
    EXPECT_EQ(status(), kThinking);
    ASSERT_EQ(held.count(), 1);
    EXPECT_EQ(held.at(0).saved, savedGame(2, {}));
    // The computer is still to open, so neither the centre nor a corner may take a stone from the
    // human.
    tap(112);
    tap(0);
    EXPECT_TRUE(game().moves().isEmpty());

    held.answerByEngine(0);
    EXPECT_EQ(game().moves(), QList<int>{112});
    EXPECT_EQ(status(), kTurn);
    games::GomokuCell *centre = page->board()->cell(112);
    EXPECT_EQ(centre->accessibleName(), QStringLiteral("H8 黑棋"));
    // A taken point is exposed as text and a free one as a button, so assistive tools offer only
    // points that can be played.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(centre)->role(), QAccessible::StaticText);
    EXPECT_EQ(page->board()->cell(0)->accessibleName(), QStringLiteral("A15 空位"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->board()->cell(0))->role(), QAccessible::Button);
    EXPECT_EQ(page->board()->cell(224)->objectName(), QStringLiteral("gomoku-224"));

    // The stored game follows every change.
    test_support::waitFor(games::GomokuSession::settled());
    EXPECT_EQ(storedGame(), savedGame(2, {112}));
}

TEST_F(GomokuPageTest, TapsWhileThinkingAndOnStonesDoNothing)
{
    // Three kinds of tap must be ignored: a free point while the computer thinks, the computer's
    // stone and the human's own stone. The count of asks staying at 1 shows that the later two did
    // not start a turn either.
    open();
    tap(112);
    EXPECT_EQ(status(), kThinking);
    ASSERT_EQ(held.count(), 1);
    tap(113);
    EXPECT_EQ(game().moves(), QList<int>{112});
    held.answer(0, 113);
    EXPECT_EQ(game().moves(), (QList<int>{112, 113}));
    tap(113);
    tap(112);
    EXPECT_EQ(game().moves(), (QList<int>{112, 113}));
    EXPECT_EQ(held.count(), 1);
    // A worker that finds nothing leaves the board as it was.
    tap(98);
    held.answer(1, std::nullopt);
    EXPECT_EQ(game().moves(), (QList<int>{112, 113, 98}));
    EXPECT_FALSE(session().isThinking());
}

TEST_F(GomokuPageTest, UndoDropsThePendingMoveOrTakesBackBoth)
{
    open();
    tap(112);
    ASSERT_EQ(held.count(), 1);
    // The computer has not answered, so undo takes back the human's single stone. Ask 0 stays open
    // and its late answer must not put a stone on the emptied board.
    click(QStringLiteral("gomoku-undo"));
    EXPECT_TRUE(game().moves().isEmpty());
    EXPECT_EQ(status(), kTurn);
    held.answer(0, 113);
    EXPECT_TRUE(game().moves().isEmpty());

    tap(112);
    held.answer(1, 113);
    tap(98);
    held.answer(2, 97);
    ASSERT_EQ(game().moves(), (QList<int>{112, 113, 98, 97}));
    // With the human to move, undo removes the computer's 97 and the human's 98 together. It is
    // then the human's turn again, so no fourth ask may appear.
    click(QStringLiteral("gomoku-undo"));
    EXPECT_EQ(game().moves(), (QList<int>{112, 113}));
    EXPECT_EQ(status(), kTurn);
    EXPECT_EQ(held.count(), 3);
}

// Taking back while the computer, playing black, still chooses its opening move: there is no
// move of the human's to take back, and the computer must still get to move.
TEST_F(GomokuPageTest, UndoDuringTheOpeningMoveStillLetsTheComputerOpen)
{
    open();
    click(QStringLiteral("gomoku-white"));
    ASSERT_EQ(held.count(), 1);
    // Undo makes the first ask stale and starts a second for the same empty board. Answer 0 names
    // a free point, so it would show on the board if the stale ask were still accepted.
    click(QStringLiteral("gomoku-undo"));
    ASSERT_EQ(held.count(), 2);
    EXPECT_EQ(status(), kThinking);
    held.answer(0, 0);
    EXPECT_TRUE(game().moves().isEmpty());
    held.answerByEngine(1);
    EXPECT_EQ(game().moves(), QList<int>{112});
    EXPECT_EQ(status(), kTurn);
    tap(113);
    EXPECT_EQ(game().moves(), (QList<int>{112, 113}));
}

TEST_F(GomokuPageTest, HintsShowOnlyForTheBoardTheyWereAskedFor)
{
    open();
    tap(112);
    held.answer(0, 113);

    // Overtaken by a move before it arrives: not shown.
    click(QStringLiteral("gomoku-hint"));
    ASSERT_EQ(held.count(), 2);
    EXPECT_EQ(held.at(1).saved, game().save());
    // This move starts ask 2 while hint ask 1 is still open. The hint's answer, 97, is a free
    // point, so only the changed board is a reason to hide it.
    tap(98);
    held.answer(1, 97);
    EXPECT_EQ(session().hint(), std::nullopt);
    held.answer(2, 97);

    // Shown, then gone after the next move, an undo or a new game.
    const auto showHint = [&](int index) {
        // The hint is the newest ask, so its number is count() - 1 however many moves came before.
        click(QStringLiteral("gomoku-hint"));
        held.answer(held.count() - 1, index);
        ASSERT_EQ(session().hint(), index);
        EXPECT_TRUE(page->board()->cell(index)->state().hint);
    };
    showHint(84);
    tap(84);
    EXPECT_EQ(session().hint(), std::nullopt);
    EXPECT_FALSE(page->board()->cell(84)->state().hint);
    // Completes the turn; while the computer thinks, the hint button would be disabled.
    held.answer(held.count() - 1, 70);
    showHint(56);
    click(QStringLiteral("gomoku-undo"));
    EXPECT_EQ(session().hint(), std::nullopt);
    showHint(56);
    click(QStringLiteral("gomoku-new"));
    EXPECT_EQ(session().hint(), std::nullopt);
    EXPECT_TRUE(game().moves().isEmpty());

    // No hints while the computer thinks.
    tap(112);
    // The ask for the move at 112 is already counted here, so an equal count later means the hint
    // click added nothing.
    const qsizetype asks = held.count();
    click(QStringLiteral("gomoku-hint"));
    EXPECT_FALSE(find(QStringLiteral("gomoku-hint"))->isEnabled());
    EXPECT_EQ(held.count(), asks);
}

TEST_F(GomokuPageTest, RingsMarkTheWinningLineTheLastMoveAndTheHint)
{
    // Black (the human) has four on the top row; the fifth wins.
    storeGame(savedGame(1, {0, 30, 1, 31, 2, 32, 3, 33}));
    open();
    // Gives black a stone away from the row, so the computer's reply at 20 becomes the last move
    // before the winning one. The undo further down relies on that.
    tap(44);
    held.answer(0, 20);
    click(QStringLiteral("gomoku-hint"));
    held.answer(1, 100);
    ASSERT_EQ(session().hint(), 100);
    tap(4);
    ASSERT_EQ(status(), QStringLiteral("你赢了！"));

    // Reads one pixel where the ring is drawn, at 0.27 of the side for a stone and 0.2 for an
    // empty cell. For a stone in a 40 pixel cell the radius is 10.8 and the offset 7.6, so pixel
    // 27 is read on both axes.
    const auto ringColour = [&](int index) {
        games::GomokuCell *cell = page->board()->cell(index);
        const QImage image = cell->grab().toImage();
        const qreal side = qMin(cell->width(), cell->height());
        const qreal radius = (cell->isEmpty() ? 0.2 : 0.27) * side;
        // Off the grid lines, at 45 degrees.
        const qreal offset = radius * 0.7071;
        return image.pixelColor(int(cell->width() / 2.0 + offset), int(cell->height() / 2.0 + offset));
    };
    // Compares each channel with a tolerance of 60, since smoothed edges blend the ring with what
    // lies beneath it.
    const auto near = [](const QColor &shown, QRgb expected) {
        const QColor want = QColor::fromRgba(expected);
        return qAbs(shown.red() - want.red()) < 60 && qAbs(shown.green() - want.green()) < 60
               && qAbs(shown.blue() - want.blue()) < 60;
    };
    for (int index : {4, 3, 2, 1, 0}) {
        EXPECT_TRUE(page->board()->cell(index)->state().winning) << index;
        EXPECT_TRUE(near(ringColour(index), games::GomokuCell::kWinningRing)) << index;
    }
    // The winning stone is also the last move: green wins. A stone without a ring is plain.
    EXPECT_TRUE(page->board()->cell(4)->state().last);
    EXPECT_TRUE(near(ringColour(30), 0xFFFFFFFF));
    EXPECT_FALSE(near(ringColour(60), games::GomokuCell::kMarkRing));
    EXPECT_FALSE(near(ringColour(60), games::GomokuCell::kWinningRing));

    // The hint was cleared by the winning move; undo brings back a last move with a rose ring.
    click(QStringLiteral("gomoku-undo"));
    EXPECT_TRUE(near(ringColour(20), games::GomokuCell::kMarkRing));
    click(QStringLiteral("gomoku-hint"));
    held.answer(held.count() - 1, 100);
    EXPECT_TRUE(near(ringColour(100), games::GomokuCell::kMarkRing));
}

TEST_F(GomokuPageTest, OnlyChangedCellsRepaint)
{
    open();
    tap(112);
    // Both counts are taken after the first stone has been placed, so the differences below come
    // from the computer's answer alone.
    const int before = page->board()->cell(0)->repaints();
    const int centre = page->board()->cell(112)->repaints();
    held.answer(0, 113);
    EXPECT_EQ(page->board()->cell(0)->repaints(), before);
    // The centre lost its last-move ring; the new stone gained one.
    EXPECT_EQ(page->board()->cell(112)->repaints(), centre + 1);
    EXPECT_TRUE(page->board()->cell(113)->state().last);
}

TEST_F(GomokuPageTest, TheGameSurvivesClosingAndAnAccountSwitch)
{
    open();
    click(QStringLiteral("gomoku-challenge"));
    tap(112);
    held.answer(0, 113);
    tap(98);
    close();

    // Closed while the computer was thinking: its answer is dropped, the human's move kept.
    held.answer(1, 97);
    open();
    EXPECT_EQ(game().moves(), (QList<int>{112, 113, 98}));
    EXPECT_EQ(game().difficulty(), Gomoku::Difficulty::Challenge);
    // The restored game has three moves and the human plays black, so the page asks again for
    // white's move. That is the third ask, after the one answered and the one dropped.
    ASSERT_EQ(held.count(), 3);
    held.answer(2, 97);
    EXPECT_EQ(game().moves(), (QList<int>{112, 113, 98, 97}));

    // The game must stay the same both on the open page and after reopening, so the draft may not
    // depend on who is signed in.
    app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, QStringLiteral("correct-horse"));
    test_support::waitFor(
        app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "correct-horse"}}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    ASSERT_TRUE(app.room().account());
    EXPECT_EQ(game().moves(), (QList<int>{112, 113, 98, 97}));
    close();
    open();
    EXPECT_EQ(game().moves(), (QList<int>{112, 113, 98, 97}));
}

TEST_F(GomokuPageTest, GameCentreButtonOpensTheCentre)
{
    open();
    click(QStringLiteral("gomoku-centre"));
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/game")});
}

} // namespace gomoku_test

namespace gomoku_test {

TEST_F(GomokuPageTest, TheKeyboardPlaysFromTheBoard)
{
    open();
    games::GomokuBoard *board = page->board();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    board->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->hasFocus(); }, 2000));
    EXPECT_TRUE(board->cell(112)->state().cursor);
    // Up and down move by 15 and left by 1: 112, 97, 82, 81, 96.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Left, Qt::Key_Down})
        QTest::keyClick(board, key);
    EXPECT_EQ(board->cursor(), 96);
    EXPECT_TRUE(board->cell(96)->state().cursor);
    EXPECT_FALSE(board->cell(112)->state().cursor);
    QTest::keyClick(board, Qt::Key_Space);
    EXPECT_EQ(game().moves(), QList<int>{96});
    // The edge holds the cursor.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(board, Qt::Key_Left);
    EXPECT_EQ(board->cursor(), 90);
    // A click moves the place without marking it.
    tap(200);
    EXPECT_EQ(board->cursor(), 200);
    EXPECT_FALSE(board->cell(200)->state().cursor);
}

} // namespace gomoku_test
