/*
 * Reads control data under many alternative key names and rewrites it as plans with fixed keys and
 * bounded numbers. sequence() and infer() both lead to step(), which lays a nested control over
 * the outer one, resolves names through the catalog and reference indexes, and then has
 * normalizeActions(), parameters() and policy() build the parts. targets() comes afterwards: it
 * takes one finished action entry and works out the parameter values for its intensity. The
 * functions build new values and leave the shared catalog unchanged.
 */
#include "live2d_stage/semantics/live2d_semantics.h"

#include "live2d_stage/semantics/semantics_catalog.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

using core::Json;

namespace {

// The limits count different things. kMaxActions and kMaxSequenceSteps count the entries read, so
// one that resolves to nothing still uses up a place, while kMaxParameters counts the entries
// kept.
constexpr size_t kMaxActions = 8;
constexpr size_t kMaxParameters = 18;
constexpr size_t kMaxSequenceSteps = 12;
constexpr size_t kMaxMixEntries = 3;
// Actions written without a delay start this share of the previous one's duration later.
constexpr double kActionOverlap = 0.72;

// One lasting null value, so that orNull() can return a reference even when there is nothing to
// refer to.
const Json kNull;

const Json &orNull(const Json *value)
{
    return value ? *value : kNull;
}

// Infinity is treated like a missing number and gives the fallback, not the nearer limit.
double clampNumber(double value, double min, double max, double fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::max(min, std::min(value, max));
}

// The first key with a non-null value decides. If that value is not a number the fallback applies;
// the later keys are not tried.
double boundPresent(const Json &object, std::initializer_list<std::string_view> keys, double min, double max,
                    double fallback)
{
    return Live2DSemantics::bound(orNull(firstPresent(object, keys)), min, max, fallback);
}

QString sideOf(const Json &item, const Json &row)
{
    // "direction" is read only when "side" is absent or null. A word outside the four directions,
    // after the short forms are expanded, gives way to the row's default side.
    QString side = Live2DSemantics::token(orNull(firstPresent(item, {"side", "direction"})));
    if (side == u"l")
        side = QStringLiteral("left");
    else if (side == u"r")
        side = QStringLiteral("right");
    else if (side == u"u")
        side = QStringLiteral("up");
    else if (side == u"d")
        side = QStringLiteral("down");
    if (side == u"left" || side == u"right" || side == u"up" || side == u"down")
        return side;
    return core::jsonText(row, "defaultSide");
}

struct MixEntry
{
    QString id;
    double weight = 0;
};

// Collects the named expressions with their weights, strongest first. A row without a weight
// counts 1 if it names the main expression and 0.5 otherwise.
std::vector<MixEntry> expressionMix(const Json &control, const QString &expression)
{
    std::vector<MixEntry> mix;
    for (const Json &row : core::jsonRows(core::jsonMember(control, "expressionMix"))) {
        const QString id = Live2DSemantics::expression(orNull(firstPresent(row, {"expression", "key", "id"})));
        const double weight =
            Live2DSemantics::bound(core::jsonMember(row, "weight"), 0, 1, id == expression ? 1.0 : 0.5);
        // Unknown expressions and weights of 0.02 or less are dropped before merging, so several
        // tiny weights for one expression do not add up.
        if (id.isEmpty() || !(weight > 0.02))
            continue;
        const auto known = std::find_if(mix.begin(), mix.end(), [&](const MixEntry &entry) { return entry.id == id; });
        if (known == mix.end())
            mix.push_back({id, weight});
        else
            known->weight += weight;
    }
    // Repeated expressions were summed above and can exceed 1: 0.7 and 0.6 make 1.3, which becomes
    // 1.
    for (MixEntry &entry : mix)
        entry.weight = std::clamp(entry.weight, 0.0, 1.0);
    // The stable sort keeps the input order for equal weights, which matters because step() takes
    // the first entry as the main expression.
    std::stable_sort(mix.begin(), mix.end(), [](const MixEntry &a, const MixEntry &b) { return a.weight > b.weight; });
    return mix;
}

// Fills a plan with fewer than five actions up from the expression's default actions.
void topUpFromExpression(Json &actions, const QString &expression, double intensity)
{
    const Json *row = expression.isEmpty() ? nullptr : referenceExpression(expression);
    if (!row)
        return;
    // A plan with three actions has room for two more; one with five or more is left as it is.
    const size_t room = actions.size() < 5 ? 5 - actions.size() : 0;
    Json extra = Json::array();
    for (const Json &action : core::jsonRows(core::jsonMember(*row, "actions"))) {
        if (extra.size() >= room)
            break;
        const Json &type = core::jsonMember(action, "type");
        // An action type already in the plan is not added a second time.
        const bool taken = std::any_of(actions.begin(), actions.end(),
                                       [&](const Json &entry) { return core::jsonMember(entry, "type") == type; });
        if (!taken)
            extra.push_back(action);
    }
    // The extras are normalised as a list of their own, so their running delay starts again at 0
    // and they play alongside the plan's actions, not after them.
    for (Json &entry : Live2DSemantics::normalizeActions(extra, intensity))
        actions.push_back(std::move(entry));
}

} // namespace

const Json &Live2DSemantics::data()
{
    return SemanticsCatalog::instance().data;
}

const Json &Live2DSemantics::actions()
{
    return SemanticsCatalog::instance().actions;
}

// "Look  At-Chat" becomes "look_at_chat", and " - " between two words becomes a single "_". An
// underscore already in the text is copied and does not join a run, so "a_-b" becomes "a__b".
QString Live2DSemantics::token(const Json &value)
{
    const QString text = core::jsonScalarText(value).trimmed().toLower();
    QString key;
    key.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == u'-') {
            if (!inRun)
                key += u'_';
            inRun = true;
        } else {
            key += c;
            inRun = false;
        }
    }
    return key;
}

// Accepts numeric text through parsedNumber(), so "0.4" counts as 0.4.
double Live2DSemantics::bound(const Json &value, double min, double max, double fallback)
{
    return clampNumber(parsedNumber(value), min, max, fallback);
}

// The row returned belongs to the shared catalog, so callers may keep the pointer but get read
// access only.
const Json *Live2DSemantics::definition(const Json &name)
{
    const SemanticsCatalog &catalog = SemanticsCatalog::instance();
    const auto it = catalog.actionIndex.constFind(token(name));
    return it == catalog.actionIndex.constEnd() ? nullptr : &catalog.actions[size_t(*it)];
}

const Json *Live2DSemantics::definition(const QString &name)
{
    // Wrapped as JSON so that both overloads build the lookup key in the same way.
    return definition(Json(core::toUtf8(name)));
}

QString Live2DSemantics::expression(const Json &name)
{
    return expressionIndex().value(token(name));
}

// Replaces each name with the id of its catalog row, so later code need not know about aliases.
// Entries that match no row are skipped and do not move the running delay.
Json Live2DSemantics::normalizeActions(const Json &raw, double intensity)
{
    Json entries = Json::array();
    if (!raw.is_array())
        return entries;
    // Not clamped: a long run of undelayed actions may start past the delay limit.
    double runningDelay = 0;
    const size_t considered = std::min(raw.size(), kMaxActions);
    for (size_t i = 0; i < considered; ++i) {
        const Json &rawItem = raw[i];
        // A bare string is short for an entry that has just a type.
        const Json item = rawItem.is_string() ? Json{{"type", rawItem}} : core::jsonMap(rawItem);
        const Json *row = definition(orNull(firstPresent(item, {"type", "action", "name", "motion", "id"})));
        if (!row)
            continue;

        // NaN stands for "not given"; clampNumber() turns it into the row's default duration.
        // Milliseconds win over seconds when both are present: a "duration" of 1.8 becomes 1800,
        // and one of 0.1 becomes 100 and is raised to 260.
        double durationMs = std::nan("");
        if (const Json *milliseconds = firstPresent(item, {"durationMs"}))
            durationMs = parsedNumber(*milliseconds);
        else if (const Json *seconds = firstPresent(item, {"duration", "seconds"}))
            durationMs = parsedNumber(*seconds) * 1000;
        const double duration =
            clampNumber(durationMs, 260, 5200, numberAt(*row, "defaultDurationMs", 1200));

        // Tests whether the key exists, not its value. An entry with a null delay therefore starts
        // at the running delay but does not advance it.
        const bool explicitDelay =
            item.contains("delayMs") || item.contains("offsetMs") || item.contains("delay") || item.contains("offset");
        double delayMs = std::nan("");
        if (const Json *milliseconds = firstPresent(item, {"delayMs", "offsetMs"}))
            delayMs = parsedNumber(*milliseconds);
        else if (const Json *seconds = firstPresent(item, {"delay", "offset"}))
            delayMs = parsedNumber(*seconds) * 1000;
        // A given delay is taken as it stands, not added to the running delay of the entries
        // before it.
        const double delay = clampNumber(delayMs, 0, 12000, runningDelay);

        Json entry = Json::object();
        entry["type"] = core::jsonMember(*row, "id");
        entry["side"] = core::toUtf8(sideOf(item, *row));
        entry["target"] = core::toUtf8(core::jsonScalarText(orNull(firstPresent(item, {"target", "to"}))).trimmed());
        entry["intensity"] = boundPresent(item, {"intensity", "strength"}, 0.05, 1, intensity);
        entry["durationMs"] = duration;
        entry["delayMs"] = delay;
        entry["style"] = core::toUtf8(token(core::jsonMember(item, "style")));
        entries.push_back(std::move(entry));

        // Three undelayed actions lasting 1000, 1200 and 800 ms start at 0, 720 and 1584, since 72
        // % of 1000 is 720 and 72 % of 1200 is 864. Actions with their own delay leave this sum
        // alone.
        if (!explicitDelay)
            runningDelay += std::round(duration * kActionOverlap);
    }
    return entries;
}

Json Live2DSemantics::policy(const Json &raw, double priority)
{
    // A bare string is short for a policy that has just a mode.
    const Json given = raw.is_string() ? Json{{"mode", raw}} : core::jsonMap(raw);
    QString mode = token(orNull(firstPresent(given, {"mode", "type"})));
    static const QStringList modes = {QStringLiteral("blend"), QStringLiteral("replace"), QStringLiteral("queue"),
                                      QStringLiteral("protect"), QStringLiteral("ignore")};
    // An unknown or missing mode becomes "blend", so the plan has one of the five modes in every
    // case.
    if (!modes.contains(mode))
        mode = QStringLiteral("blend");
    Json policy = Json::object();
    policy["mode"] = core::toUtf8(mode);
    policy["priority"] = bound(core::jsonMember(given, "priority"), 0, 10, priority);
    policy["minHoldMs"] = boundPresent(given, {"minHoldMs", "min_hold_ms"}, 0, 5000, 260);
    policy["blendInMs"] = boundPresent(given, {"blendInMs", "blend_in_ms"}, 0, 1200, 300);
    policy["blendOutMs"] = boundPresent(given, {"blendOutMs", "blend_out_ms"}, 0, 1200, 520);
    return policy;
}

// Takes either a list of rows or an object keyed by parameter, brings both to the same row form,
// and then keeps the rows whose name and value can be read.
Json Live2DSemantics::parameters(const Json &raw)
{
    Json rows = Json::array();
    if (raw.is_array()) {
        rows = core::jsonRows(raw);
    } else if (raw.is_object()) {
        // {"x": 0.5} becomes a row with id "x" and value 0.5. If the value is an object, its
        // fields are copied into the row after the key, so an "id" field inside it replaces the
        // key.
        for (auto it = raw.begin(); it != raw.end(); ++it) {
            Json row = {{"id", it.key()}};
            if (it.value().is_object()) {
                for (auto field = it.value().begin(); field != it.value().end(); ++field)
                    row[field.key()] = field.value();
            } else {
                row["value"] = it.value();
            }
            rows.push_back(std::move(row));
        }
    }

    const QHash<QString, ParameterControl> &controls = parameterIndex();
    Json entries = Json::array();
    for (const Json &row : rows) {
        if (entries.size() >= kMaxParameters)
            break;
        const Json &name = orNull(firstPresent(row, {"id", "parameterId", "param", "key", "name"}));
        const auto control = controls.constFind(token(name));
        if (control == controls.constEnd())
            continue;
        const double value = parsedNumber(orNull(firstPresent(row, {"value", "target", "amount", "to"})));
        // There is no sensible default for a target value, so the row is dropped instead of being
        // given one.
        if (!std::isfinite(value))
            continue;
        Json entry = Json::object();
        entry["id"] = core::toUtf8(control->id);
        // A control without a limit on one side holds an infinity there, which leaves the value
        // unchanged on that side.
        entry["value"] = std::max(control->min, std::min(value, control->max));
        entry["weight"] = bound(core::jsonMember(row, "weight"), 0, 1, 0.85);
        // "duration" and "delay" are in milliseconds here, unlike in action entries, where they
        // are in seconds.
        entry["durationMs"] = boundPresent(row, {"durationMs", "duration", "timeMs", "time"}, 250, 12000, 900);
        entry["delayMs"] = boundPresent(row, {"delayMs", "delay", "offsetMs"}, 0, 12000, 0);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Builds one plan in dependent stages: the expression comes first because the action top-up needs
// it, and the actions come before the default priority and duration, which are derived from them.
std::optional<Json> Live2DSemantics::step(const Json &control)
{
    Json merged = core::jsonMap(control);
    // Fields of the nested object override the outer ones. A "pose" given as a plain string is no
    // overlay and is read below as the name of a pose.
    if (const Json *nested = firstPresent(merged, {"live2d", "act", "pose"}); nested && nested->is_object()) {
        // Copied because the loop writes into merged, which holds the nested object itself;
        // iterating over the original could break when its parent changes.
        const Json overlay = *nested;
        for (auto it = overlay.begin(); it != overlay.end(); ++it)
            merged[it.key()] = it.value();
    }

    QString expressionId =
        expression(orNull(firstPresent(merged, {"expression", "expressionId", "face", "emotion", "mood"})));
    const double intensity = bound(core::jsonMember(merged, "intensity"), 0, 1, 0.65);

    const std::vector<MixEntry> mix = expressionMix(merged, expressionId);
    // A mix overrides the single expression field: its strongest entry becomes the main
    // expression.
    if (!mix.empty())
        expressionId = mix.front().id;

    const Json *pose = definition(orNull(firstPresent(merged, {"bodyPose", "pose", "posture", "motion", "action"})));

    Json actions = normalizeActions(orNull(firstPresent(merged, {"behaviorActions", "actions"})), intensity);
    // A pose named without usable actions is played as an action itself. The plan's duration is
    // handed on in milliseconds, and a null one lets the row's default apply.
    if (actions.empty() && pose) {
        const Json item = {{"type", core::jsonMember(*pose, "id")},
                           {"durationMs", orNull(firstPresent(merged, {"durationMs", "duration"}))}};
        actions = normalizeActions(Json::array({item}), intensity);
    }
    topUpFromExpression(actions, expressionId, intensity);

    Json parameters =
        Live2DSemantics::parameters(orNull(firstPresent(merged, {"parameters", "parameterTargets", "params"})));

    // Only now is it known that nothing resolved. A recognised pose alone is enough for a plan,
    // because it has become an action above.
    if (expressionId.isEmpty() && actions.empty() && parameters.empty())
        return std::nullopt;

    double strongestAction = 0;
    // The plan lasts until its latest action ends, and at least 1200 ms by default: an action
    // delayed by 720 and lasting 1200 gives 1920.
    double actionsEndMs = 1200;
    for (const Json &entry : actions) {
        if (const Json *row = definition(core::jsonMember(entry, "type")))
            strongestAction = std::max(strongestAction, numberAt(*row, "vtsPriority"));
        actionsEndMs = std::max(actionsEndMs, numberAt(entry, "delayMs")
                                                  + numberAt(entry, "durationMs"));
    }
    const bool expressive = !expressionId.isEmpty() && expressionId != u"neutral";
    // With a strongest vtsPriority of 5, an intensity of 0.65 and an expression other than
    // neutral, this is 3.6 + 1 + 0.975 + 0.4 = 5.975. A priority in the control replaces it.
    const double priorityFallback =
        std::clamp(strongestAction * 0.72 + 1 + 1.5 * intensity + (expressive ? 0.4 : 0.0), 0.0, 10.0);
    const double priority = bound(core::jsonMember(merged, "priority"), 0, 10, priorityFallback);
    // At plan level "duration" and "delay" count in milliseconds.
    const double durationMs =
        boundPresent(merged, {"durationMs", "duration"}, 800, 12000, std::clamp(actionsEndMs, 800.0, 12000.0));

    Json plan = Json::object();
    plan["expression"] = expressionId.isEmpty() ? std::string("neutral") : core::toUtf8(expressionId);
    if (core::isText(core::jsonMember(merged, "source"), "streaming-speech"))
        plan["source"] = "streaming-speech";
    // Passed on as written, without resolving it to a known name.
    plan["emotion"] = orNull(firstPresent(merged, {"emotion", "mood"}));
    Json mixEntries = Json::array();
    // The mix is sorted, so the cut keeps the three strongest expressions.
    for (size_t i = 0; i < std::min(mix.size(), kMaxMixEntries); ++i)
        mixEntries.push_back({{"expression", core::toUtf8(mix[i].id)}, {"weight", mix[i].weight}});
    // Without a usable mix, the resolved expression id is entered alone at full weight.
    if (mixEntries.empty())
        mixEntries.push_back({{"expression", core::toUtf8(expressionId)}, {"weight", 1.0}});
    plan["expressionMix"] = std::move(mixEntries);
    const std::string bodyPose = pose ? core::toUtf8(core::jsonText(*pose, "bodyPose")) : std::string();
    plan["motion"] = bodyPose;
    plan["bodyPose"] = bodyPose;
    plan["behaviorActions"] = std::move(actions);
    plan["parameters"] = std::move(parameters);
    plan["intensity"] = intensity;
    plan["durationMs"] = durationMs;
    plan["delayMs"] = boundPresent(merged, {"delayMs", "delay"}, 0, 12000, 0);
    plan["priority"] = priority;
    // The policy takes over the plan's final priority unless it names its own.
    plan["interruptPolicy"] = policy(orNull(firstPresent(merged, {"interruptPolicy", "interrupt"})), priority);
    plan["speechStyle"] = orNull(firstPresent(merged, {"speechStyle", "speech_style"}));
    return plan;
}

// Looks up the row's target list for the entry's side. Each value is a constant plus a coefficient
// times the intensity: 0.1 and 0.5 at intensity 0.8 give 0.5.
Json Live2DSemantics::targets(const Json &entry)
{
    Json targets = Json::array();
    const Json *row = definition(core::jsonMember(entry, "type"));
    if (!row)
        return targets;
    const Json &side = core::jsonMember(entry, "side");
    const Json &lists = core::jsonMember(*row, "targets");
    const Json &list = core::jsonMember(lists, side.is_null() ? std::string() : core::jsonScalarUtf8(side));
    const double intensity = bound(core::jsonMember(entry, "intensity"), 0.05, 1, 0.72);
    for (const Json &target : core::jsonRows(list)) {
        // Works on a copy, which keeps the target's other fields and leaves the catalog row as it
        // is.
        Json scaled = target;
        scaled["value"] = numberAt(target, "constant")
                          + numberAt(target, "coefficient") * intensity;
        scaled["durationMs"] = core::jsonMember(entry, "durationMs");
        scaled["delayMs"] = core::jsonMember(entry, "delayMs");
        targets.push_back(std::move(scaled));
    }
    return targets;
}

Json Live2DSemantics::sequence(const Json &control)
{
    const Json given = core::jsonMap(control);
    const Json nested = core::jsonMap(orNull(firstPresent(given, {"live2d", "act"})));
    // A sequence on the outer object takes precedence over one inside "live2d" or "act".
    const Json *steps = firstPresent(given, {"sequence"});
    if (!steps)
        steps = firstPresent(nested, {"sequence"});

    Json plans = Json::array();
    if (steps && steps->is_array() && !steps->empty()) {
        const Json rows = core::jsonRows(*steps);
        for (size_t i = 0; i < std::min(rows.size(), kMaxSequenceSteps); ++i) {
            // Each step is read by itself and inherits nothing from the surrounding control. Steps
            // that give no plan are left out.
            if (std::optional<Json> plan = step(rows[i]))
                plans.push_back(std::move(*plan));
        }
        // A sequence that is not empty settles the result even if none of its steps gave a plan;
        // the whole control is used only when there is no sequence or it is empty.
        return plans;
    }
    if (std::optional<Json> plan = step(given))
        plans.push_back(std::move(*plan));
    return plans;
}

Json Live2DSemantics::infer(const QString &text)
{
    const SemanticsCatalog &catalog = SemanticsCatalog::instance();
    Json control = {{"expression", "neutral"}, {"emotion", "neutral"}};
    // The first matcher that fits decides, so the order in the catalog is the order of precedence.
    for (const SemanticsCatalog::Matcher &matcher : catalog.emotionMatchers) {
        if (matcher.pattern.test(text)) {
            control["expression"] = matcher.expression;
            control["emotion"] = matcher.emotion;
            break;
        }
    }
    // The default actions, timed in seconds: the first lasts 1000 ms, the second 1800 ms after a
    // delay of 100 ms.
    control["actions"] = Json::array({{{"type", "look_at_chat"}, {"duration", 1.0}},
                                      {{"type", "breathe"}, {"duration", 1.8}, {"delay", 0.1}}});
    for (size_t i = 0; i < catalog.actions.size(); ++i) {
        // An empty pattern would match every text, so rows without one are skipped.
        if (catalog.actionPatterns[i].source().isEmpty() || !catalog.actionPatterns[i].test(text))
            continue;
        // Replaces the default actions instead of adding to them. step() may still fill the plan
        // up from the expression.
        control["actions"] = core::jsonMember(catalog.actions[i], "fallbackActions");
        break;
    }
    // The expression is always one the reference data knows, so a plan always comes out.
    return step(control).value_or(Json::object());
}

QString Live2DSemantics::controlPrompt()
{
    return core::jsonScalarText(core::jsonMember(data(), "controlPrompt"));
}

QString Live2DSemantics::streamingPrompt()
{
    return core::jsonScalarText(core::jsonMember(data(), "streamingPrompt"));
}

} // namespace live2d_stage
