#pragma once

#include "core/async.h"
#include "games/gomoku/gomoku.h"
#include "games/gomoku/gomoku_worker.h"

#include <QObject>
#include <QString>

#include <optional>

namespace core {
class DeviceRoomStorage;
}

namespace games {

// The game on the Gomoku page: the saved game read back, the human's moves, the computer's
// replies and hints from the worker, undo and new games, each change written to the device.
// Answers of the worker are taken only while nothing has moved since they were asked for.
class GomokuSession : public QObject
{
    Q_OBJECT

public:
    // The draft that holds the one saved game of the device, whoever is signed in.
    static const QString kDraftKey;

    // Answers that arrive after the session is gone are dropped.
    GomokuSession(core::DeviceRoomStorage &storage, GomokuWorker worker, QObject *parent = nullptr);

    // Reads the saved game (after any write of it still under way), then lets the computer move
    // if it is its turn.
    void open();

    const Gomoku &game() const { return m_game; }
    bool isRestored() const { return m_restored; }
    bool isThinking() const { return m_thinking; }
    const std::optional<int> &hint() const { return m_hint; }
    // The line above the board.
    QString status() const;

    // The human plays index; ignored before the game is read, while the computer thinks or
    // when it is not the human's turn.
    void tap(int index);
    void askHint();
    void undo();
    // A new game with the given side and strength, else those of the current game.
    void newGame(std::optional<int> human = std::nullopt, std::optional<Gomoku::Difficulty> difficulty = std::nullopt);

    // Completes once every write of the saved game queued so far has ended.
    static QCoro::Task<void> settled();

signals:
    void changed();

private:
    QCoro::Task<void> restore();
    QCoro::Task<void> reply(qint64 generation, QString saved);
    QCoro::Task<void> findHint(qint64 generation, QString saved);
    void computerReply();
    void save();

    core::DeviceRoomStorage &m_storage;
    GomokuWorker m_worker;
    Gomoku m_game;
    bool m_restored = false;
    bool m_thinking = false;
    std::optional<int> m_hint;
    qint64 m_moveGeneration = 0;
    core::AliveGuard m_alive;
};

} // namespace games
