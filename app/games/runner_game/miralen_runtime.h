#pragma once

#include "games/runner_game/miralen_adjustments.h"
#include "games/runner_game/miralen_failures.h"
#include "games/runner_game/miralen_physics.h"
#include "games/runner_game/miralen_random.h"
#include "games/runner_game/miralen_thread.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace games {

// The interpreter of the block-script runner game: the project's targets as sprites, their script
// threads, a fixed clock of 1/30 s ticks and the failure that stopped the game. Time is only what
// advance() is given.
class MiralenRuntime : public QObject
{
    Q_OBJECT

public:
    using PlaySound = std::function<void(MiralenSprite &sprite, const core::Json &sound, bool untilDone)>;
    using StopSounds = std::function<void()>;

    // Throws core::FormatError for a project whose inputs loop or nest too deep.
    explicit MiralenRuntime(const core::Json &project, std::unique_ptr<MiralenRandomSource> random = {},
                            QObject *parent = nullptr);
    ~MiralenRuntime() override;

    // The collision masks of every costume, shared by all sprites (clones take their source's).
    void setMasks(const QByteArray &masks);
    // Every sprite back to its target and no clones, physics and its settings reset, then a green
    // flag and three settling ticks that leave the clock at 0.
    void restart();
    // Starts the flag scripts afresh: threads, clones, keys and any failure go; positions,
    // variables and lists stay. preserveCycle keeps the score cycle and the clock.
    void greenFlag(bool notify = true, bool preserveCycle = false);
    // Turns real seconds (at most 0.25 a call) into ticks of 1/30 s while running and not paused.
    void advance(double elapsedSeconds);
    void key(const QString &name, bool down);
    // A simulated press of the key that lasts the given game seconds.
    void tapKey(const QString &name, double seconds);
    static QString normalizeKey(const QString &name);
    // Starts the click scripts of the front-most visible sprite under the stage point.
    void click(double x, double y);
    // Refused while a failure stopped the game.
    void togglePause();
    void dispose();

    // Stage variables by display name.
    void setVariableByName(const QString &name, const MiralenValue &value);
    MiralenValue variableByName(const QString &name) const;
    // The stage; MissingStageError when the project has none.
    MiralenSprite &stage() const;
    MiralenSprite *findStage() const;
    qint64 score() const;
    double mood() const;
    int cloneCount() const;

    const std::vector<MiralenSpritePtr> &sprites() const { return m_sprites; }
    const std::vector<MiralenSpritePtr> &drawOrder() const { return m_drawOrder; }
    std::vector<MiralenSpritePtr> &drawOrderForChange() { return m_drawOrder; }
    const std::vector<ScriptThreadPtr> &threads() const { return m_threads; }
    MiralenPhysics &physics() { return *m_physics; }
    MiralenRandomSource &random() { return *m_random; }
    double clock() const { return m_clock; }
    const std::optional<MiralenRuntimeFailure> &failure() const { return m_failure; }
    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }
    const MiralenProjectAdjustments &adjustments() const { return m_adjustments; }

    // What the page writes directly.
    void setPaused(bool paused) { m_paused = paused; }
    void setPointerDown(bool down) { m_pointerDown = down; }
    void setPointerPosition(double x, double y);
    void clearHeldKeys() { m_heldKeys.clear(); }
    bool pointerDown() const { return m_pointerDown; }
    double pointerX() const { return m_pointerX; }
    double pointerY() const { return m_pointerY; }
    const QSet<QString> &heldKeys() const { return m_heldKeys; }
    const std::map<QString, double> &tappedKeys() const { return m_tappedKeys; }

    // Installed by the game's audio; absent hooks do nothing.
    void setSoundHooks(PlaySound play, StopSounds stop);
    void playSound(MiralenSprite &sprite, const core::Json &sound, bool untilDone);
    void stopSounds();

    // The block set's access to scripts' state.
    MiralenValue readInput(MiralenSprite &sprite, const core::Json &block, std::string_view name);
    MiralenValue evaluate(MiralenSprite &sprite, const core::Json &value);
    MiralenValue readVariable(const MiralenSprite &sprite, const std::string &key) const;
    void writeVariable(MiralenSprite &sprite, const std::string &key, const MiralenValue &value);
    std::shared_ptr<MiralenList> listItems(const MiralenSprite &sprite, const std::string &key) const;
    // The first sprite made from a target (not a clone) with that name, or null.
    MiralenSpritePtr findSprite(const QString &name) const;
    std::vector<ScriptThreadPtr> broadcast(const QString &name);
    void createClone(const MiralenSpritePtr &source);
    // "stop all": no more threads, not running.
    void stopAll();
    double timerStart() const { return m_timerStart; }
    void resetTimer() { m_timerStart = m_clock; }

    // Starts the scripts under every block with the hat opcode (only for one broadcast name or
    // one sprite when given), replacing a running thread of the same hat.
    std::vector<ScriptThreadPtr> startHats(const std::string &opcode, const QString *broadcastName = nullptr,
                                           const MiralenSpritePtr &only = {});
    // Runs one tick; advanceClock false keeps the clock where it is.
    void tick(bool advanceClock = true);

signals:
    void changed();

private:
    void runThread(const ScriptThreadPtr &thread);
    bool executeBlock(ScriptThread &thread, int block);
    void resumeFrames(ScriptThread &thread);
    void removeFinished();
    template<typename Work>
    void guarded(Work &&work);
    void fail(std::exception_ptr error);
    // The sprite's variable with that id, else the stage's; null when neither has it.
    MiralenVariable *variableById(MiralenSprite &sprite, const std::string &key) const;

    std::vector<MiralenSpritePtr> m_sprites;
    MiralenSpritePtr m_stage;
    std::vector<MiralenSpritePtr> m_drawOrder;
    std::vector<ScriptThreadPtr> m_threads;
    std::unique_ptr<MiralenPhysics> m_physics;
    std::unique_ptr<MiralenRandomSource> m_random;
    QSet<QString> m_heldKeys;
    std::map<QString, double> m_tappedKeys;
    bool m_running = false;
    bool m_paused = false;
    bool m_pointerDown = false;
    double m_pointerX = 0;
    double m_pointerY = 0;
    std::optional<MiralenRuntimeFailure> m_failure;
    ScriptThreadPtr m_currentThread;
    int m_currentBlock = -1;
    int m_inputDepth = 0;
    double m_clock = 0;
    double m_timerStart = 0;
    double m_accumulator = 0;
    int m_nextCloneId = 0;
    bool m_ticked = false;
    MiralenProjectAdjustments m_adjustments;
    PlaySound m_playSound;
    StopSounds m_stopSounds;
};

} // namespace games
