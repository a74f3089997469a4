/*
 * Steers a running project from outside, mainly by reading and writing its variables by name.
 * afterTick runs a cycle: after 10000 points it restarts the scripts, waits for them to report the
 * reset, broadcasts the game start and waits for the started flag. m_phase holds the step,
 * m_baseScore the score where the cycle began, and m_armed whether a game has started at all.
 * beforeBroadcast depends on the same state to tell a new game from a cycle restart.
 * repairDismount stands apart and edits the heroine's blocks.
 */
#include "games/runner_game/miralen_adjustments.h"

#include "games/runner_game/miralen_runtime.h"

#include <cmath>

namespace games {

namespace {

const QString kScore = QStringLiteral("分数");
const QString kMood = QStringLiteral("心情值");
const QString kCycleScore = QStringLiteral("轮回分数");
const QString kCycleStarted = QStringLiteral("轮回启动完成");
const QString kCycleResetDone = QStringLiteral("轮回重置完成");
const QString kLevelChanging = QStringLiteral("关卡轮换中");
const QString kCycleMood = QStringLiteral("轮回心情");
// Written so in the project: an opening parenthesis and no closing one.
const QString kRunningSpeed = QStringLiteral("背景速度（我跑步速度");
const QString kJumpFlag = QStringLiteral("跳起？");
const QString kStartButton = QStringLiteral("开始游戏");
const QString kHeroine = QStringLiteral("珀音");
const QString kGameStart = QStringLiteral("游戏开始");
const QString kRestartAfterDeath = QStringLiteral("死亡重开");
const QString kRhythmOver = QStringLiteral("音游结束");
const QString kEnemySummoning = QStringLiteral("瑄客召唤仪式");
const QString kEnemyMother = QStringLiteral("瑄客老母来");
const QString kEnemyArrives = QStringLiteral("瑄客来了");

constexpr qint64 kCycleLength = 10000;
constexpr double kCutShortScore = 8000;

double readNumber(const MiralenRuntime &runtime, const QString &name)
{
    return number(runtime.variableByName(name));
}

bool readsOne(const MiralenRuntime &runtime, const QString &name)
{
    return readNumber(runtime, name) == 1;
}

} // namespace

void MiralenProjectAdjustments::resetCycle(MiralenRuntime &runtime)
{
    m_baseScore = 0;
    m_phase = Phase::Idle;
    m_armed = false;
    runtime.setVariableByName(kCycleStarted, qint64(0));
    runtime.setVariableByName(kLevelChanging, qint64(0));
    runtime.setVariableByName(kCycleScore, qint64(0));
}

// With a base of 10030 and a score of 10180 the cycle score is 150. A score below the base gives
// 0, not a negative number.
void MiralenProjectAdjustments::setCycleScore(MiralenRuntime &runtime) const
{
    runtime.setVariableByName(kCycleScore, std::max<qint64>(0, runtime.score() - m_baseScore));
}

void MiralenProjectAdjustments::afterTick(MiralenRuntime &runtime)
{
    // Nothing happens until the project first reports a start. After that the flag is not
    // consulted here again, because the cycle itself sets it back to 0.
    if (!m_armed) {
        if (!readsOne(runtime, kCycleStarted))
            return;
        m_armed = true;
    }
    if (m_phase == Phase::Idle) {
        setCycleScore(runtime);
        if (runtime.mood() > 0 && runtime.score() - m_baseScore >= kCycleLength) {
            // The base is the score actually reached, not a multiple of 10000: a cycle ending at
            // 10030 puts the next end at 20030.
            m_baseScore = runtime.score();
            m_phase = Phase::Reset;
            runtime.setVariableByName(kLevelChanging, qint64(1));
            runtime.setVariableByName(kCycleMood, runtime.mood());
            // Both flags are cleared before the restart, or a 1 left from the previous round would
            // pass for an answer in the next phases.
            runtime.setVariableByName(kCycleResetDone, qint64(0));
            runtime.setVariableByName(kCycleStarted, qint64(0));
            runtime.setVariableByName(kCycleScore, qint64(0));
            runtime.greenFlag(true, true);
            // The game start is broadcast by the Reset phase, so the button is hidden and its
            // threads are ended.
            if (const MiralenSpritePtr button = runtime.findSprite(kStartButton)) {
                button->visible = false;
                for (const auto &thread : runtime.threads()) {
                    if (thread->sprite == button)
                        thread->done = true;
                }
            }
        }
    } else if (m_phase == Phase::Reset) {
        if (readsOne(runtime, kCycleResetDone)) {
            // The phase changes before the broadcast: in Idle, beforeBroadcast would take the
            // message for a new game and zero the base.
            m_phase = Phase::Start;
            runtime.broadcast(kGameStart);
        }
    } else if (m_phase == Phase::Start) {
        if (readsOne(runtime, kCycleStarted)) {
            runtime.setVariableByName(kLevelChanging, qint64(0));
            m_phase = Phase::Idle;
            setCycleScore(runtime);
        }
    }
    applySpeedFloor(runtime);
}

void MiralenProjectAdjustments::applySpeedFloor(MiralenRuntime &runtime) const
{
    if (!(runtime.mood() > 0) || m_phase != Phase::Idle)
        return;
    const qint64 score = runtime.score();
    const double floor = score < kCycleLength ? 0 : std::min(14.0, 8 + 1.35 * std::log2(1 + double(score - kCycleLength) / 2000));
    const double speed = readNumber(runtime, kRunningSpeed);
    runtime.setVariableByName(kRunningSpeed, std::min(14.0, std::max(speed, floor)));
}

void MiralenProjectAdjustments::beforeBroadcast(MiralenRuntime &runtime, const QString &name)
{
    if (name == kGameStart && m_phase == Phase::Idle) {
        m_baseScore = 0;
        m_armed = false;
        runtime.setVariableByName(kCycleStarted, qint64(0));
        runtime.setVariableByName(kCycleScore, qint64(0));
    }
    // Ends the scripts started by the two summoning messages, so they do not run on after a death
    // or the end of the rhythm game.
    if (name == kRestartAfterDeath || name == kRhythmOver) {
        for (const auto &thread : runtime.threads()) {
            const MiralenBlockTable &table = *thread->sprite->blocks;
            // A thread's hat may lie outside the table, so it is checked before the block is read.
            if (thread->hat < 0 || thread->hat >= table.size())
                continue;
            const QString option = readField(table.block(thread->hat), "BROADCAST_OPTION");
            if (option == kEnemySummoning || option == kEnemyMother)
                thread->done = true;
        }
    }
}

// Holds from 8000 points of a cycle on, and stops holding when the cycle score returns to 0.
bool MiralenProjectAdjustments::cutShortHolds(const MiralenRuntime &runtime) const
{
    return readNumber(runtime, kCycleScore) >= kCutShortScore;
}

bool MiralenProjectAdjustments::isCutShortSound(bool stage, const QString &soundName)
{
    return stage && soundName == kEnemyArrives;
}

// Changes the blocks only if lM, ce and the repeat-until loop cf follow each other and the jump
// flag exists on the stage; otherwise the project stays as it is. The chain lM, ce, cf becomes lM,
// a new block setting the flag to "1", then ce as the last one. A second call finds lM no longer
// followed by ce and returns.
void MiralenProjectAdjustments::repairDismount(MiralenRuntime &runtime)
{
    const MiralenSpritePtr heroine = runtime.findSprite(kHeroine);
    const MiralenSprite *stage = runtime.findStage();
    if (!heroine || !stage)
        return;
    const MiralenBlockTable &table = *heroine->blocks;
    const int landing = table.indexOf("lM");
    const int settle = table.indexOf("ce");
    if (landing < 0 || settle < 0 || table.next(landing) != settle)
        return;
    const int loop = table.indexOf("cf");
    if (loop < 0 || table.next(settle) != loop || table.opcode(loop) != "control_repeat_until")
        return;
    const int jumpFlag = stage->target().variableByName(core::toUtf8(kJumpFlag));
    if (jumpFlag < 0)
        return;
    // The new block's field names the variable by both name and id, so the id is taken from the
    // stage.
    const std::string jumpFlagId = stage->variables[jumpFlag].id;

    core::Json landingBlock = table.block(landing);
    landingBlock["next"] = "orvessa-dismount-falling";
    core::Json falling = {
        {"opcode", "data_setvariableto"},
        {"next", "ce"},
        {"parent", "lM"},
        {"inputs", {{"VALUE", core::Json::array({1, core::Json::array({10, "1"})})}}},
        {"fields", {{"VARIABLE", core::Json::array({core::toUtf8(kJumpFlag), jumpFlagId})}}},
    };
    core::Json settleBlock = table.block(settle);
    settleBlock["parent"] = "orvessa-dismount-falling";
    settleBlock["next"] = nullptr;
    // The three blocks are replaced together, so next and parent links agree. table refers to the
    // former blocks and must not be used after this.
    heroine->blocks = table.withBlocks({{"lM", std::move(landingBlock)},
                                        {"orvessa-dismount-falling", std::move(falling)},
                                        {"ce", std::move(settleBlock)}});
}

} // namespace games
