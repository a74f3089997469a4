#include "games/gomoku/gomoku.h"
#include "games/gomoku/gomoku_worker.h"

#include "printers.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using games::Gomoku;

constexpr auto kChallenge = Gomoku::Difficulty::Challenge;

Gomoku played(const QList<int> &moves, Gomoku::Options options = {})
{
    Gomoku game(options);
    for (int index : moves) {
        EXPECT_TRUE(game.play(index)) << index;
    }
    return game;
}

int at(int row, int column)
{
    return row * Gomoku::kSize + column;
}

// The points on which colour would now make five.
QList<int> fivePoints(Gomoku::Board board, int colour)
{
    QList<int> points;
    for (int index : Gomoku::candidates(board)) {
        if (Gomoku::attackScore(board, index, colour) >= Gomoku::kFive)
            points.append(index);
    }
    return points;
}

// 225 moves without five in a row anywhere: black where (column + 2 row) mod 4 < 2 (113
// points), white elsewhere (112), played alternately in index order.
QList<int> drawnGame()
{
    QList<int> black, white, moves;
    for (int index = 0; index < Gomoku::kPoints; ++index)
        (((index % 15 + 2 * (index / 15)) % 4) < 2 ? black : white).append(index);
    for (qsizetype i = 0; i < black.size(); ++i) {
        moves.append(black[i]);
        if (i < white.size())
            moves.append(white[i]);
    }
    return moves;
}

TEST(GomokuEngine, EmptyBoardOpensInTheCentre)
{
    for (Gomoku::Difficulty difficulty : {Gomoku::Difficulty::Casual, kChallenge}) {
        EXPECT_EQ(Gomoku({.difficulty = difficulty}).choose(), 112);
    }
    EXPECT_EQ(Gomoku::candidates(Gomoku::Board{}), QList<int>{112});
    EXPECT_EQ(games::chooseForSavedGame(Gomoku().save()), 112);
    EXPECT_EQ(games::chooseForSavedGame(QStringLiteral("{\"version\":2}")), std::nullopt);
}

TEST(GomokuEngine, RefusedMovesChangeNothing)
{
    const Gomoku opened = played({112});
    // Black's five along row 0; white answers on row 2.
    const Gomoku won = played({0, 30, 1, 31, 2, 32, 3, 33, 4});
    ASSERT_EQ(won.winner(), Gomoku::kBlack);
    const Gomoku full = played(drawnGame());
    ASSERT_TRUE(full.isFull());
    ASSERT_EQ(full.winner(), Gomoku::kEmpty);

    struct Case
    {
        const char *name;
        Gomoku game;
        int index;
    };
    const Case cases[] = {{"occupied", opened, 112}, {"below the board", opened, -1},
                          {"past the board", opened, 225}, {"after a win", won, 100},
                          {"after 225 moves", full, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gomoku game = c.game;
        EXPECT_FALSE(game.play(c.index));
        EXPECT_EQ(game, c.game);
    }
    EXPECT_EQ(won.choose(), std::nullopt);
    EXPECT_EQ(full.choose(), std::nullopt);
    EXPECT_TRUE(Gomoku::candidates(full.board()).isEmpty());
    EXPECT_EQ(full.context()["result"], "draw");
    EXPECT_EQ(full.context()["next"], nullptr);
}

TEST(GomokuEngine, SixInARowWinsWithTheLineInWalkingOrder)
{
    // Black on row 7 at columns 2, 3, 4, 6 and 7, then 5 joins them into six.
    const Gomoku game = played({at(7, 2), at(0, 0), at(7, 3), at(0, 2), at(7, 4), at(0, 4), at(7, 6), at(0, 6),
                                at(7, 7), at(0, 8), at(7, 5)});
    EXPECT_EQ(game.winner(), Gomoku::kBlack);
    EXPECT_EQ(game.winningCells(), (QList<int>{at(7, 5), at(7, 4), at(7, 3), at(7, 2), at(7, 6), at(7, 7)}));
    EXPECT_TRUE(Gomoku::winningLine(game.board(), at(0, 0)).isEmpty());
    EXPECT_TRUE(Gomoku::winningLine(game.board(), at(8, 8)).isEmpty());

    // Down the anti-diagonal: the walk goes up-right first, then down-left.
    const Gomoku diagonal = played({at(3, 9), at(0, 0), at(5, 7), at(0, 2), at(6, 6), at(0, 4), at(7, 5),
                                    at(0, 6), at(4, 8)});
    EXPECT_EQ(diagonal.winningCells(), (QList<int>{at(4, 8), at(3, 9), at(5, 7), at(6, 6), at(7, 5)}));
}

TEST(GomokuEngine, WinsFirstThenBlocksAFive)
{
    // Both sides hold four on a row: the mover (black) completes its own.
    const Gomoku both = played({at(3, 3), at(9, 3), at(3, 4), at(9, 4), at(3, 5), at(9, 5), at(3, 6), at(9, 6)});
    // White has four open on row 9; black has nothing that wins.
    const Gomoku threat = played({at(3, 3), at(9, 3), at(5, 8), at(9, 4), at(1, 12), at(9, 5), at(12, 1), at(9, 6)});
    for (Gomoku::Difficulty difficulty : {Gomoku::Difficulty::Casual, kChallenge}) {
        Gomoku mine = played(both.moves(), {.difficulty = difficulty});
        const std::optional<int> win = mine.choose();
        ASSERT_TRUE(win == at(3, 2) || win == at(3, 7));
        EXPECT_TRUE(mine.play(*win));
        EXPECT_EQ(mine.winner(), Gomoku::kBlack);

        const Gomoku theirs = played(threat.moves(), {.difficulty = difficulty});
        const std::optional<int> block = theirs.choose();
        ASSERT_TRUE(block == at(9, 2) || block == at(9, 7));
        EXPECT_TRUE(fivePoints(theirs.board(), Gomoku::kWhite).contains(*block));
    }
}

TEST(GomokuEngine, UndoTakesBackTheHumansLastMoveAndTheReply)
{
    // The human plays white: right after the computer's opening there is nothing of theirs.
    Gomoku white = played({112}, {.human = Gomoku::kWhite});
    const Gomoku opening = white;
    white.undo();
    EXPECT_EQ(white, opening);

    white = played({112, 113, 98, 97, 126}, {.human = Gomoku::kWhite});
    white.undo();
    EXPECT_EQ(white, played({112, 113, 98}, {.human = Gomoku::kWhite}));
    EXPECT_TRUE(white.isHumanTurn());

    // The human plays black and the computer has not answered yet: only that move goes.
    Gomoku black = played({112, 113, 98});
    black.undo();
    EXPECT_EQ(black, played({112, 113}));

    // After a win the game is playable again.
    Gomoku won = played({0, 30, 1, 31, 2, 32, 3, 33, 4});
    won.undo();
    EXPECT_EQ(won, played({0, 30, 1, 31, 2, 32, 3, 33}));
    EXPECT_FALSE(won.isOver());
}

TEST(GomokuEngine, SaveAndRestore)
{
    const QString valid = QStringLiteral("{\"version\":1,\"human\":2,\"difficulty\":\"challenge\",\"moves\":[112,113]}");
    const std::optional<Gomoku> game = Gomoku::restore(valid);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->human(), Gomoku::kWhite);
    EXPECT_EQ(game->difficulty(), kChallenge);
    EXPECT_EQ(game->current(), Gomoku::kBlack);
    EXPECT_EQ(game->board()[112], Gomoku::kBlack);
    EXPECT_EQ(game->board()[113], Gomoku::kWhite);
    EXPECT_EQ(game->save(), valid);
    EXPECT_EQ(Gomoku::restore(Gomoku().save()), Gomoku());

    QString longList = QStringLiteral("[");
    for (int i = 0; i < 226; ++i)
        longList += QString::number(i) + (i < 225 ? QStringLiteral(",") : QStringLiteral("]"));
    const QString refused[] = {
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\",\"moves\":[112,113,112]}"),
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\",\"moves\":[112.0]}"),
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\",\"moves\":[\"112\"]}"),
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\",\"moves\":[225]}"),
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\",\"moves\":") + longList + u'}',
        QStringLiteral("{\"version\":2,\"human\":1,\"difficulty\":\"casual\",\"moves\":[]}"),
        QStringLiteral("{\"version\":1.0,\"human\":1,\"difficulty\":\"casual\",\"moves\":[]}"),
        QStringLiteral("{\"version\":1,\"human\":3,\"difficulty\":\"casual\",\"moves\":[]}"),
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"hard\",\"moves\":[]}"),
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\"}"),
        // Black wins on row 0, then a move after the win.
        QStringLiteral("{\"version\":1,\"human\":1,\"difficulty\":\"casual\",\"moves\":[0,30,1,31,2,32,3,33,4,34]}"),
        QStringLiteral("[1,2]"),
        QStringLiteral("{\"version\":1,"),
        QString(),
    };
    for (const QString &text : refused)
        EXPECT_EQ(Gomoku::restore(text), std::nullopt) << text.toStdString();
}

TEST(GomokuEngine, EqualScoresRankByLowerIndex)
{
    // Two points the rules value alike, 306.96 each, whose sums in binary fractions differ in the
    // last digit (306.96000000000004 for 68 against 306.95999999999998 for 65).
    Gomoku::Board board = played({112, 97, 111, 113, 81, 96, 98, 126, 129, 84, 95, 109, 127, 159, 79, 63}).board();
    const QList<games::RankedCandidate> ranked = Gomoku::rank(board, Gomoku::kBlack);
    qsizetype first = -1, second = -1;
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        if (ranked[i].index == 65)
            first = i;
        if (ranked[i].index == 68)
            second = i;
        if (i > 0) {
            EXPECT_TRUE(ranked[i - 1].score > ranked[i].score
                        || (ranked[i - 1].score == ranked[i].score && ranked[i - 1].index < ranked[i].index))
                << i;
        }
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(ranked[first].score, 306.96);
    EXPECT_EQ(ranked[second].score, 306.96);
    EXPECT_LT(first, second);
    EXPECT_EQ(board, played(QList<int>{112, 97, 111, 113, 81, 96, 98, 126, 129, 84, 95, 109, 127, 159, 79, 63}).board());

    // Around a lone centre stone the four neighbours in line tie, and so on outwards.
    Gomoku::Board lone{};
    lone[112] = Gomoku::kBlack;
    const QList<games::RankedCandidate> around = Gomoku::rank(lone, Gomoku::kWhite);
    ASSERT_EQ(around.size(), 24);
    EXPECT_EQ(around[0].index, 97);
    EXPECT_EQ(around[1].index, 111);
    EXPECT_EQ(around[2].index, 113);
    EXPECT_EQ(around[3].index, 127);
}

TEST(GomokuEngine, Coordinates)
{
    const std::pair<int, const char *> cases[] = {{0, "A15"}, {112, "H8"}, {224, "O1"}, {14, "O15"},
                                                  {210, "A1"}, {-1, ""}, {225, ""}};
    for (const auto &[index, text] : cases)
        EXPECT_EQ(Gomoku::coordinate(index), QString::fromLatin1(text)) << index;
}

TEST(GomokuEngine, ContextForTheChat)
{
    EXPECT_EQ(core::jsonDump(Gomoku().context()),
              R"({"size":15,"rules":"freestyle-five-or-more","human":"black","black":[],"white":[],)"
              R"("lastMove":null,"next":"human","result":"playing","winningLine":[],"hint":null})");

    // The computer (black) wins on row 0 while the human plays white.
    const Gomoku won = played({0, 30, 1, 31, 2, 32, 3, 33, 4}, {.human = Gomoku::kWhite});
    EXPECT_EQ(core::jsonDump(won.context(112)),
              R"({"size":15,"rules":"freestyle-five-or-more","human":"white",)"
              R"("black":["A15","B15","C15","D15","E15"],"white":["A13","B13","C13","D13"],)"
              R"("lastMove":"E15","next":null,"result":"venloe-won",)"
              R"("winningLine":["E15","D15","C15","B15","A15"],"hint":"H8"})");
    EXPECT_EQ(played({112}, {.human = Gomoku::kWhite}).context()["next"], "human");
    EXPECT_EQ(played({112}).context()["next"], "venloe");
    EXPECT_EQ(played({0, 30, 1, 31, 2, 32, 3, 33, 4}).context()["result"], "human-won");
}

// Black to move; white has an open three on row 7 (columns 6 to 8), black two open threes.
// The casual player blocks; the challenge player makes an open four, which wins.
TEST(GomokuEngine, ChallengeTakesADoubleThreatWhereCasualBlocks)
{
    const QList<int> moves{112, 97, 111, 113, 110, 109, 81, 129, 145, 98, 96, 128};
    const Gomoku casual = played(moves);
    const Gomoku challenge = played(moves, {.difficulty = kChallenge});
    EXPECT_EQ(casual.choose(), 143);
    ASSERT_EQ(challenge.choose(), 126);
    Gomoku::Board board = challenge.board();
    board[126] = Gomoku::kBlack;
    EXPECT_EQ(fivePoints(board, Gomoku::kBlack).size(), 2);
}

// Black to move can make a four that also makes an open three. White's forced block of the
// four counts as a reply worth over a million, which must not bury the win: the challenge player
// plays it, and after the block wins against any defence.
TEST(GomokuEngine, ChallengeTakesAFourThreeThatWinsByForce)
{
    const QList<int> moves{112, 113, 98, 97, 81, 126, 129, 84, 127, 128, 143, 111, 125, 115, 141, 109, 157, 171};
    EXPECT_EQ(played(moves).choose(), 142);
    Gomoku game = played(moves, {.difficulty = kChallenge});
    ASSERT_EQ(game.choose(), 142);
    ASSERT_TRUE(game.play(142));
    const QList<int> blocks = fivePoints(game.board(), Gomoku::kBlack);
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_TRUE(game.play(blocks.front()));
    const std::optional<int> next = game.choose();
    ASSERT_TRUE(next);
    ASSERT_TRUE(game.play(*next));
    EXPECT_EQ(fivePoints(game.board(), Gomoku::kBlack).size(), 2);
    for (int reply = 0; reply < Gomoku::kPoints; ++reply) {
        Gomoku defended = game;
        if (!defended.play(reply))
            continue;
        const std::optional<int> finish = defended.choose();
        ASSERT_TRUE(finish) << reply;
        ASSERT_TRUE(defended.play(*finish));
        EXPECT_EQ(defended.winner(), Gomoku::kBlack) << reply;
    }
}

TEST(GomokuEngine, EvaluationLeavesTheBoardAsItWas)
{
    const Gomoku game = played({112, 113, 98, 97, 81, 126, 129, 84});
    Gomoku::Board board = game.board();
    // A taken point keeps its stone.
    EXPECT_GT(Gomoku::attackScore(board, 112, Gomoku::kWhite), 0);
    EXPECT_EQ(Gomoku::attackScore(board, -1, Gomoku::kBlack), 0);
    Gomoku::rank(board, Gomoku::kWhite);
    EXPECT_EQ(board, game.board());
    std::vector<games::GomokuEvaluation> evaluations;
    Gomoku challenge = played(game.moves(), {.difficulty = kChallenge});
    EXPECT_EQ(challenge.choose(&evaluations), challenge.choose());
    EXPECT_GT(evaluations.size(), 100u);
}

} // namespace
