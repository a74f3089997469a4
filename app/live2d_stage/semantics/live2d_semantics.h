#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace live2d_stage {

// Turns loosely written Live2D control data (model output, JSON commands, toolbar requests, reply
// text) into the normalised plans the room animation plays. Everything is static: the embedded
// catalog and its indexes are built once at first use and never change. Nothing here fails on
// malformed content: what cannot be read is dropped or replaced by its default.
//
// A plan's keys, in order: "expression", "source" (only "streaming-speech"), "emotion",
// "expressionMix", "motion", "bodyPose", "behaviorActions", "parameters", "intensity",
// "durationMs", "delayMs", "priority", "interruptPolicy", "speechStyle".
class Live2DSemantics
{
public:
    // The decoded catalog: "actions", "emotionMatchers", "controlPrompt", "streamingPrompt".
    static const core::Json &data();
    // The catalog's action rows, in catalog order.
    static const core::Json &actions();

    // The lookup key of a value: its text form trimmed, lower-cased, with every run of white
    // space or "-" turned into one "_".
    static QString token(const core::Json &value);
    // A number, or numeric text, clamped to min..max; the fallback, unclamped, when the value is
    // not a finite number.
    static double bound(const core::Json &value, double min, double max, double fallback);

    // The action row a name resolves to, by id or alias; null for none.
    static const core::Json *definition(const core::Json &name);
    static const core::Json *definition(const QString &name);
    // The expression id a name resolves to (by id, emotion or alias), or "".
    static QString expression(const core::Json &name);

    // At most 8 action entries {"type", "side", "target", "intensity", "durationMs", "delayMs",
    // "style"}; entries without a delay start 72 % of the previous one's duration later.
    static core::Json normalizeActions(const core::Json &raw, double intensity);
    // {"mode", "priority", "minHoldMs", "blendInMs", "blendOutMs"}.
    static core::Json policy(const core::Json &raw, double priority);
    // At most 18 entries {"id", "value", "weight", "durationMs", "delayMs"} of known parameters.
    static core::Json parameters(const core::Json &raw);
    // The plan of a control object, or nothing when it names nothing playable.
    static std::optional<core::Json> step(const core::Json &control);
    // The parameter targets of one action entry at its intensity and timing.
    static core::Json targets(const core::Json &entry);
    // At most 12 plans: one per step of a "sequence", else the plan of the whole control.
    static core::Json sequence(const core::Json &control);
    // The plan a reply text suggests; always a plan.
    static core::Json infer(const QString &text);

    static QString controlPrompt();
    static QString streamingPrompt();
};

} // namespace live2d_stage
