/*
 * Plays Gomoku by its rules and picks the computer's moves. Every stone goes through play, which
 * updates the board, the move list, the winner and the turn together; undo and restore replay
 * moves through it instead of patching that state. The search starts from candidates, scores each
 * point for both colours with attackScore and sorts them, and choose adds forced moves and a look
 * at the opponent's reply. Scoring puts trial stones on the board it is given and takes them off
 * again, so a board must not be shared while it is being evaluated.
 */
#include "games/gomoku/gomoku.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace games {

namespace {

// Row and column steps: down, right, down-right, down-left. Scans walk each one both ways, so four
// cover all eight neighbours.
constexpr int kDirections[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
// Indexed by the run length including the new stone. Entry 0 is never reached, and runs of five or
// more score kFive instead.
constexpr int kRunBase[5] = {0, 2, 30, 700, 25'000};
// Indexed by the mover's stones in a five-point window. Five is worth 0 here because the run has
// already scored kFive.
constexpr int kWindowValue[6] = {0, 0, 3, 30, 900, 0};
constexpr int kChallengeBreadth = 8;
// A window with four of the mover's stones: the least a point that makes a new four is worth.
constexpr int kFourWindow = 900;
// Outweighs the penalty for the reply that blocks a single five: 0.85 x 1.08 x 1,000,000 =
// 918,000.
constexpr qint64 kForcedWinBonus = 2'000'000;
// Scores are kept in hundredths (the defence weighs 1.08) and a challenge value in
// ten-thousandths (the reply weighs 0.85): whole numbers compare exactly, so two points the
// rules value equally always fall back to the index.
constexpr qint64 kScoreUnit = 100;
constexpr qint64 kValueUnit = 10'000;

bool onBoard(int row, int column)
{
    return row >= 0 && row < Gomoku::kSize && column >= 0 && column < Gomoku::kSize;
}

// Counts the evaluations when they are being recorded.
struct Evaluator
{
    // Not owned; null means nothing is recorded.
    std::vector<GomokuEvaluation> *log = nullptr;

    int operator()(Gomoku::Board &board, int index, int colour) const
    {
        // Copies the board before attackScore puts its trial stone down, so the log shows the
        // position as it stood.
        if (log)
            log->push_back({board, index, colour});
        return Gomoku::attackScore(board, index, colour);
    }
};

struct Scored
{
    RankedCandidate candidate;
    // The exact value the sort uses; the candidate's double score is derived from it.
    qint64 hundredths = 0;
};

// Scores every candidate for colour and for its opponent (3 - colour swaps 1 and 2), best first.
// The list is empty only when the board has no candidates, as when it is full.
std::vector<Scored> rankScored(Gomoku::Board &board, int colour, const Evaluator &evaluate)
{
    const QList<int> points = Gomoku::candidates(board);
    std::vector<Scored> ranked;
    ranked.reserve(points.size());
    for (int index : points) {
        Scored scored;
        scored.candidate.index = index;
        scored.candidate.attack = evaluate(board, index, colour);
        scored.candidate.defense = evaluate(board, index, 3 - colour);
        // 14 at the centre, one less for each row or column away from it, 0 in the corners.
        const int centre = 14 - std::abs(index / Gomoku::kSize - 7) - std::abs(index % Gomoku::kSize - 7);
        // On an empty board, point 112 has attack 48 and defence 48: 4800 + 5184 + 1400 = 11384
        // hundredths, a score of 113.84.
        scored.hundredths = kScoreUnit * scored.candidate.attack + 108 * qint64(scored.candidate.defense) + kScoreUnit * centre;
        scored.candidate.score = double(scored.hundredths) / double(kScoreUnit);
        ranked.push_back(scored);
    }
    std::sort(ranked.begin(), ranked.end(), [](const Scored &a, const Scored &b) {
        if (a.hundredths != b.hundredths)
            return a.hundredths > b.hundredths;
        // Indices are unique, so this makes the order total and the choice repeatable.
        return a.candidate.index < b.candidate.index;
    });
    return ranked;
}

// How many points along the lines through index would now give colour five.
int fivesThrough(Gomoku::Board &board, int index, int colour, const Evaluator &evaluate)
{
    const int row = index / Gomoku::kSize;
    const int column = index % Gomoku::kSize;
    int fives = 0;
    for (const auto &direction : kDirections) {
        // A five through index reaches at most four points from it. The four lines meet only at
        // index, which is skipped, so no point is counted twice.
        for (int step = -4; step <= 4; ++step) {
            const int r = row + step * direction[0];
            const int c = column + step * direction[1];
            if (step == 0 || !onBoard(r, c))
                continue;
            const int point = r * Gomoku::kSize + c;
            // attackScore looks along all lines of the point, so a five that doesn't pass through
            // index counts too.
            if (board[point] == Gomoku::kEmpty && evaluate(board, point, colour) >= Gomoku::kFive)
                ++fives;
        }
    }
    return fives;
}

// After the mover's four, the opponent must take its one open point. The four wins by force
// when that block gives the opponent no five of their own and the mover then has a point that
// threatens five twice, which no single reply can stop.
bool winsAfterForcedBlock(Gomoku::Board &board, int block, int mover, const Evaluator &evaluate)
{
    const int opponent = 3 - mover;
    // The block stays down for both checks below and comes off at the end, whatever the result.
    board[block] = quint8(opponent);
    bool wins = false;
    const QList<int> points = Gomoku::candidates(board);
    bool opponentFive = false;
    // If the opponent could make five after blocking, the mover would have to answer that and the
    // attack would lose its tempo.
    for (int point : points) {
        if (evaluate(board, point, opponent) >= Gomoku::kFive) {
            opponentFive = true;
            break;
        }
    }
    if (!opponentFive) {
        for (int point : points) {
            // Spares the up to 32 evaluations in fivesThrough for points that make neither a four
            // nor a five.
            if (evaluate(board, point, mover) < kFourWindow)
                continue;
            board[point] = quint8(mover);
            wins = fivesThrough(board, point, mover, evaluate) >= 2;
            board[point] = Gomoku::kEmpty;
            if (wins)
                break;
        }
    }
    board[block] = Gomoku::kEmpty;
    return wins;
}

} // namespace

// Restricting the side to 1 or 2 keeps 3 - m_human a valid colour for the computer.
Gomoku::Gomoku(Options options)
    : m_human(options.human == kWhite ? kWhite : kBlack), m_difficulty(options.difficulty)
{
}

bool Gomoku::play(int index)
{
    if (index < 0 || index >= kPoints || m_board[index] != kEmpty || isOver() || isFull())
        return false;
    m_board[index] = quint8(m_current);
    m_moves.append(index);
    // winningLine reads the colour from the board, so the stone must already be there.
    m_winningCells = winningLine(m_board, index);
    if (!m_winningCells.isEmpty())
        m_winner = m_current;
    // The turn passes even after a winning move; callers must ask isOver before relying on
    // current.
    m_current = 3 - m_current;
    return true;
}

void Gomoku::undo()
{
    qsizetype last = m_moves.size() - 1;
    // Finds the human's last stone by the colour on the board. After human, computer, human,
    // computer it stops at move 2, so two moves stay and the human is to move again.
    while (last >= 0 && m_board[m_moves[last]] != m_human)
        --last;
    if (last < 0)
        return;
    // Copied before the list is cleared. Replaying it rebuilds the turn, the winner and the
    // winning cells.
    const QList<int> kept = m_moves.first(last);
    m_board.fill(kEmpty);
    m_moves.clear();
    m_current = kBlack;
    m_winner = kEmpty;
    m_winningCells.clear();
    for (int index : kept)
        play(index);
}

// Takes a win first, then blocks the opponent's five. After that Casual plays the top-ranked
// point, while Challenge weighs the best few against the opponent's strongest reply.
std::optional<int> Gomoku::choose(std::vector<GomokuEvaluation> *evaluations) const
{
    if (isOver() || isFull())
        return std::nullopt;
    const Evaluator evaluate{evaluations};
    // The search puts trial stones down, so it works on a copy and the game stays unchanged.
    Board board = m_board;
    const int mover = m_current;
    const std::vector<Scored> ranked = rankScored(board, mover, evaluate);
    if (ranked.empty())
        return std::nullopt;
    // Must come before the block below: making five ends the game, so the opponent's threat no
    // longer matters.
    for (const Scored &entry : ranked) {
        if (entry.candidate.attack >= kFive)
            return entry.candidate.index;
    }
    for (const Scored &entry : ranked) {
        if (entry.candidate.defense >= kFive)
            return entry.candidate.index;
    }
    if (m_difficulty == Difficulty::Casual)
        return ranked.front().candidate.index;

    qint64 bestValue = std::numeric_limits<qint64>::min();
    int best = ranked.front().candidate.index;
    const size_t breadth = std::min<size_t>(ranked.size(), kChallengeBreadth);
    for (size_t i = 0; i < breadth; ++i) {
        const Scored &entry = ranked[i];
        board[entry.candidate.index] = quint8(mover);
        // The reply is ranked from the opponent's side, so its score already includes what the
        // point denies the mover.
        const std::vector<Scored> replies = rankScored(board, 3 - mover, evaluate);
        // No reply is left when the trial stone fills the board.
        const qint64 reply = replies.empty() ? 0 : replies.front().hundredths;
        int threats = 0;
        int lastThreat = -1;
        // Counts the points where the mover would make five next. One can be blocked, two cannot
        // both be.
        for (int point : candidates(board)) {
            if (evaluate(board, point, mover) >= kFive) {
                ++threats;
                lastThreat = point;
            }
        }
        // Both terms are in ten-thousandths. With 11384 hundredths for the move and 10000 for the
        // reply: 1,138,400 - 850,000 = 288,400, or 28.84.
        qint64 value = kScoreUnit * entry.hundredths - 85 * reply;
        // The opponent's forced block of a four scores as their best reply, which would bury a
        // four that still wins by force under any quiet move.
        if (threats >= 2 || (threats == 1 && winsAfterForcedBlock(board, lastThreat, mover, evaluate)))
            value += kForcedWinBonus * kValueUnit;
        // Removed before the next trial, or later points would be judged on a board with extra
        // stones.
        board[entry.candidate.index] = kEmpty;
        // Strictly greater, so on equal values the higher-ranked point stays.
        if (value > bestValue) {
            bestValue = value;
            best = entry.candidate.index;
        }
    }
    return best;
}

// Stores the moves but not the board, turn or winner, which restore gets by replaying them.
QString Gomoku::save() const
{
    core::Json moves = core::Json::array();
    for (int index : m_moves)
        moves.push_back(index);
    core::Json object = core::Json::object();
    object["version"] = 1;
    object["human"] = m_human;
    object["difficulty"] = core::toUtf8(difficultyName(m_difficulty));
    object["moves"] = std::move(moves);
    return core::jsonDumpText(object);
}

std::optional<Gomoku> Gomoku::restore(const QString &text)
{
    core::Json object;
    try {
        object = core::parseJson(text.toUtf8(), QString());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!object.is_object())
        return std::nullopt;
    const core::Json &version = core::jsonMember(object, "version");
    const core::Json &human = core::jsonMember(object, "human");
    const core::Json &moves = core::jsonMember(object, "moves");
    const std::optional<Difficulty> difficulty =
        difficultyFromName(core::jsonText(object, "difficulty"));
    // The type is checked before get, and the number is read as 64 bits so that a large value
    // isn't cut down to a valid one.
    if (!version.is_number_integer() || version.get<qint64>() != 1)
        return std::nullopt;
    if (!human.is_number_integer() || (human.get<qint64>() != kBlack && human.get<qint64>() != kWhite))
        return std::nullopt;
    if (!difficulty || !moves.is_array() || moves.size() > size_t(kPoints))
        return std::nullopt;
    Gomoku game({.human = int(human.get<qint64>()), .difficulty = *difficulty});
    for (const core::Json &move : moves) {
        if (!move.is_number_integer())
            return std::nullopt;
        const qint64 index = move.get<qint64>();
        // The range check precedes the narrowing to int. play then refuses taken points and moves
        // after a win, so a saved game that breaks the rules gives none.
        if (index < 0 || index >= kPoints || !game.play(int(index)))
            return std::nullopt;
    }
    return game;
}

core::Json Gomoku::context(std::optional<int> hint) const
{
    core::Json black = core::Json::array();
    core::Json white = core::Json::array();
    // Move order is kept within each colour; the board tells whose stone it is.
    for (int index : m_moves)
        (m_board[index] == kBlack ? black : white).push_back(core::toUtf8(coordinate(index)));
    core::Json line = core::Json::array();
    for (int index : m_winningCells)
        line.push_back(core::toUtf8(coordinate(index)));
    const auto coordinateOrNull = [](std::optional<int> index) -> core::Json {
        if (!index || *index < 0 || *index >= kPoints)
            return nullptr;
        return core::toUtf8(coordinate(*index));
    };

    // Stays null once the game has ended, although m_current still names a colour.
    core::Json next = nullptr;
    if (!isOver() && !isFull())
        next = isHumanTurn() ? "human" : "venloe";
    const char *result = "playing";
    if (isOver())
        result = m_winner == m_human ? "human-won" : "venloe-won";
    else if (isFull())
        result = "draw";

    core::Json object = core::Json::object();
    object["size"] = kSize;
    object["rules"] = "freestyle-five-or-more";
    object["human"] = m_human == kBlack ? "black" : "white";
    object["black"] = std::move(black);
    object["white"] = std::move(white);
    object["lastMove"] = coordinateOrNull(m_moves.isEmpty() ? std::nullopt : std::optional<int>(lastMove()));
    object["next"] = std::move(next);
    object["result"] = result;
    object["winningLine"] = std::move(line);
    object["hint"] = coordinateOrNull(hint);
    return object;
}

// Returns the first line of five or more in kDirections order, so a stone that completes two lines
// reports only one of them.
QList<int> Gomoku::winningLine(const Board &board, int index)
{
    if (index < 0 || index >= kPoints || board[index] == kEmpty)
        return {};
    const int colour = board[index];
    const int row = index / kSize;
    const int column = index % kSize;
    for (const auto &direction : kDirections) {
        QList<int> line{index};
        // Walks towards the top or left first, then the other way, which gives the order of the
        // result.
        for (int sense : {-1, 1}) {
            int r = row + sense * direction[0];
            int c = column + sense * direction[1];
            while (onBoard(r, c) && board[r * kSize + c] == colour) {
                line.append(r * kSize + c);
                r += sense * direction[0];
                c += sense * direction[1];
            }
        }
        if (line.size() >= 5)
            return line;
    }
    return {};
}

QList<int> Gomoku::candidates(const Board &board)
{
    QList<int> result;
    // The 5 x 5 squares around nearby stones overlap; this keeps each point in the list once.
    std::array<bool, kPoints> seen{};
    for (int index = 0; index < kPoints; ++index) {
        if (board[index] == kEmpty)
            continue;
        const int row = index / kSize;
        const int column = index % kSize;
        for (int dr = -2; dr <= 2; ++dr) {
            for (int dc = -2; dc <= 2; ++dc) {
                const int r = row + dr;
                const int c = column + dc;
                if (!onBoard(r, c))
                    continue;
                const int point = r * kSize + c;
                if (board[point] == kEmpty && !seen[point]) {
                    seen[point] = true;
                    result.append(point);
                }
            }
        }
    }
    // A full board also yields no points, so only a board without stones gets the centre.
    if (result.isEmpty() && std::all_of(board.begin(), board.end(), [](quint8 v) { return v == kEmpty; }))
        result.append(kCentre);
    return result;
}

QList<RankedCandidate> Gomoku::rank(Board &board, int colour)
{
    QList<RankedCandidate> result;
    for (const Scored &entry : rankScored(board, colour, Evaluator{}))
        result.append(entry.candidate);
    return result;
}

// Adds up, over the four lines, a value for the unbroken run through the stone and one for each
// window of five that could still become a five. An open three alone on its line, with the new
// stone in the middle, gets 700 x 6 for the run and 3 + 30 + 30 + 30 + 3 for the windows: 4296.
int Gomoku::attackScore(Board &board, int index, int colour)
{
    if (index < 0 || index >= kPoints)
        return 0;
    // Put back before returning; callers go on using the same board.
    const quint8 before = board[index];
    board[index] = quint8(colour);
    const int row = index / kSize;
    const int column = index % kSize;
    // -1 marks points off the board, so an edge stops a run and never counts as an open end.
    const auto colourAt = [&board](int r, int c) { return onBoard(r, c) ? int(board[r * kSize + c]) : -1; };
    int score = 0;
    for (const auto &direction : kDirections) {
        const int dr = direction[0];
        const int dc = direction[1];
        int run = 1;
        int open = 0;
        for (int sense : {-1, 1}) {
            int step = 1;
            while (colourAt(row + sense * step * dr, column + sense * step * dc) == colour) {
                ++run;
                ++step;
            }
            // step now stands on the first point past the run.
            if (colourAt(row + sense * step * dr, column + sense * step * dc) == kEmpty)
                ++open;
        }
        // Fives on two lines add up, so the score can exceed kFive and callers compare with >=. A
        // shorter run blocked at both ends gets nothing.
        if (run >= 5)
            score += kFive;
        else if (open > 0)
            score += kRunBase[run] * (open == 2 ? 6 : 1);

        // The five windows that contain the new stone start four points before it up to the stone
        // itself.
        for (int start = -4; start <= 0; ++start) {
            int stones = 0;
            bool counts = true;
            for (int offset = start; offset < start + 5 && counts; ++offset) {
                const int value = colourAt(row + offset * dr, column + offset * dc);
                // A window that leaves the board or holds an opposing stone can't become a five.
                if (value == -1 || value == 3 - colour)
                    counts = false;
                else if (value == colour)
                    ++stones;
            }
            if (counts)
                score += kWindowValue[stones];
        }
    }
    board[index] = before;
    return score;
}

QString Gomoku::coordinate(int index)
{
    if (index < 0 || index >= kPoints)
        return {};
    // Rows count from the bottom and no letter is skipped: index 8 is row 0, column 8, so "I15".
    return QChar(u'A' + index % kSize) + QString::number(kSize - index / kSize);
}

// save writes these names and difficultyFromName reads them back, so the two must stay in step.
QString Gomoku::difficultyName(Difficulty difficulty)
{
    return difficulty == Difficulty::Challenge ? QStringLiteral("challenge") : QStringLiteral("casual");
}

std::optional<Gomoku::Difficulty> Gomoku::difficultyFromName(const QString &name)
{
    if (name == QLatin1String("casual"))
        return Difficulty::Casual;
    if (name == QLatin1String("challenge"))
        return Difficulty::Challenge;
    return std::nullopt;
}

} // namespace games
