#pragma once

#include <QString>

namespace games {

class MiralenRuntime;
struct ScriptThread;

// The shipped runner project's own game flow, keyed to names in that project: the score-driven
// level cycle after every tick, two broadcast rules, the early end of one long wait, the speed
// floor and a one-time repair of one script. A project without these names is left alone.
class MiralenProjectAdjustments
{
public:
    enum class Phase { Idle, Reset, Start };

    Phase phase() const { return m_phase; }
    bool isArmed() const { return m_armed; }
    qint64 baseScore() const { return m_baseScore; }

    // The cycle back to its start (a green flag that does not keep it).
    void resetCycle(MiralenRuntime &runtime);
    // Run after every tick, once all threads ran.
    void afterTick(MiralenRuntime &runtime);
    // Run by a broadcast before its receivers start.
    void beforeBroadcast(MiralenRuntime &runtime, const QString &name);
    // Whether a wait that may be cut short ends now.
    bool cutShortHolds(const MiralenRuntime &runtime) const;
    // Sets the wait cut-short flag when the stage plays the sound whose wait may end early.
    static bool isCutShortSound(bool stage, const QString &soundName);
    // Keeps the heroine's landing script from entering the falling loop (once, at load).
    static void repairDismount(MiralenRuntime &runtime);

private:
    void setCycleScore(MiralenRuntime &runtime) const;
    void applySpeedFloor(MiralenRuntime &runtime) const;

    Phase m_phase = Phase::Idle;
    bool m_armed = false;
    qint64 m_baseScore = 0;
};

} // namespace games
