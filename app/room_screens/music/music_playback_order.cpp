/*
 * Picks the list index to play after or before the current one, and converts modes to and from
 * their stored names. next() and previous() first let prepare() drop a history that no longer fits
 * the caller's list or current index. New choices go through remember(), which moves m_cursor to
 * them; shuffle otherwise walks the existing history or draws from m_bag.
 */
#include "room_screens/music/music_playback_order.h"

#include <array>
#include <utility>

namespace room_screens {

namespace {

constexpr std::array<std::pair<MusicPlaybackMode, const char *>, 4> kModeNames{{
    {MusicPlaybackMode::Sequence, "sequence"},
    {MusicPlaybackMode::Loop, "loop"},
    {MusicPlaybackMode::Shuffle, "shuffle"},
    {MusicPlaybackMode::Single, "single"},
}};

} // namespace

QString musicPlaybackModeName(MusicPlaybackMode mode)
{
    for (const auto &[value, name] : kModeNames) {
        if (value == mode)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<MusicPlaybackMode> musicPlaybackModeNamed(const QString &name)
{
    for (const auto &[value, known] : kModeNames) {
        if (name == QLatin1String(known))
            return value;
    }
    return std::nullopt;
}

QString musicPlaybackModeText(MusicPlaybackMode mode)
{
    return QStringLiteral("MusicPlaybackMode.") + musicPlaybackModeName(mode);
}

void MusicPlaybackOrder::reset(int current, int count)
{
    m_bag.clear();
    m_history.clear();
    if (count > 0)
        m_history.append(current);
    m_cursor = int(m_history.size()) - 1;
    m_count = count;
}

void MusicPlaybackOrder::prepare(int current, int count)
{
    const bool onHistory = m_cursor >= 0 && m_cursor < m_history.size() && m_history.at(m_cursor) == current;
    if (count != m_count || !onHistory)
        reset(current, count);
}

int MusicPlaybackOrder::remember(int index)
{
    // A new choice cuts off what lay ahead of the cursor: with history 2, 5, 7 and the cursor at
    // 0, remembering 3 leaves 2, 3 and the cursor at 1.
    m_history.resize(m_cursor + 1);
    m_history.append(index);
    if (m_history.size() > kHistoryLimit)
        m_history.removeFirst();
    m_cursor = int(m_history.size()) - 1;
    return index;
}

void MusicPlaybackOrder::refillBag(int current, int count)
{
    m_bag.clear();
    for (int i = 0; i < count; ++i) {
        // The current track stays out, so a new pass does not begin by repeating it.
        if (i != current)
            m_bag.append(i);
    }
    // Fisher-Yates, from the end.
    for (qsizetype i = m_bag.size() - 1; i > 0; --i) {
        // bounded() excludes its limit, so i + 1 lets an entry stay where it is, as an even
        // shuffle needs.
        const auto j = qsizetype(m_random.bounded(quint32(i + 1)));
        m_bag.swapItemsAt(i, j);
    }
}

std::optional<int> MusicPlaybackOrder::next(int current, int count, MusicPlaybackMode mode, bool automatic)
{
    if (count <= 0)
        return std::nullopt;
    prepare(current, count);
    // Only a track that ended by itself repeats; a skip in Single moves on as in Loop.
    if (automatic && mode == MusicPlaybackMode::Single)
        return current;
    if (mode == MusicPlaybackMode::Shuffle) {
        // After going back, forward first replays the known history and leaves the bag alone.
        if (m_cursor < m_history.size() - 1)
            return m_history.at(++m_cursor);
        if (m_bag.isEmpty())
            refillBag(current, count);
        const int chosen = m_bag.isEmpty() ? current : m_bag.takeLast();
        return remember(chosen);
    }
    if (automatic && mode == MusicPlaybackMode::Sequence && current == count - 1)
        return std::nullopt;
    return remember((current + 1) % count);
}

std::optional<int> MusicPlaybackOrder::previous(int current, int count, MusicPlaybackMode mode)
{
    if (count <= 0)
        return std::nullopt;
    prepare(current, count);
    if (mode == MusicPlaybackMode::Shuffle) {
        if (m_cursor > 0)
            return m_history.at(--m_cursor);
        return current;
    }
    // Adding count keeps the remainder from going negative: from 0 in a list of 4 this gives 3.
    return remember((current + count - 1) % count);
}

} // namespace room_screens
