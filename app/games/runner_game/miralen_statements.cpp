/*
 * Carries out one script block at a time. executeStatement finds the handler for the block's
 * opcode in a table and calls it with a Statement, which bundles the runtime, the running thread
 * and the block's JSON. Handlers read their inputs through that bundle, then change the sprite,
 * the runtime or the physics at once. Loops, branches and procedure calls do not run their bodies
 * here: they push a LoopFrame and point thread.next at the body. Waiting likewise only leaves a
 * mark on the thread, and the returned bool tells the caller whether the thread gives up the rest
 * of its tick.
 */
#include "games/runner_game/miralen_statements.h"

#include "games/runner_game/miralen_runtime.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace games {

namespace {

// What a statement handler gets: the runtime, the thread, the block's position and JSON.
struct Statement
{
    // References only, so a Statement must not outlive the handler call it was built for.
    MiralenRuntime &runtime;
    ScriptThread &thread;
    int index;
    const core::Json &block;

    MiralenSprite &sprite() const { return *thread.sprite; }
    MiralenValue input(std::string_view name) const { return runtime.readInput(sprite(), block, name); }
    double numberInput(std::string_view name) const { return number(input(name)); }
    QString textInput(std::string_view name) const { return input(name).text(); }
    bool truthInput(std::string_view name) const { return truth(input(name)); }
    QString field(std::string_view name) const { return readField(block, name); }
    std::string fieldId(std::string_view name) const { return readFieldUtf8(block, name, true); }
    // The first block of a substack: its position, kNone when empty.
    int substack(std::string_view name) const
    {
        const core::Json *value = inputValue(block, name);
        return value ? sprite().blocks->resolve(*value) : MiralenBlockTable::kNone;
    }
    // Sets the wake-up time on the runtime's clock, not wall time, and returns true so that a
    // handler can end with "return s.wait(...)" and give up the tick in the same step.
    bool wait(double seconds) const
    {
        thread.waitUntil = runtime.clock() + seconds;
        return true;
    }
    // Steps into a body. thread.next still names the block after the construct at this point, so
    // it has to be saved in frame.after before it is overwritten with the body; swapping those
    // lines would lose the way back. Callers pass -1 for after because it is filled in here. An
    // empty substack makes next kNone, with the frame already pushed.
    void enter(LoopFrame frame) const
    {
        frame.after = thread.next;
        thread.frames.push_back(frame);
        thread.next = frame.body;
    }
};

using StatementHandler = bool (*)(const Statement &);

// Keeps the size above zero and finite sums in bounds: a size of 10 changed by -50 comes to -40
// and is stored as 0.001.
double clampedSize(double size)
{
    return std::clamp(size, 0.001, 1000000.0);
}

double clampedVolume(double volume)
{
    return std::clamp(volume, 0.0, 100.0);
}

// Picks a sound by name first and by number only when no name matches, so a sound called "2" wins
// over the second sound. Returns true only when the thread has to wait for the sound to end.
bool playSoundStatement(const Statement &s, bool untilDone)
{
    const QString menu = s.textInput("SOUND_MENU");
    const core::Json &sounds = s.sprite().target().sounds();
    const core::Json *record = nullptr;
    for (const auto &sound : sounds) {
        if (MiralenValue::fromJson(core::jsonMember(sound, "name")).text() == menu) {
            record = &sound;
            break;
        }
    }
    if (!record && !sounds.empty()) {
        const qint64 count = qint64(sounds.size());
        // Numbers start at 1 and wrap around in both directions. With three sounds, 4 gives 4 % 3
        // - 1 = 0, the first; 0 gives -1, which becomes 2 below, the last. Text that is no number
        // reads as 0 and so also picks the last. Taking the remainder before subtracting keeps the
        // subtraction from overflowing.
        qint64 index = (truncatedInteger(number(menu), "声音编号") % count - 1) % count;
        if (index < 0)
            index += count;
        record = &sounds[size_t(index)];
    }
    // Reached without a record only when the target has no sounds at all; the script then goes on
    // without waiting.
    if (!record)
        return false;
    s.runtime.playSound(s.sprite(), *record, untilDone);
    if (!untilDone)
        return false;
    const QString name = MiralenValue::fromJson(core::jsonMember(*record, "name")).text();
    // Set on the thread only for the waiting form, since the plain play form has returned already.
    if (MiralenProjectAdjustments::isCutShortSound(s.sprite().isStage(), name))
        s.thread.cutShort = true;
    const double samples = number(MiralenValue::fromJson(core::jsonMember(*record, "sampleCount")));
    const double rate = number(MiralenValue::fromJson(core::jsonMember(*record, "rate")));
    // The length comes from the project's own record rather than from the player: 44100 samples at
    // a rate of 22050 make a wait of 2 seconds.
    return s.wait(samples / rate);
}

// The front is the end of the draw order and the back is position 0, so a higher position means
// drawn later.
bool moveLayerStatement(const Statement &s, bool front)
{
    auto &order = s.runtime.drawOrderForChange();
    moveLayer(order, s.sprite(), front ? qint64(order.size()) : 0);
    return false;
}

// Built once, on the first call, and shared by all threads and sprites afterwards. The lambdas
// must stay free of captures, because only then do they convert to the plain function pointer the
// table holds; anything a handler has to remember goes on the thread, the sprite or the runtime.
// Each returns true to give up the rest of the tick and false to let the script go straight on.
const std::unordered_map<std::string, StatementHandler> &statementHandlers()
{
    static const std::unordered_map<std::string, StatementHandler> handlers{
        {"control_wait", [](const Statement &s) { return s.wait(std::max(0.0, s.numberInput("DURATION"))); }},
        {"control_wait_until",
         [](const Statement &s) {
             if (s.truthInput("CONDITION"))
                 return false;
             // Points the thread back at this same block, so the condition is read afresh when the
             // thread next runs. Without this, the script would go on after one tick whatever the
             // condition says.
             s.thread.next = s.index;
             return true;
         }},
        {"control_repeat",
         [](const Statement &s) {
             // TIMES is read once, on entry, so changing it inside the body does not alter the
             // number of passes. std::round takes halves away from zero: 2.5 gives 3 passes, while
             // 0.4 gives 0 and skips the body, as a negative number does.
             const qint64 count = truncatedInteger(std::round(s.numberInput("TIMES")), "重复次数");
             if (count > 0)
                 s.enter({LoopFrame::Kind::Repeat, s.substack("SUBSTACK"), -1, count, -1});
             return false;
         }},
        {"control_forever",
         [](const Statement &s) {
             // The count is unused for this kind and stays 0.
             s.enter({LoopFrame::Kind::Forever, s.substack("SUBSTACK"), -1, 0, -1});
             return false;
         }},
        {"control_repeat_until",
         [](const Statement &s) {
             // The condition is tested before the first pass, so a body whose condition already
             // holds never runs. The frame keeps this block's position as loopBlock, because the
             // condition lives in this block's inputs and is needed again after each pass.
             if (!s.truthInput("CONDITION"))
                 s.enter({LoopFrame::Kind::Until, s.substack("SUBSTACK"), -1, 0, s.index});
             return false;
         }},
        {"control_if",
         [](const Statement &s) {
             // A branch uses a frame as well, of the Resume kind: it has no count and no loop
             // block, just the place to continue once the substack is through. A false condition
             // pushes nothing and thread.next stays as it was.
             if (s.truthInput("CONDITION"))
                 s.enter({LoopFrame::Kind::Resume, s.substack("SUBSTACK"), -1, 0, -1});
             return false;
         }},
        {"control_if_else",
         [](const Statement &s) {
             // The condition is read once and then selects the substack. A frame is pushed either
             // way, even if the chosen branch is empty.
             const bool condition = s.truthInput("CONDITION");
             s.enter({LoopFrame::Kind::Resume, s.substack(condition ? "SUBSTACK" : "SUBSTACK2"), -1, 0, -1});
             return false;
         }},
        {"control_stop",
         [](const Statement &s) {
             const QString option = s.field("STOP_OPTION");
             if (option == u"all") {
                 s.runtime.stopAll();
                 return true;
             }
             if (option == u"other scripts in sprite") {
                 // The other threads are only marked done, not erased, so the list stays intact
                 // while it is walked. Sprites are compared by pointer, so scripts of another
                 // sprite object are left running even if it shares the same blocks. The current
                 // thread is skipped and carries on.
                 for (const auto &other : s.runtime.threads()) {
                     if (other.get() != &s.thread && other->sprite == s.thread.sprite)
                         other->done = true;
                 }
                 return false;
             }
             // Whatever option is neither of the two above ends just this script.
             s.thread.done = true;
             return true;
         }},
        {"control_create_clone_of",
         [](const Statement &s) {
             const QString option = s.textInput("CLONE_OPTION");
             s.runtime.createClone(option == u"_myself_" ? s.thread.sprite : s.runtime.findSprite(option));
             return false;
         }},
        {"control_delete_this_clone",
         [](const Statement &s) {
             // On an original sprite the block does nothing and the script continues. A clone is
             // only flagged as deleted; the object must stay valid here, because the thread that
             // is running still refers to it.
             if (!s.sprite().isClone())
                 return false;
             s.sprite().deleted = true;
             s.thread.done = true;
             return true;
         }},
        {"event_broadcast",
         [](const Statement &s) {
             s.runtime.broadcast(s.textInput("BROADCAST_INPUT"));
             return false;
         }},
        {"event_broadcastandwait",
         [](const Statement &s) {
             // Keeps the receivers that the broadcast started, so the thread can tell when they
             // are finished. It gives up the tick even if nothing received the message.
             s.thread.waitingFor = s.runtime.broadcast(s.textInput("BROADCAST_INPUT"));
             return true;
         }},
        {"procedures_call",
         [](const Statement &s) {
             const core::Json &mutation = core::jsonMember(s.block, "mutation");
             const core::Json &proccode = core::jsonMember(mutation, "proccode");
             // A call without a procedure code, or with one that has no definition among this
             // sprite's blocks, is passed over and the script goes on.
             if (proccode.is_null())
                 return false;
             const int definition = s.sprite().blocks->procedure(jsonTextUtf8(proccode));
             if (definition == MiralenBlockTable::kNone)
                 return false;
             // The depth goes up only once the definition is known to exist, together with pushing
             // the Procedure frame. The two belong together: whatever takes such a frame off has
             // to lower the depth again, or the count drifts.
             ++s.thread.procedureDepth;
             // The body starts at the block after the definition block, since the definition
             // itself has nothing to execute.
             s.enter({LoopFrame::Kind::Procedure, s.sprite().blocks->next(definition), -1, 0, -1});
             return false;
         }},
        {"data_setvariableto",
         [](const Statement &s) {
             s.runtime.writeVariable(s.sprite(), s.fieldId("VARIABLE"), s.input("VALUE"));
             return false;
         }},
        {"data_changevariableby",
         [](const Statement &s) {
             const std::string key = s.fieldId("VARIABLE");
             // A value that does not read as a number counts as 0, so changing "abc" by 5 stores
             // 5. The sum is a double, so an integer 3 changed by 1 is stored as a float and
             // prints as "4.0".
             const double current = number(s.runtime.readVariable(s.sprite(), key));
             s.runtime.writeVariable(s.sprite(), key, current + s.numberInput("VALUE"));
             return false;
         }},
        {"data_addtolist",
         [](const Statement &s) {
             const auto list = s.runtime.listItems(s.sprite(), s.fieldId("LIST"));
             list->items.push_back(s.input("ITEM"));
             return false;
         }},
        {"motion_gotoxy",
         [](const Statement &s) {
             // Both inputs are read before either coordinate is written. If the Y input depends on
             // the sprite's x position, it must see the old one; the other handlers with two
             // inputs keep the same order.
             const double x = s.numberInput("X");
             const double y = s.numberInput("Y");
             s.sprite().x = x;
             s.sprite().y = y;
             return false;
         }},
        {"motion_changexby", [](const Statement &s) { s.sprite().x += s.numberInput("DX"); return false; }},
        {"motion_changeyby", [](const Statement &s) { s.sprite().y += s.numberInput("DY"); return false; }},
        {"motion_setx", [](const Statement &s) { s.sprite().x = s.numberInput("X"); return false; }},
        {"motion_sety", [](const Statement &s) { s.sprite().y = s.numberInput("Y"); return false; }},
        {"motion_pointindirection",
         [](const Statement &s) { s.sprite().direction = s.numberInput("DIRECTION"); return false; }},
        {"motion_movesteps",
         [](const Statement &s) {
             const double steps = s.numberInput("STEPS");
             // Directions are in degrees with 0 along positive y and 90 along positive x, hence
             // sin for x and cos for y. At direction 90, 10 steps add 10 to x and practically
             // nothing to y.
             const double radians = s.sprite().direction * std::numbers::pi / 180;
             s.sprite().x += std::sin(radians) * steps;
             s.sprite().y += std::cos(radians) * steps;
             return false;
         }},
        {"motion_setrotationstyle", [](const Statement &s) { s.sprite().rotationStyle = s.field("STYLE"); return false; }},
        {"motion_goto",
         [](const Statement &s) {
             const QString to = s.textInput("TO");
             if (to == u"_mouse_") {
                 s.sprite().x = s.runtime.pointerX();
                 s.sprite().y = s.runtime.pointerY();
             } else if (to == u"_random_") {
                 // Scales a draw to a field 480 wide and 360 high centred on the origin: a draw of
                 // 0.75 gives x = 120. x is drawn before y in separate statements, which fixes the
                 // order in which random numbers are used up.
                 const double x = s.runtime.random().uniform() * 480 - 240;
                 const double y = s.runtime.random().uniform() * 360 - 180;
                 s.sprite().x = x;
                 s.sprite().y = y;
             } else if (const auto other = s.runtime.findSprite(to)) {
                 s.sprite().x = other->x;
                 s.sprite().y = other->y;
             }
             return false;
         }},
        {"looks_show", [](const Statement &s) { s.sprite().visible = true; return false; }},
        {"looks_hide", [](const Statement &s) { s.sprite().visible = false; return false; }},
        {"looks_setsizeto", [](const Statement &s) { s.sprite().size = clampedSize(s.numberInput("SIZE")); return false; }},
        {"looks_changesizeby",
         [](const Statement &s) {
             const double change = s.numberInput("CHANGE");
             s.sprite().size = clampedSize(s.sprite().size + change);
             return false;
         }},
        {"looks_switchcostumeto",
         [](const Statement &s) { s.sprite().costume = costumeIndexFor(s.sprite(), s.input("COSTUME")); return false; }},
        {"looks_nextcostume",
         [](const Statement &s) {
             // The remainder below is undefined for a count of 0, so that case throws instead.
             // Otherwise the last costume wraps to the first: index 2 of 3 gives 3 % 3 = 0.
             // Widening to 64 bits keeps the + 1 from overflowing an int.
             const int count = s.sprite().target().costumeCount();
             if (count == 0)
                 throw ModuloByZeroError(QStringLiteral("游戏角色“%1”没有造型可以切换").arg(s.sprite().name()));
             s.sprite().costume = int((qint64(s.sprite().costume) + 1) % count);
             return false;
         }},
        {"looks_seteffectto",
         [](const Statement &s) {
             const double value = s.numberInput("VALUE");
             // Effect names are stored in lower case, so setting and changing reach the same entry
             // however the field spells it.
             s.sprite().effects[s.field("EFFECT").toLower()] = value;
             return false;
         }},
        {"looks_changeeffectby",
         [](const Statement &s) {
             const double change = s.numberInput("CHANGE");
             // An effect not set before gets its entry here and starts from zero.
             s.sprite().effects[s.field("EFFECT").toLower()] += change;
             return false;
         }},
        {"looks_cleargraphiceffects", [](const Statement &s) { s.sprite().effects.clear(); return false; }},
        {"looks_gotofrontback", [](const Statement &s) { return moveLayerStatement(s, s.field("FRONT_BACK") == u"front"); }},
        {"looks_goforwardbackwardlayers",
         [](const Statement &s) {
             const bool forward = s.field("FORWARD_BACKWARD") == u"forward";
             // Far past any real order, and far from overflowing when added.
             const qint64 steps = std::clamp<qint64>(truncatedInteger(s.numberInput("NUM"), "图层步数"), -1e9, 1e9);
             auto &order = s.runtime.drawOrderForChange();
             const int position = drawPosition(order, s.sprite());
             // A negative position means the sprite is not in the draw order; there is then
             // nothing to move it relative to.
             if (position >= 0)
                 moveLayer(order, s.sprite(), position + (forward ? steps : -steps));
             return false;
         }},
        {"sound_setvolumeto", [](const Statement &s) { s.sprite().volume = clampedVolume(s.numberInput("VOLUME")); return false; }},
        {"sound_changevolumeby",
         [](const Statement &s) {
             // The input is called VOLUME but holds the change, not the new level: 90 changed by
             // 25 comes to 115 and is held at 100.
             const double change = s.numberInput("VOLUME");
             s.sprite().volume = clampedVolume(s.sprite().volume + change);
             return false;
         }},
        {"sound_stopallsounds", [](const Statement &s) { s.runtime.stopSounds(); return false; }},
        {"sound_play", [](const Statement &s) { return playSoundStatement(s, false); }},
        {"sound_playuntildone", [](const Statement &s) { return playSoundStatement(s, true); }},
        {"stretch_setStretch",
         [](const Statement &s) {
             const double x = s.numberInput("X");
             const double y = s.numberInput("Y");
             s.sprite().stretchX = x;
             s.sprite().stretchY = y;
             return false;
         }},
        {"stretch_setStretchX", [](const Statement &s) { s.sprite().stretchX = s.numberInput("X"); return false; }},
        {"stretch_setStretchY", [](const Statement &s) { s.sprite().stretchY = s.numberInput("Y"); return false; }},
        {"quillombKeySimulation_pressKey",
         [](const Statement &s) {
             const QString key = s.textInput("KEY");
             const double seconds = s.numberInput("SECONDS");
             // Compared as text, which accepts both a real boolean, whose text is "true", and the
             // string "true".
             const bool andWait = s.textInput("AND_WAIT") == u"true";
             s.runtime.tapKey(key, seconds);
             // The short circuit matters: without andWait, wait() is not called and the thread's
             // waitUntil is left alone.
             return andWait && s.wait(seconds);
         }},
        {"sensing_resettimer", [](const Statement &s) { s.runtime.resetTimer(); return false; }},
        {"tolmarickTweening_tweenXY",
         [](const Statement &s) {
             const double seconds = s.numberInput("SEC");
             const double x = s.numberInput("X");
             const double y = s.numberInput("Y");
             // Only records the glide: start point, target and clock time are fixed now, and the
             // sprite's position is not touched here. The thread gives up the tick and stays on
             // the glide until it ends.
             GlideTween glide;
             glide.start = s.runtime.clock();
             // Zero, negative and NaN durations all become a millisecond, because each fails the
             // >= test. The duration is therefore always above zero.
             glide.duration = seconds >= 0.001 ? seconds : 0.001;
             glide.startX = s.sprite().x;
             glide.startY = s.sprite().y;
             glide.targetX = x;
             glide.targetY = y;
             glide.mode = s.textInput("MODE").toLower();
             glide.direction = s.textInput("DIRECTION").toLower();
             s.thread.glide = glide;
             return true;
         }},
        {"dovramoremotion_steptowards",
         [](const Statement &s) {
             const double x = s.numberInput("X");
             const double y = s.numberInput("Y");
             const double steps = s.numberInput("STEPS");
             MiralenSprite &sprite = s.sprite();
             const double distance = std::hypot(x - sprite.x, y - sprite.y);
             // Already being at the target would mean dividing by zero, so the sprite then stays
             // put. Otherwise the offset is scaled to the step length: from (0, 0) towards (3, 4)
             // the distance is 5, and 2.5 steps lead to (1.5, 2).
             if (distance > 0) {
                 sprite.x += (x - sprite.x) / distance * steps;
                 sprite.y += (y - sprite.y) / distance * steps;
             }
             return false;
         }},
        {"brakvelt_setStage", [](const Statement &s) { s.runtime.physics().setStage(s.field("stageType") == u"boxed"); return false; }},
        {"brakvelt_setGravity",
         [](const Statement &s) {
             const double gx = s.numberInput("gx");
             const double gy = s.numberInput("gy");
             s.runtime.physics().gravity(gx, gy);
             return false;
         }},
        {"brakvelt_setPhysics", [](const Statement &s) { s.runtime.physics().enable(s.thread.sprite); return false; }},
        {"brakvelt_disablePhysics", [](const Statement &s) { s.runtime.physics().disable(s.sprite()); return false; }},
        {"brakvelt_setVelocity",
         [](const Statement &s) {
             const double sx = s.numberInput("sx");
             const double sy = s.numberInput("sy");
             s.runtime.physics().setVelocity(s.thread.sprite, sx, sy);
             return false;
         }},
        {"brakvelt_changeVelocity",
         [](const Statement &s) {
             const double sx = s.numberInput("sx");
             const double sy = s.numberInput("sy");
             // Differs from brakvelt_setVelocity only in the final true.
             s.runtime.physics().setVelocity(s.thread.sprite, sx, sy, true);
             return false;
         }},
        {"brakvelt_setAngVelocity",
         [](const Statement &s) { s.runtime.physics().setAngularVelocity(s.thread.sprite, s.numberInput("force")); return false; }},
        {"brakvelt_applyAngForce",
         [](const Statement &s) { s.runtime.physics().torque(s.thread.sprite, s.numberInput("force")); return false; }},
        {"brakvelt_setRestitutionValue",
         [](const Statement &s) {
             s.runtime.physics().setRestitution(s.thread.sprite, s.numberInput("restitution"));
             return false;
         }},
        {"brakvelt_doTick", [](const Statement &s) { s.runtime.physics().tick(); return false; }},
        {"text_animateText",
         [](const Statement &s) {
             const QString text = s.textInput("TEXT");
             const QString animation = s.field("ANIMATE");
             MiralenSprite &sprite = s.sprite();
             sprite.text = text;
             // The animation is timed from this moment, so the start is renewed together with the
             // text and the animation name.
             sprite.textStart = s.runtime.clock();
             sprite.textAnimation = animation;
             if (animation != u"type")
                 return false;
             // Only "type" holds the script up, at 15 characters a second: 31 characters wait 30 /
             // 15 = 2 seconds, and texts of up to two characters wait 1/15. The <double> is
             // needed, since dividing whole numbers would give 0 for short texts.
             return s.wait(std::max<double>(1, text.size() - 1) / 15);
         }},
        {"text_startAnimate",
         [](const Statement &s) {
             // Restarts the animation on the text already shown and, unlike text_animateText,
             // never waits, not even for "type".
             s.sprite().textAnimation = s.textInput("ANIMATE");
             s.sprite().textStart = s.runtime.clock();
             return false;
         }},
        {"text_setFont", [](const Statement &s) { s.sprite().textFont = s.field("FONT"); return false; }},
        {"text_setColor", [](const Statement &s) { s.sprite().textColor = s.textInput("COLOR"); return false; }},
        {"text_setOutlineColor", [](const Statement &s) { s.sprite().textOutlineColor = s.textInput("COLOR"); return false; }},
        {"text_setWidth", [](const Statement &s) { s.sprite().textWidth = s.numberInput("WIDTH"); return false; }},
        {"text_setOutlineWidth", [](const Statement &s) { s.sprite().textOutlineWidth = s.numberInput("WIDTH"); return false; }},
        {"text_setShakeIntensity", [](const Statement &s) { s.sprite().textShake = s.numberInput("NUM"); return false; }},
    };
    return handlers;
}

} // namespace

bool executeStatement(MiralenRuntime &runtime, ScriptThread &thread, int block)
{
    const MiralenBlockTable &table = *thread.sprite->blocks;
    const auto &handlers = statementHandlers();
    const auto handler = handlers.find(table.opcode(block));
    if (handler == handlers.end())
        return false;
    // The Statement is a temporary that lives until the handler returns, which is as long as its
    // references are needed.
    return handler->second(Statement{runtime, thread, block, table.block(block)});
}

} // namespace games
