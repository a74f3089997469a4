/*
 * Runs a block project as a cooperative scheduler. advance turns elapsed time into fixed ticks; a
 * tick walks the threads, and runThread carries a thread through waits, glides and blocks until it
 * gives up the tick or uses up its step budget. Loops and custom blocks live as frames on the
 * thread, so a script can stop in mid-loop and go on in a later tick. Hats add threads to one
 * shared list, while deleted sprites and finished threads are only marked and then swept after the
 * walk. Exceptions thrown under guarded end in fail, which stops the game until greenFlag clears
 * the failure.
 */
#include "games/runner_game/miralen_runtime.h"

#include "core/failures.h"
#include "games/runner_game/miralen_reporters.h"
#include "games/runner_game/miralen_statements.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace games {

namespace {

constexpr double kTick = 1.0 / 30;
// With less than a tick left over from before, 0.25 s allows at most 8 ticks in one advance.
constexpr double kMostElapsed = 0.25;
constexpr int kStepBudget = 10000;
constexpr int kCloneLimit = 300;

// At half way, sine in gives about 0.29, out 0.71 and in out 0.5; modes other than sine are
// linear. An unknown sine direction keeps the sprite at its start until runThread sets the target
// at the end.
double easedProgress(const GlideTween &glide, double progress)
{
    if (glide.mode != u"sine")
        return progress;
    if (glide.direction == u"in")
        return 1 - std::cos(progress * std::numbers::pi / 2);
    if (glide.direction == u"out")
        return std::sin(progress * std::numbers::pi / 2);
    if (glide.direction == u"in out")
        return (1 - std::cos(progress * std::numbers::pi)) / 2;
    return 0;
}

} // namespace

// Runs work and turns anything it throws into a stopped game. The current thread and block are
// cleared only on success, because fail reads them to name where the error arose.
template<typename Work>
void MiralenRuntime::guarded(Work &&work)
{
    try {
        work();
        m_currentThread.reset();
        m_currentBlock = -1;
    } catch (...) {
        fail(std::current_exception());
    }
}

// Builds one sprite per target, after checking the nesting of its blocks. A project without a
// targets array is refused, an entry that is not an object becomes an empty target, and without a
// given random source a securely seeded one is made.
MiralenRuntime::MiralenRuntime(const core::Json &project, std::unique_ptr<MiralenRandomSource> random, QObject *parent)
    : QObject(parent)
    , m_physics(std::make_unique<MiralenPhysics>())
    , m_random(random ? std::move(random) : std::make_unique<MiralenGeneratorRandom>())
{
    const core::Json &targets = core::jsonMember(project, "targets");
    if (!targets.is_array())
        throw core::FormatError(QStringLiteral("游戏项目缺少角色列表"));
    for (const auto &entry : targets) {
        auto target = std::make_shared<const MiralenTarget>(entry.is_object() ? entry : core::Json::object());
        target->blocks()->validateNesting(target->name());
        auto sprite = std::make_shared<MiralenSprite>(target, 0);
        if (!m_stage && sprite->isStage())
            m_stage = sprite;
        m_sprites.push_back(std::move(sprite));
    }
    rebuildDrawOrder(m_drawOrder, m_sprites);
    MiralenProjectAdjustments::repairDismount(*this);
}

MiralenRuntime::~MiralenRuntime() = default;

void MiralenRuntime::setMasks(const QByteArray &masks)
{
    const auto shared = std::make_shared<const QByteArray>(masks);
    for (const auto &sprite : m_sprites)
        sprite->masks = shared;
}

// Puts the project back to its start: clones go first so that only project sprites are restored,
// then physics, clone ids and the flag follow. changed is emitted here once, at the end, since
// greenFlag is told not to notify.
void MiralenRuntime::restart()
{
    std::erase_if(m_sprites, [](const MiralenSpritePtr &sprite) { return sprite->isClone(); });
    for (const auto &sprite : m_sprites)
        sprite->restore();
    m_physics->reset(true);
    m_accumulator = 0;
    m_nextCloneId = 0;
    greenFlag(false);
    // greenFlag has only queued the flag scripts, so the score is 0 before their first block runs.
    setVariableByName(QStringLiteral("分数"), qint64(0));
    guarded([this] {
        for (int i = 0; i < 3; ++i)
            tick(false);
    });
    emit changed();
}

// Starts the flag scripts with threads, clones, input and failure cleared, but does not call
// restore on the sprites as restart does. preserveCycle keeps the clock, the timer start and the
// adjustments' cycle.
void MiralenRuntime::greenFlag(bool notify, bool preserveCycle)
{
    stopSounds();
    m_threads.clear();
    m_physics->reset(false);
    std::erase_if(m_sprites, [](const MiralenSpritePtr &sprite) { return sprite->isClone(); });
    rebuildDrawOrder(m_drawOrder, m_sprites);
    m_running = true;
    m_paused = false;
    m_pointerDown = false;
    m_heldKeys.clear();
    m_tappedKeys.clear();
    m_failure.reset();
    m_currentThread.reset();
    m_currentBlock = -1;
    m_inputDepth = 0;
    if (!preserveCycle) {
        m_adjustments.resetCycle(*this);
        m_clock = 0;
        m_timerStart = 0;
    }
    for (const auto &sprite : m_sprites)
        sprite->effects.clear();
    // Has to follow m_threads.clear(), which would otherwise throw away the new threads.
    startHats("event_whenflagclicked");
    if (notify)
        emit changed();
}

// Elapsed time gathers in the accumulator and is spent in whole ticks: 0.05 s runs one and leaves
// about 0.017 s for the next call.
void MiralenRuntime::advance(double elapsedSeconds)
{
    if (!m_running || m_paused)
        return;
    m_ticked = false;
    guarded([&] {
        // NaN and negative time count as none; a long stall is dropped past a quarter second.
        m_accumulator += elapsedSeconds > 0 ? std::min(elapsedSeconds, kMostElapsed) : 0.0;
        while (m_accumulator >= kTick && m_running) {
            m_accumulator -= kTick;
            tick();
        }
    });
    if (m_ticked)
        emit changed();
}

void MiralenRuntime::key(const QString &name, bool down)
{
    const QString normalized = normalizeKey(name);
    if (down)
        m_heldKeys.insert(normalized);
    else
        m_heldKeys.remove(normalized);
}

void MiralenRuntime::tapKey(const QString &name, double seconds)
{
    m_tappedKeys[normalizeKey(name)] = m_clock + seconds;
}

QString MiralenRuntime::normalizeKey(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == u"arrowup")
        return QStringLiteral("up arrow");
    if (lower == u"arrowdown")
        return QStringLiteral("down arrow");
    if (lower == u"arrowleft")
        return QStringLiteral("left arrow");
    if (lower == u"arrowright")
        return QStringLiteral("right arrow");
    if (lower == u" ")
        return QStringLiteral("vizid");
    return lower;
}

void MiralenRuntime::setPointerPosition(double x, double y)
{
    m_pointerX = x;
    m_pointerY = y;
}

void MiralenRuntime::click(double x, double y)
{
    setPointerPosition(x, y);
    m_pointerDown = true;
    // The hit test reads costumes, which may be malformed: such a failure stops the game like
    // one inside a tick instead of escaping into the page's event handler.
    guarded([&] {
        // The walk starts at the end of the draw order and the first visible hit takes the click,
        // so sprites further along the walk get nothing.
        for (auto it = m_drawOrder.rbegin(); it != m_drawOrder.rend(); ++it) {
            const MiralenSpritePtr sprite = *it;
            if (sprite->visible && !sprite->deleted && containsPoint(*sprite, x, y)) {
                startHats("event_whenthisspriteclicked", nullptr, sprite);
                return;
            }
        }
    });
}

void MiralenRuntime::togglePause()
{
    if (m_failure)
        return;
    m_paused = !m_paused;
    emit changed();
}

// stopSounds has to come before the hooks are emptied, or it would have nothing to call.
void MiralenRuntime::dispose()
{
    m_running = false;
    m_physics->reset(false);
    stopSounds();
    m_playSound = {};
    m_stopSounds = {};
    disconnect(this, nullptr, nullptr, nullptr);
}

MiralenSprite *MiralenRuntime::findStage() const
{
    return m_stage.get();
}

MiralenSprite &MiralenRuntime::stage() const
{
    if (!m_stage)
        throw MissingStageError(QStringLiteral("游戏项目没有舞台"));
    return *m_stage;
}

void MiralenRuntime::setVariableByName(const QString &name, const MiralenValue &value)
{
    if (!m_stage)
        return;
    const int position = m_stage->target().variableByName(core::toUtf8(name));
    if (position >= 0)
        m_stage->variables[position].value = value;
}

MiralenValue MiralenRuntime::variableByName(const QString &name) const
{
    if (!m_stage)
        return qint64(0);
    const int position = m_stage->target().variableByName(core::toUtf8(name));
    return position >= 0 ? m_stage->variables[position].value : MiralenValue(qint64(0));
}

qint64 MiralenRuntime::score() const
{
    // Read by the page after every frame, outside the failure guard: never throws.
    constexpr double kLargest = 9007199254740991.0; // 2^53 - 1
    const double value = number(variableByName(QStringLiteral("分数")));
    // NaN has to go before the clamp, which passes it through, and before the cast, which is
    // undefined for it. Otherwise 12.7 gives 12, -3 gives 0 and infinity gives 2^53 - 1.
    if (std::isnan(value))
        return 0;
    return qint64(std::clamp(std::floor(value), 0.0, kLargest));
}

double MiralenRuntime::mood() const
{
    return number(variableByName(QStringLiteral("心情值")));
}

int MiralenRuntime::cloneCount() const
{
    return int(std::count_if(m_sprites.begin(), m_sprites.end(), [](const auto &sprite) { return sprite->isClone(); }));
}

void MiralenRuntime::setSoundHooks(PlaySound play, StopSounds stop)
{
    m_playSound = std::move(play);
    m_stopSounds = std::move(stop);
}

void MiralenRuntime::playSound(MiralenSprite &sprite, const core::Json &sound, bool untilDone)
{
    if (m_playSound)
        m_playSound(sprite, sound, untilDone);
}

void MiralenRuntime::stopSounds()
{
    if (m_stopSounds)
        m_stopSounds();
}

MiralenValue MiralenRuntime::readInput(MiralenSprite &sprite, const core::Json &block, std::string_view name)
{
    const core::Json *value = inputValue(block, name);
    return value ? evaluate(sprite, *value) : MiralenValue(qint64(0));
}

// Resolves the JSON of an input. An array starting with 12 names a variable and one starting with
// 13 a list; other arrays carry a literal at index 1. A string is first tried as the id of a
// reporter block and otherwise taken as a literal, and null counts as 0.
MiralenValue MiralenRuntime::evaluate(MiralenSprite &sprite, const core::Json &value)
{
    if (value.is_array()) {
        const bool kinded = !value.empty() && value[0].is_number();
        const double kind = kinded ? value[0].get<double>() : 0;
        if (kinded && (kind == 12 || kind == 13)) {
            const std::string key = value.size() >= 3 ? jsonTextUtf8(value[2]) : value.size() >= 2 ? jsonTextUtf8(value[1]) : std::string();
            if (kind == 12)
                return readVariable(sprite, key);
            return listItems(sprite, key);
        }
        return value.size() >= 2 ? MiralenValue::fromJson(value[1]) : MiralenValue(qint64(0));
    }
    if (value.is_string()) {
        const int block = sprite.blocks->indexOf(value.get_ref<const std::string &>());
        if (block >= 0) {
            // Every reporter run from an input counts one level, the same levels the load-time
            // check counts, so a project that loads never fails here.
            if (m_inputDepth >= kMaxInputNesting)
                throwNestingFailure(sprite.name());
            struct DepthScope
            {
                int &depth;
                ~DepthScope() { --depth; }
            } scope{++m_inputDepth};
            return evaluateReporter(*this, sprite, block);
        }
    }
    if (value.is_null())
        return qint64(0);
    return MiralenValue::fromJson(value);
}

// Looks by id only, in the sprite first and then on the stage. The pointer leads into the owner's
// variables. When the sprite lacks the variable a stage is required, or stage throws.
MiralenVariable *MiralenRuntime::variableById(MiralenSprite &sprite, const std::string &key) const
{
    const int own = sprite.target().variableById(key);
    if (own >= 0)
        return &sprite.variables[own];
    MiralenSprite &stageSprite = stage();
    const int shared = stageSprite.target().variableById(key);
    return shared >= 0 ? &stageSprite.variables[shared] : nullptr;
}

// The key is tried as an id and then as a name, each time in the sprite before the stage; if
// nothing matches, the value is 0.
MiralenValue MiralenRuntime::readVariable(const MiralenSprite &sprite, const std::string &key) const
{
    // A stored none counts as missing, so the search goes on.
    const int own = sprite.target().variableById(key);
    if (own >= 0 && !sprite.variables[own].value.isNone())
        return sprite.variables[own].value;
    const MiralenSprite &stageSprite = stage();
    const int shared = stageSprite.target().variableById(key);
    if (shared >= 0 && !stageSprite.variables[shared].value.isNone())
        return stageSprite.variables[shared].value;
    const int ownByName = sprite.target().variableByName(key);
    if (ownByName >= 0 && !sprite.variables[ownByName].value.isNone())
        return sprite.variables[ownByName].value;
    const int sharedByName = stageSprite.target().variableByName(key);
    if (sharedByName >= 0 && !stageSprite.variables[sharedByName].value.isNone())
        return stageSprite.variables[sharedByName].value;
    return qint64(0);
}

void MiralenRuntime::writeVariable(MiralenSprite &sprite, const std::string &key, const MiralenValue &value)
{
    if (MiralenVariable *variable = variableById(sprite, key))
        variable->value = value;
}

// Hands out the shared list itself, so a change made through the pointer is seen by later readers.
// For an unknown key the empty list is a fresh one that no sprite holds, so changes to it are not
// kept.
std::shared_ptr<MiralenList> MiralenRuntime::listItems(const MiralenSprite &sprite, const std::string &key) const
{
    const int own = sprite.target().listById(key);
    if (own >= 0)
        return sprite.lists[own].items;
    const MiralenSprite &stageSprite = stage();
    const int shared = stageSprite.target().listById(key);
    if (shared >= 0)
        return stageSprite.lists[shared].items;
    return std::make_shared<MiralenList>();
}

MiralenSpritePtr MiralenRuntime::findSprite(const QString &name) const
{
    for (const auto &sprite : m_sprites) {
        if (sprite->isClone())
            break; // clones follow every sprite made from a target
        if (sprite->name() == name)
            return sprite;
    }
    return {};
}

std::vector<ScriptThreadPtr> MiralenRuntime::broadcast(const QString &name)
{
    m_adjustments.beforeBroadcast(*this, name);
    return startHats("event_whenbroadcastreceived", &name);
}

void MiralenRuntime::createClone(const MiralenSpritePtr &source)
{
    // A stage is never cloned: the copy would join the draw order in front of the backdrop.
    if (!source || source->isStage() || cloneCount() >= kCloneLimit)
        return;
    ++m_nextCloneId;
    auto clone = std::make_shared<MiralenSprite>(source->targetPointer(), m_nextCloneId);
    clone->copyFrom(*source);
    // Clones go at the end, which findSprite relies on when it stops at the first clone.
    m_sprites.push_back(clone);
    const int position = drawPosition(m_drawOrder, *source);
    // Takes the source's own index and moves the source one up: with the source at 3, the clone
    // lands at 3 and the source at 4. max turns a negative position into the front of the list.
    m_drawOrder.insert(m_drawOrder.begin() + std::max(position, 0), clone);
    renumberLayers(m_drawOrder);
    startHats("control_start_as_clone", nullptr, clone);
}

void MiralenRuntime::stopAll()
{
    m_threads.clear();
    m_running = false;
    stopSounds();
}

// Starts a new thread for each matching hat and returns them. A hat already running on the sprite
// starts over: its old thread is marked done, not erased, because tick may be walking m_threads by
// index.
std::vector<ScriptThreadPtr> MiralenRuntime::startHats(const std::string &opcode, const QString *broadcastName,
                                                      const MiralenSpritePtr &only)
{
    std::vector<ScriptThreadPtr> started;
    const std::vector<MiralenSpritePtr> candidates = only ? std::vector<MiralenSpritePtr>{only} : m_sprites;
    for (const auto &sprite : candidates) {
        if (sprite->deleted)
            continue;
        const MiralenBlockTable &table = *sprite->blocks;
        for (int hat : table.blocksWithOpcode(opcode)) {
            if (broadcastName && readField(table.block(hat), "BROADCAST_OPTION") != *broadcastName)
                continue;
            for (const auto &thread : m_threads) {
                if (thread->sprite == sprite && thread->hat == hat)
                    thread->done = true;
            }
            auto thread = std::make_shared<ScriptThread>();
            thread->sprite = sprite;
            thread->hat = hat;
            thread->next = table.next(hat);
            m_threads.push_back(thread);
            started.push_back(std::move(thread));
        }
    }
    return started;
}

void MiralenRuntime::tick(bool advanceClock)
{
    m_ticked = true;
    if (advanceClock)
        m_clock += kTick;
    std::erase_if(m_tappedKeys, [this](const auto &entry) { return entry.second < m_clock; });
    // Threads started during the walk (broadcasts, clones) run in this tick after the others.
    for (size_t i = 0; i < m_threads.size() && m_running; ++i) {
        // A copy, since the running thread may start others, which can move the list, or clear it
        // through stopAll.
        const ScriptThreadPtr thread = m_threads[i];
        runThread(thread);
    }
    // From here on a failure names no sprite or block, as no script is running.
    m_currentThread.reset();
    m_currentBlock = -1;
    removeFinished();
    m_adjustments.afterTick(*this);
}

// Gives one thread its turn. A pending wait, unfinished threads it waits for, or a glide still
// under way end the turn early; otherwise it goes on to the blocks in the same tick.
void MiralenRuntime::runThread(const ScriptThreadPtr &thread)
{
    if (thread->done || thread->sprite->deleted)
        return;
    m_currentThread = thread;
    m_currentBlock = thread->next;
    if (thread->waitUntil > m_clock) {
        // The flag lasts the whole wait: it is cleared only once the thread goes on.
        if (!thread->cutShort || !m_adjustments.cutShortHolds(*this))
            return;
        thread->waitUntil = m_clock;
    }
    thread->cutShort = false;
    if (!thread->waitingFor.empty()) {
        const bool waiting = std::any_of(thread->waitingFor.begin(), thread->waitingFor.end(),
                                         [](const ScriptThreadPtr &other) { return !other->done; });
        if (waiting)
            return;
        thread->waitingFor.clear();
    }
    if (thread->glide) {
        const GlideTween &glide = *thread->glide;
        // For a glide begun at 2.0 and lasting 1 s, clock 2.5 gives 0.5, so a linear glide from x
        // 0 to 100 stands at 50.
        const double progress = std::clamp((m_clock - glide.start) / glide.duration, 0.0, 1.0);
        const double eased = easedProgress(glide, progress);
        MiralenSprite &sprite = *thread->sprite;
        sprite.x = glide.startX + (glide.targetX - glide.startX) * eased;
        sprite.y = glide.startY + (glide.targetY - glide.startY) * eased;
        if (progress < 1)
            return;
        // Set exactly, because the eased sum may miss the target by rounding.
        sprite.x = glide.targetX;
        sprite.y = glide.targetY;
        thread->glide.reset();
    }
    // Bounds loops inside custom blocks, which do not give up the tick. Frame resumes count as
    // steps too, and a thread that runs out keeps its place for the next tick.
    for (int step = 0; step < kStepBudget && !thread->done; ++step) {
        if (thread->next == MiralenBlockTable::kNone) {
            resumeFrames(*thread);
            if (thread->done)
                break;
            if (thread->yield) {
                thread->yield = false;
                break;
            }
            continue;
        }
        // Treated as the end of the stack, so the enclosing frames still resume.
        if (thread->next == MiralenBlockTable::kMissing) {
            thread->next = MiralenBlockTable::kNone;
            continue;
        }
        m_currentBlock = thread->next;
        if (executeBlock(*thread, thread->next))
            break;
    }
}

// next moves to the following block before the statement runs, so that the statement can replace
// it.
bool MiralenRuntime::executeBlock(ScriptThread &thread, int block)
{
    thread.next = thread.sprite->blocks->next(block);
    return executeStatement(*this, thread, block);
}

void MiralenRuntime::resumeFrames(ScriptThread &thread)
{
    if (thread.frames.empty()) {
        thread.done = true;
        return;
    }
    LoopFrame &frame = thread.frames.back();
    bool loops = false;
    switch (frame.kind) {
    case LoopFrame::Kind::Procedure:
        --thread.procedureDepth;
        break;
    case LoopFrame::Kind::Resume:
        break;
    case LoopFrame::Kind::Repeat:
        // Lowered before the test: a count of 3 returns to the body twice, then ends.
        loops = --frame.count > 0;
        break;
    case LoopFrame::Kind::Forever:
        loops = true;
        break;
    case LoopFrame::Kind::Until: {
        // A failure in the condition is then reported at the loop block.
        m_currentBlock = frame.loopBlock;
        const core::Json &loopBlock = thread.sprite->blocks->block(frame.loopBlock);
        loops = !truth(readInput(*thread.sprite, loopBlock, "CONDITION"));
        break;
    }
    }
    if (loops) {
        thread.next = frame.body;
        // Inside a custom block loops run on; elsewhere each pass gives up the tick.
        if (thread.procedureDepth == 0)
            thread.yield = true;
        return;
    }
    // Read before the pop, which ends the life of frame.
    thread.next = frame.after;
    thread.frames.pop_back();
}

void MiralenRuntime::removeFinished()
{
    std::erase_if(m_threads, [](const ScriptThreadPtr &thread) { return thread->done || thread->sprite->deleted; });
    const auto deleted = [](const MiralenSpritePtr &sprite) { return sprite->deleted; };
    std::erase_if(m_sprites, deleted);
    if (std::erase_if(m_drawOrder, deleted) > 0)
        renumberLayers(m_drawOrder);
}

// Records the failure, then clears input, threads and pending time so that nothing is left to run.
// The sprite name and block id have to be taken before the current thread is reset.
void MiralenRuntime::fail(std::exception_ptr error)
{
    MiralenRuntimeFailure failure{std::move(error), std::nullopt, std::nullopt};
    if (m_currentThread) {
        failure.sprite = m_currentThread->sprite->name();
        const MiralenBlockTable &table = *m_currentThread->sprite->blocks;
        if (m_currentBlock >= 0 && m_currentBlock < table.size())
            failure.block = core::fromUtf8(table.id(m_currentBlock));
    }
    m_failure = std::move(failure);
    m_running = false;
    m_paused = true;
    m_heldKeys.clear();
    m_tappedKeys.clear();
    m_pointerDown = false;
    m_threads.clear();
    m_accumulator = 0;
    m_inputDepth = 0;
    m_currentThread.reset();
    m_currentBlock = -1;
    stopSounds();
}

} // namespace games

#include "moc_miralen_runtime.cpp"
