#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

namespace games {

// A point the computer considered: its value for the mover (attack), for the opponent
// (defense) and the two weighed with the distance from the centre.
struct RankedCandidate
{
    int attack = 0;
    int defense = 0;
    int index = 0;
    double score = 0;

    bool operator==(const RankedCandidate &) const = default;
};

// One evaluation the computer made: the board as it stood, the point and the colour. Kept only
// when measuring a choice.
struct GomokuEvaluation
{
    std::array<quint8, 225> board;
    int index;
    int colour;
};

// Freestyle Gomoku on 15 x 15 (five or more in a row win, no forbidden moves) and its computer
// player. A plain value: the page copies it, replaces it for a new game and hands its saved text
// to a worker for the search. Points are row * 15 + column from the top left; colours 0 empty,
// 1 black (moves first), 2 white.
class Gomoku
{
public:
    using Board = std::array<quint8, 225>;
    enum class Difficulty { Casual, Challenge };

    static constexpr int kSize = 15;
    static constexpr int kPoints = 225;
    static constexpr int kCentre = 112;
    static constexpr int kEmpty = 0;
    static constexpr int kBlack = 1;
    static constexpr int kWhite = 2;
    // attackScore of a point that makes five.
    static constexpr int kFive = 1'000'000;

    struct Options
    {
        // 2 plays white; any other value black.
        int human = kBlack;
        Difficulty difficulty = Difficulty::Casual;
    };

    Gomoku() : Gomoku(Options{}) {}
    explicit Gomoku(Options options);

    int human() const { return m_human; }
    int computer() const { return 3 - m_human; }
    Difficulty difficulty() const { return m_difficulty; }
    const Board &board() const { return m_board; }
    const QList<int> &moves() const { return m_moves; }
    int current() const { return m_current; }
    int winner() const { return m_winner; }
    const QList<int> &winningCells() const { return m_winningCells; }
    bool isOver() const { return m_winner != kEmpty; }
    bool isFull() const { return m_moves.size() >= kPoints; }
    bool isHumanTurn() const { return m_current == m_human; }
    // The last move, or -1.
    int lastMove() const { return m_moves.isEmpty() ? -1 : m_moves.constLast(); }

    // Puts the colour to move on index; false (and nothing changes) for a point outside the
    // board or taken, or once the game is over or full.
    bool play(int index);
    // Takes back the human's last move and every move after it; nothing without one.
    void undo();
    // The point the computer picks for the colour to move at the game's strength, or none once
    // the game is over or full. evaluations, when given, receives every attackScore it makes.
    std::optional<int> choose(std::vector<GomokuEvaluation> *evaluations = nullptr) const;

    // {"version": 1, "human", "difficulty", "moves"}, compact.
    QString save() const;
    // The game of a saved text, or none for anything but version 1 with a valid side, strength
    // and at most 225 integer moves that all play.
    static std::optional<Gomoku> restore(const QString &text);
    // The board as the chat model reads it, with the hint's coordinate (or null).
    core::Json context(std::optional<int> hint = std::nullopt) const;

    // The five or more stones in a row through index, the new stone first, then those towards
    // the top (or left), then the others; empty when there is none or the point is empty.
    static QList<int> winningLine(const Board &board, int index);
    // The empty points within two of a stone, in the order the stones are visited; [112] on an
    // empty board.
    static QList<int> candidates(const Board &board);
    // Every candidate scored for colour, best first, equal scores by lower index. Evaluates on
    // board in place and leaves it as it was.
    static QList<RankedCandidate> rank(Board &board, int colour);
    // What a stone of colour on index is worth: kFive or more when it makes five. Evaluates on
    // board in place and leaves it as it was.
    static int attackScore(Board &board, int index, int colour);
    // "A15" for 0, "H8" for 112, "O1" for 224; "" outside the board.
    static QString coordinate(int index);

    static QString difficultyName(Difficulty difficulty);
    static std::optional<Difficulty> difficultyFromName(const QString &name);

    bool operator==(const Gomoku &) const = default;

private:
    int m_human = kBlack;
    Difficulty m_difficulty = Difficulty::Casual;
    Board m_board{};
    QList<int> m_moves;
    int m_current = kBlack;
    int m_winner = kEmpty;
    QList<int> m_winningCells;
};

} // namespace games
