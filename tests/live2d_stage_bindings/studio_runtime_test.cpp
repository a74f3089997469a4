// The binding of orvessa_studio_motion against the built library, with small scripts of the
// test's own.

#include "live2d_stage/bindings/studio_runtime.h"

#include "failure_text.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using core::Json;
using live2d_stage::StudioRuntime;
using live2d_stage::createStudioRuntime;

namespace {

// Returns its argument, so whatever comes back has crossed the binding in both directions.
const QString kEcho = QStringLiteral("function __studioInvoke(message) { return message; }");

// The source runs while the runtime is created, so errors at its top level surface here without an
// invoke. A runtime that does start is dropped at once.
QString startFailure(const QString &source)
{
    return test_support::failureText([&] { createStudioRuntime(source); });
}

// A message whose compact JSON text is exactly `bytes` UTF-8 bytes, padded with `unit`.
Json paddedTo(size_t bytes, const std::string &unit)
{
    // The empty message {"pad":""} takes 10 bytes. Whole units are added while they fit and single
    // x bytes fill the rest: 65,537 bytes with a 3-byte unit is 10 + 21,842 * 3 + 1. The unit must
    // not be empty, or the first loop never ends, and must need no JSON escaping, or the size is
    // off.
    const size_t frame = Json{{"pad", ""}}.dump().size();
    std::string pad;
    while (frame + pad.size() + unit.size() <= bytes)
        pad += unit;
    while (frame + pad.size() < bytes)
        pad += 'x';
    return {{"pad", pad}};
}

} // namespace

TEST(StudioRuntime, AScriptThatCannotStartRaisesTheHostText)
{
    EXPECT_EQ(startFailure(QStringLiteral("throw new Error('no stage tonight');")),
              "StateError: Error: no stage tonight");
    // The name exists but holds a number, which counts as having no entrypoint.
    EXPECT_EQ(startFailure(QStringLiteral("var __studioInvoke = 3;")), "StateError: Studio motion entrypoint missing");
    // Only the first 24 characters are compared, exactly the length of the expected text; what
    // follows is the script engine's own wording.
    EXPECT_EQ(startFailure(QStringLiteral("function (")).left(24), "StateError: SyntaxError:");
    // The host makes no handle for an empty source and says so.
    EXPECT_EQ(startFailure(QString()), "StateError: Cannot allocate Studio motion runtime");
}

TEST(StudioRuntime, InvokePassesOneObjectInAndOut)
{
    std::unique_ptr<StudioRuntime> runtime = createStudioRuntime(kEcho);
    // Mixes a fraction, an array and text of three and four UTF-8 bytes per character, so an error
    // in number or text conversion breaks the equality.
    const Json message = Json::parse(R"({"kind": "frame", "now": 1016.5, "text": "你好 🌸", "list": [1, 2]})");
    EXPECT_EQ(runtime->invoke(message), message);

    // After dispose each invoke fails with this error, while a second dispose is harmless.
    runtime->dispose();
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke(message); }),
              "StateError: Studio motion runtime is disposed");
    runtime->dispose();
}

// Three failures with three error types: 5 is valid JSON but no object, an absent answer is
// undefined and has no JSON text at all, and an exception inside the script is passed on with its
// message.
TEST(StudioRuntime, RepliesThatAreNoObjectsFailTheDecode)
{
    std::unique_ptr<StudioRuntime> runtime = createStudioRuntime(QStringLiteral(
        "function __studioInvoke(m) { if (m.kind === 'fail') throw new Error('bad frame'); return m.answer; }"));
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke({{"answer", 5}}); }),
              "TypeError: Studio motion reply is not a JSON object");
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke({{"kind", "none"}}); }),
              "FormatError: Studio motion reply is not JSON");
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke({{"kind", "fail"}}); }), "StateError: Error: bad frame");
    // A failed call leaves the runtime usable.
    EXPECT_EQ(runtime->invoke({{"answer", {{"ok", true}}}}), Json::parse(R"({"ok": true})"));
}

// The limit of 65,536 bytes is inclusive. It is tried with a one-byte and a three-byte character,
// because a limit counted in characters would behave the same for "x" but not for the other.
TEST(StudioRuntime, MessagesAreMeasuredInUtf8Bytes)
{
    std::unique_ptr<StudioRuntime> runtime = createStudioRuntime(kEcho);
    for (const std::string unit : {"x", "字"}) {
        SCOPED_TRACE(unit);
        const Json largest = paddedTo(65536, unit);
        ASSERT_EQ(largest.dump().size(), 65536u);
        EXPECT_EQ(runtime->invoke(largest), largest);

        // The host refuses the call before running it: the error is the one of the previous
        // call, which succeeded.
        const Json tooLarge = paddedTo(65537, unit);
        ASSERT_EQ(tooLarge.dump().size(), 65537u);
        EXPECT_EQ(test_support::failureText([&] { runtime->invoke(tooLarge); }), "StateError: ");
    }
    // Fewer than 65,536 characters, but more bytes.
    const Json wide = paddedTo(65538, "字");
    // The text is 10 + 21,842 + 2 = 21,854 characters long, far below the limit, yet 65,538 bytes.
    EXPECT_LT(core::jsonDumpText(wide).size(), 65536);
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke(wide); }), "StateError: ");
}

namespace {

// What a frame answer read into a StudioFrame says, compared as one value.
struct FrameReading
{
    // Holds kNoFailure after a successful call, so it is compared in every case.
    QString failure;
    std::vector<std::tuple<QString, std::optional<double>, std::optional<double>>> rows;
    std::optional<QString> expression;
    bool planActive = false;
    bool operator==(const FrameReading &) const = default;
};

// Runs one invoke on a frame that already holds data and copies what it says. After a failure only
// the error text is returned; what the frame then contains is deliberately not compared.
FrameReading readWith(const std::function<void(live2d_stage::StudioFrame &)> &invoke)
{
    FrameReading reading;
    live2d_stage::StudioFrame frame;
    // Left from an earlier frame: the reading must replace all of it.
    frame.appendRow().id = QStringLiteral("Stale");
    frame.expression = QStringLiteral("stale");
    frame.planActive = true;
    reading.failure = test_support::failureText([&] { invoke(frame); });
    if (reading.failure != test_support::kNoFailure)
        return reading;
    // rowCount says how many rows belong to this frame, so the loop goes by it and not by the size
    // of rows.
    for (std::size_t at = 0; at < frame.rowCount; ++at)
        reading.rows.emplace_back(frame.rows[at].id, frame.rows[at].value, frame.rows[at].weight);
    reading.expression = frame.expression;
    reading.planActive = frame.planActive;
    return reading;
}

// Lets a failed comparison print both readings in full; "-" stands for a value that is not there.
std::ostream &operator<<(std::ostream &out, const FrameReading &reading)
{
    out << "failure '" << reading.failure.toStdString() << "' rows [";
    for (const auto &[id, value, weight] : reading.rows)
        out << " {" << id.toStdString() << ", " << (value ? std::to_string(*value) : "-") << ", "
            << (weight ? std::to_string(*weight) : "-") << "}";
    return out << " ] expression " << (reading.expression ? reading.expression->toStdString() : "-") << " active "
               << reading.planActive;
}

} // namespace

// The host reads a frame answer where the engine keeps it when it can; whatever the answer, the
// frame must read as the answer's JSON text reads. Each answer is a script body's return value,
// run in a fresh runtime so that what one does to the prototypes stays there.
TEST(StudioRuntime, FrameAnswersReadAsTheirJsonText)
{
    // Each entry is a name for the trace and a function body. No expected result is listed,
    // because the two ways of reading are compared with each other, so a new case needs only a
    // body. Many entries rest on JSON.stringify rules: NaN and array holes are written as null,
    // undefined members are left out, and toJSON replaces the object. The sparse array has little
    // in memory but 70,000 holes, which come to about 350,000 characters of text.
    const std::vector<std::pair<const char *, const char *>> answers{
        {"the shipped shape",
         "return {parameters: [{id: 'ParamAngleX', value: 12.5, weight: 1}, "
         "{id: 'ParamEyeLOpen', value: 0.0001, weight: 0.25}], expression: 'smile', planActive: true};"},
        {"members missing", "return {parameters: [{id: 'A', value: 1}, {value: 2, weight: 1}, {id: 'C'}, {}]};"},
        {"nothing at all", "return {};"},
        {"numbers that are not",
         "return {parameters: [{id: 'A', value: '0.5', weight: 1}, {id: 'B', value: null, weight: 1}, "
         "{id: 'C', value: NaN, weight: 1}, {id: 'D', value: 1, weight: -Infinity}, "
         "{id: 'E', value: true, weight: 1}, {id: 'F', value: undefined, weight: 1}]};"},
        {"extreme numbers",
         "return {parameters: [{id: 'A', value: -0, weight: 1e21}, {id: 'B', value: 5e-324, weight: 2}, "
         "{id: 'C', value: 9007199254740993, weight: -1.7976931348623157e308}, "
         "{id: 'D', value: 1152921504606846976, weight: 0.1 + 0.2}]};"},
        {"rows that are no objects",
         "return {parameters: [1, 'two', null, undefined, true, , [3], {id: 'A', value: 1, weight: 1}]};"},
        {"nested values",
         "return {parameters: [{id: 'A', value: {v: 1}, weight: 1}, {id: {name: 'B'}, value: 1, weight: 1}]};"},
        {"extra members", "return {parameters: [{id: 'A', value: 1, weight: 1, note: {deep: [1, 2]}}], debug: {x: 1}};"},
        {"parameters no array", "return {parameters: {0: {id: 'A', value: 1, weight: 1}, length: 1}};"},
        {"parameters a text", "return {parameters: 'rows', expression: null, planActive: 1};"},
        {"planActive not a boolean true", "return {planActive: 'true', expression: 3};"},
        {"texts JSON escapes",
         "return {parameters: [{id: 'Say \"hi\"\\\\', value: 1, weight: 1}], expression: 'tab\\there'};"},
        {"texts past ASCII", "return {parameters: [{id: '参数', value: 1, weight: 1}], expression: '微笑 🌸'};"},
        {"a lone surrogate", "return {parameters: [{id: String.fromCharCode(0xD83D), value: 1, weight: 1}]};"},
        {"ids that are no texts",
         "return {parameters: [{id: 12.5, value: 1, weight: 1}, {id: true, value: 1, weight: 1}, "
         "{id: null, value: 1, weight: 1}]};"},
        {"a row's own toJSON",
         "return {parameters: [{id: 'A', value: 1, weight: 1, "
         "toJSON: function () { return {id: 'B', value: 2, weight: 1}; }}]};"},
        {"a hidden toJSON",
         "var row = {id: 'A', value: 1, weight: 1}; "
         "Object.defineProperty(row, 'toJSON', {value: function () { return 'none'; }}); return {parameters: [row]};"},
        {"toJSON for every object",
         "Object.prototype.toJSON = function () { return {parameters: []}; }; "
         "return {parameters: [{id: 'A', value: 1, weight: 1}]};"},
        {"inherited and hidden members",
         "var row = Object.create({value: 3}); row.id = 'A'; row.weight = 1; var other = {id: 'B', weight: 1}; "
         "Object.defineProperty(other, 'value', {value: 4}); return {parameters: [row, other]};"},
        {"boxed values and dates",
         "return {parameters: [new Date(0), {id: 'A', value: new Number(2), weight: 1}], "
         "expression: new String('shy')};"},
        {"getters",
         "var row = {id: 'A', weight: 1}; "
         "Object.defineProperty(row, 'value', {get: function () { return 7; }, enumerable: true}); "
         "return {parameters: [row]};"},
        {"a getter that throws",
         "var row = {id: 'A', weight: 1}; Object.defineProperty(row, 'value', "
         "{get: function () { throw new Error('no value'); }, enumerable: true}); return {parameters: [row]};"},
        {"symbols", "var row = {id: Symbol('A'), value: 1, weight: 1}; return {parameters: [row, Symbol('B')]};"},
        {"an array prototype's element",
         "Array.prototype[1] = {id: 'Inherited', value: 1, weight: 1}; "
         "var rows = [{id: 'A', value: 1, weight: 1}]; rows.length = 2; return {parameters: rows};"},
        {"a cycle",
         "var row = {id: 'A', value: 1, weight: 1}; var answer = {parameters: [row]}; row.self = answer; "
         "return answer;"},
        {"no object", "return [1, 2];"},
        {"no JSON form", "return undefined;"},
        {"past the answer limit",
         "var rows = []; for (var i = 0; i < 2500; i++) "
         "rows.push({id: 'ParamLongName' + i, value: 0.123456789 * i, weight: 1}); return {parameters: rows};"},
        {"a sparse array past the limit", "var rows = []; rows.length = 70000; return {parameters: rows};"},
        {"just within the limit",
         "var rows = []; for (var i = 0; i < 1900; i++) "
         "rows.push({id: 'ParamLongName' + i, value: 0.123456789 * i, weight: 1}); return {parameters: rows};"},
    };
    // One script serves all cases: the body travels in the message and is compiled at each call.
    // Code made by new Function runs in the global scope, so its changes to Object.prototype or
    // Array.prototype reach the whole runtime.
    const QString script = QStringLiteral("function __studioInvoke(m) { return (new Function(m.body))(); }");
    for (const auto &[name, body] : answers) {
        SCOPED_TRACE(name);
        const Json message{{"kind", "frame"}, {"body", body}};
        // Two runtimes, since each body is run twice, and one that alters a prototype would
        // otherwise change the second reading.
        std::unique_ptr<StudioRuntime> direct = createStudioRuntime(script);
        std::unique_ptr<StudioRuntime> throughText = createStudioRuntime(script);
        // A virtual call, so an override in the created runtime is used if there is one.
        const FrameReading read = readWith([&](auto &frame) { direct->invokeFrame(message, frame); });
        // The qualified name turns virtual dispatch off and runs the base class's invokeFrame on
        // the same kind of runtime, which gives the reading to compare with.
        const FrameReading decoded =
            readWith([&](auto &frame) { throughText->StudioRuntime::invokeFrame(message, frame); });
        // Covers failures as well: for a getter that throws, a cycle or an answer past the limit,
        // both ways have to report the same error text.
        EXPECT_EQ(read, decoded);
    }
}
