#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <optional>

namespace room_screens {

// The order in which the room music moves through its list. The names are what the player's
// preference stores.
enum class MusicPlaybackMode { Sequence, Loop, Shuffle, Single };

QString musicPlaybackModeName(MusicPlaybackMode mode);
// The mode of a stored name; none for any other text.
std::optional<MusicPlaybackMode> musicPlaybackModeNamed(const QString &name);
// "MusicPlaybackMode." followed by the name.
QString musicPlaybackModeText(MusicPlaybackMode mode);

// Which index plays after or before the current one. Keeps the history of what was played, so
// that going back in shuffle walks back through what was heard, and a shuffle bag, so that
// shuffle plays every other track once before any repeats. Works on indices only.
class MusicPlaybackOrder
{
public:
    static constexpr int kHistoryLimit = 100;

    explicit MusicPlaybackOrder(QRandomGenerator random = QRandomGenerator::securelySeeded())
        : m_random(random) {}

    // A new history holding only current (empty for an empty list) and a new shuffle pass.
    void reset(int current, int count);
    // automatic: the current track ended by itself. None: playback stops.
    std::optional<int> next(int current, int count, MusicPlaybackMode mode, bool automatic);
    std::optional<int> previous(int current, int count, MusicPlaybackMode mode);

    const QList<int> &history() const { return m_history; }
    int cursor() const { return m_cursor; }

private:
    // A list of another length, or a current track chosen outside the order, starts afresh.
    void prepare(int current, int count);
    int remember(int index);
    void refillBag(int current, int count);

    QRandomGenerator m_random;
    QList<int> m_bag;
    QList<int> m_history;
    int m_cursor = -1;
    int m_count = 0;
};

} // namespace room_screens
