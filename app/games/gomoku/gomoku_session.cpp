/*
 * Plays the human's taps against moves computed by a worker and saves the game after each change.
 * The worker gets the game as text, and its answer is used only if the session still lives and
 * m_moveGeneration hasn't moved on. open() reads the saved game; until that ends or a new game
 * starts, taps, hints and undo do nothing.
 */
#include "games/gomoku/gomoku_session.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "games/gomoku/games_logging.h"

namespace games {

namespace {

// One queue for every page, so a page opened again reads what the last one wrote.
core::WriteChain &savedGameWrites()
{
    // Static, so queued writes outlive the session that asked for them.
    static core::WriteChain chain;
    return chain;
}

// Takes its arguments by value, so they live in the coroutine frame and don't depend on the lambda
// that started it.
QCoro::Task<void> writeSavedGame(core::DeviceRoomStorage *storage, QString text)
{
    try {
        co_await storage->saveDraft(GomokuSession::kDraftKey, std::move(text));
    } catch (const std::exception &) {
        // The game goes on; the next change writes it again.
        core::logFailure(lcGames(), QtInfoMsg, "saving the game failed", std::current_exception());
    }
}

} // namespace

const QString GomokuSession::kDraftKey = QStringLiteral("gomoku:v1");

GomokuSession::GomokuSession(core::DeviceRoomStorage &storage, GomokuWorker worker, QObject *parent)
    : QObject(parent), m_storage(storage), m_worker(worker ? std::move(worker) : concurrentGomokuWorker())
{
}

void GomokuSession::open()
{
    core::runDetached(restore(), warnGomokuFailure);
}

QCoro::Task<void> GomokuSession::restore()
{
    const core::AliveToken alive = m_alive.token();
    core::DeviceRoomStorage *storage = &m_storage;
    // Writes still queued, perhaps from a page just closed, must finish first, or an older
    // position would be read.
    co_await settled();
    if (!alive)
        co_return;
    QString text;
    try {
        text = co_await storage->draft(kDraftKey);
    } catch (const std::exception &) {
        core::logFailure(lcGames(), QtInfoMsg, "reading the saved game failed", std::current_exception());
    }
    // A new game started meanwhile is what the player chose.
    if (!alive || m_restored)
        co_return;
    m_game = Gomoku::restore(text).value_or(Gomoku());
    m_restored = true;
    emit changed();
    // The game may have been saved on the computer's turn, or be a new one in which the computer
    // begins.
    computerReply();
}

QString GomokuSession::status() const
{
    if (!m_restored)
        return QStringLiteral("正在恢复棋局…");
    // Tested before the full board, so a winning stone on the last free point counts as a win and
    // not a draw.
    if (m_game.isOver())
        return m_game.winner() == m_game.human() ? QStringLiteral("你赢了！") : QStringLiteral("绮沙罗赢了，再来一局吧。");
    if (m_game.isFull())
        return QStringLiteral("平局");
    if (m_thinking)
        return QStringLiteral("绮沙罗正在落子…");
    return QStringLiteral("轮到你了 · 连成五子获胜");
}

void GomokuSession::tap(int index)
{
    if (!m_restored || m_thinking || !m_game.isHumanTurn())
        return;
    if (!m_game.play(index))
        return;
    m_hint.reset();
    save();
    emit changed();
    computerReply();
}

void GomokuSession::computerReply()
{
    // Makes the call harmless when no move is due, so callers needn't check whose turn it is.
    if (m_game.isHumanTurn() || m_game.isOver() || m_game.isFull())
        return;
    const qint64 generation = ++m_moveGeneration;
    m_thinking = true;
    emit changed();
    core::runDetached(reply(generation, m_game.save()), warnGomokuFailure);
}

QCoro::Task<void> GomokuSession::reply(qint64 generation, QString saved)
{
    const core::AliveToken alive = m_alive.token();
    std::optional<int> answer;
    try {
        answer = co_await m_worker(std::move(saved));
    } catch (const std::exception &) {
        core::logFailure(lcGames(), QtWarningMsg, "the computer's move failed", std::current_exception());
    }
    // If undo raises the number from 4 to 5, the answer to 4 is dropped here, and m_thinking is
    // left to whoever raised it.
    if (!alive || m_moveGeneration != generation)
        co_return;
    if (answer)
        m_game.play(*answer);
    m_thinking = false;
    save();
    emit changed();
}

void GomokuSession::askHint()
{
    if (!m_restored || m_thinking || m_game.isOver() || m_game.isFull())
        return;
    core::runDetached(findHint(m_moveGeneration, m_game.save()), warnGomokuFailure);
}

QCoro::Task<void> GomokuSession::findHint(qint64 generation, QString saved)
{
    const core::AliveToken alive = m_alive.token();
    std::optional<int> answer;
    try {
        answer = co_await m_worker(saved);
    } catch (const std::exception &) {
        core::logFailure(lcGames(), QtWarningMsg, "the hint failed", std::current_exception());
    }
    // The text is compared too, because a tap that ends the game changes the position without
    // raising the generation.
    if (!alive || m_moveGeneration != generation || m_game.save() != saved)
        co_return;
    m_hint = answer;
    emit changed();
}

void GomokuSession::undo()
{
    if (!m_restored)
        return;
    // Invalidates a move or hint still being computed for the position taken back.
    ++m_moveGeneration;
    m_game.undo();
    m_thinking = false;
    m_hint.reset();
    save();
    emit changed();
    // Taken back while the computer, playing black, was still choosing its opening move: no move
    // of the human's went, and without this the computer would never move again.
    computerReply();
}

void GomokuSession::newGame(std::optional<int> human, std::optional<Gomoku::Difficulty> difficulty)
{
    ++m_moveGeneration;
    // Makes a restore() still waiting for its draft leave this game alone.
    m_restored = true;
    m_game = Gomoku({.human = human.value_or(m_game.human()), .difficulty = difficulty.value_or(m_game.difficulty())});
    m_hint.reset();
    m_thinking = false;
    save();
    emit changed();
    computerReply();
}

void GomokuSession::save()
{
    // The text is taken now, not when the write's turn comes, and the lambda holds the storage
    // rather than this, since the session may be gone by then.
    core::runDetached(savedGameWrites().run(kDraftKey, [storage = &m_storage, text = m_game.save()] {
                          return writeSavedGame(storage, text);
                      }),
                      warnGomokuFailure);
}

QCoro::Task<void> GomokuSession::settled()
{
    return savedGameWrites().settled(kDraftKey);
}

} // namespace games

#include "moc_gomoku_session.cpp"
