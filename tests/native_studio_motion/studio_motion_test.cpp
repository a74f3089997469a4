/*
 * Loads the motion library at run time and drives its C interface the way a host does: create a
 * runtime from script text, ask whether it is ready, send JSON calls, read the answer or the error
 * text, and destroy it. The tests share one loaded library but build their own runtimes, so script
 * state does not leak between them. They pin down the limits on size, time, memory and stack, the
 * exact error texts, and what a handle still offers after a failure. A bad pointer or size yields
 * no handle at creation, while a script that fails to load yields a handle that is not ready and
 * keeps its error.
 */
#include "studio_motion.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The application binds each export by library name and symbol; the tests do the same.
class StudioLibrary
{
public:
    StudioLibrary()
    {
        // RTLD_NOW resolves undefined functions here, so a library with a missing dependency fails
        // at load and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the global
        // scope.
        m_library = dlopen("liborvessa_studio_motion.so", RTLD_NOW | RTLD_LOCAL);
        if (!m_library) {
            // The text must be fetched before another dl call replaces it. Returning here leaves
            // the function pointers null, and the non-empty failure makes loaded() false.
            m_failure = dlerror();
            return;
        }
        create = resolve<OvStudioCreateFunction>("ov_studio_create");
        ready = resolve<OvStudioReadyFunction>("ov_studio_ready");
        error = resolve<OvStudioErrorFunction>("ov_studio_error");
        call = resolve<OvStudioCallFunction>("ov_studio_call");
        callFrame = resolve<OvStudioCallFrameFunction>("ov_studio_call_frame");
        destroy = resolve<OvStudioDestroyFunction>("ov_studio_destroy");
    }
    ~StudioLibrary()
    {
        if (m_library)
            dlclose(m_library);
    }

    // Covers both kinds of failure, since a missing library and a missing export each leave text
    // in m_failure.
    bool loaded() const { return m_failure.empty(); }
    const std::string &failure() const { return m_failure; }
    void *symbol(const char *name) const { return m_library ? dlsym(m_library, name) : nullptr; }

    OvStudioCreateFunction create = nullptr;
    OvStudioReadyFunction ready = nullptr;
    OvStudioErrorFunction error = nullptr;
    OvStudioCallFunction call = nullptr;
    OvStudioCallFrameFunction callFrame = nullptr;
    OvStudioDestroyFunction destroy = nullptr;

private:
    template<typename Function>
    Function resolve(const char *name)
    {
        void *address = dlsym(m_library, name);
        // Appends instead of stopping, so one run names every export that is missing.
        if (!address)
            m_failure += std::string("missing ") + name + "; ";
        return reinterpret_cast<Function>(address);
    }

    void *m_library = nullptr;
    std::string m_failure;
};

StudioLibrary &library()
{
    // Loaded on first use and kept until the process exits, so the function pointers outlive the
    // runtimes that the tests hold in local variables.
    static StudioLibrary instance;
    return instance;
}

struct StudioRelease
{
    // unique_ptr does not call its deleter for a null pointer, so a refused creation never reaches
    // destroy through this path.
    void operator()(OvStudio *studio) const { library().destroy(studio); }
};
using Studio = std::unique_ptr<OvStudio, StudioRelease>;

Studio createStudio(const std::string &source)
{
    return Studio(library().create(source.c_str(), static_cast<uint32_t>(source.size())));
}

const char *callStudio(const Studio &studio, const std::string &json)
{
    // The text returned belongs to the runtime, so callers must not free it. A test that needs it
    // beyond the next accepted call should copy it.
    return library().call(studio.get(), json.c_str(), static_cast<uint32_t>(json.size()));
}

std::string errorOf(const Studio &studio)
{
    // Copies the text, so a later call on the same handle cannot change what was read. A null
    // handle has a text of its own, which the source size test checks.
    return library().error(studio.get());
}

// Each call has 50 ms of wall-clock time. A call that moves a lot of data can lose that to a
// scheduler stall on a loaded machine or in a sanitizer build, so it gets a few attempts;
// only the interrupt is a reason to try again.
const char *callMovingData(const Studio &studio, const std::string &json)
{
    const char *answer = nullptr;
    for (int attempt = 0; attempt < 5; ++attempt) {
        answer = callStudio(studio, json);
        // Stops on an answer or on any error other than the timeout. After five timeouts the
        // result is null and the runtime still holds the timeout text for the caller to report.
        // Each attempt runs the script again, so this suits only messages whose repetition does no
        // harm.
        if (answer || errorOf(studio) != "RangeError: execution timeout")
            break;
    }
    return answer;
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    // A text shorter than the prefix compares unequal, so no length check is needed first.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One script serves most cases; the message's "kind" picks the behaviour.
const std::string kScript = R"JS(
var calls = 0;
function repeatText(text, count) {
    var result = '';
    for (; count > 0; count >>= 1, text += text) { if (count & 1) result += text; }
    return result;
}
function __studioInvoke(message) {
    calls++;
    switch (message.kind) {
    case 'echo': return message;
    case 'padding': return message.pad.length;
    case 'count': return { calls: calls };
    case 'loop': for (;;) {}
    case 'swallow': for (;;) { try { for (;;) {} } catch (e) {} }
    case 'backtrack': return /(a+)+$/.test(repeatText('a', 40) + 'b');
    case 'throw': throw new Error(message.text);
    case 'throwValue': throw message.value;
    case 'unprintable': throw { toString: function () { throw new Error('no text'); } };
    case 'undefined': return undefined;
    case 'function': return function () {};
    case 'cyclic': var node = {}; node.self = node; return node;
    case 'sized': return repeatText('x', message.size - 2);
    case 'emoji': return repeatText(String.fromCharCode(0xD83D, 0xDE00), message.count) + 'xx';
    case 'grow': var text = 'y'; for (;;) { text = text + text; }
    case 'recurse': return (function deeper(n) { return deeper(n + 1) + 1; })(0);
    case 'nativeRecurse': var mapped = function () { return [0].map(mapped); }; return mapped();
    case 'measure': return { length: message.text.length, first: message.text.charCodeAt(1), back: message.text };
    case 'pair': return String.fromCharCode(0xD83D, 0xDE00);
    case 'lone': return String.fromCharCode(0xD83D);
    case 'separators': return '\u2028\u2029';
    case 'depthError': return depthError;
    case 'frame': return { parameters: [{ id: 'ParamAngleX', value: -0, weight: 0.5 }, 7, { value: 'x', id: null },
                                         { id: 'ParamEyeLOpen', value: 0.25, weight: NaN }], expression: 'smile',
                           planActive: true };
    case 'wideFrame': return { parameters: [{ id: 'Param\u00e9', value: 1, weight: 1 }] };
    }
    return null;
}
)JS";

class StudioMotionTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so the null function
    // pointers of a failed load are never called.
    void SetUp() override { ASSERT_TRUE(library().loaded()) << library().failure(); }

    Studio readyStudio()
    {
        Studio studio = createStudio(kScript);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a Studio cannot do. A runtime that is not ready therefore still reaches the
        // test, and its first call fails there.
        EXPECT_EQ(library().ready(studio.get()), 1) << errorOf(studio);
        return studio;
    }
};

TEST_F(StudioMotionTest, ExportsOnlyTheHostFunctions)
{
    EXPECT_NE(library().symbol("ov_studio_create"), nullptr);
    // The engine's API is compiled in privately and must not clash with a system Duktape.
    EXPECT_EQ(library().symbol("duk_create_heap"), nullptr);
    // dlsym on a handle also searches the libraries that one depends on, so an engine linked in
    // dynamically would be found here too.
    EXPECT_EQ(library().symbol("duk_eval_raw"), nullptr);
    EXPECT_EQ(library().symbol("studio_deadline_passed"), nullptr);
}

TEST_F(StudioMotionTest, CallsTheEntryWithParsedInputAndAnswersItsJsonText)
{
    Studio studio = readyStudio();
    const char *answer = callStudio(studio, R"({"kind":"echo","list":[1,2.5,"three",null,true]})");
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    EXPECT_STREQ(answer, R"({"kind":"echo","list":[1,2.5,"three",null,true]})");
    EXPECT_EQ(errorOf(studio), "");

    // Only `length` bytes are input, whatever follows them.
    const std::string padded = R"({"kind":"count"} trailing garbage)";
    // The 16 bytes are exactly {"kind":"count"}. Reading further would reach the garbage and fail
    // to parse. The count is 2 because the echo call above was the first to enter the script.
    answer = library().call(studio.get(), padded.c_str(), 16);
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    EXPECT_STREQ(answer, R"({"calls":2})");
}

TEST_F(StudioMotionTest, SourceSizeLimits)
{
    // The entry ends by opening a line comment, so the filler appended to reach the limit is valid
    // script whatever its length. The largest source is exactly 1,048,576 bytes.
    const std::string entry = "function __studioInvoke(m) { return m; }\n//";
    const std::string largest = entry + std::string(1048576 - entry.size(), 'p');
    ASSERT_EQ(largest.size(), 1048576u);
    Studio studio = createStudio(largest);
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(library().ready(studio.get()), 1) << errorOf(studio);

    const std::string tooLarge = largest + "p";
    // One byte over the limit gives no handle at all, unlike a script that fails to load, which
    // gives a handle that is not ready.
    EXPECT_EQ(library().create(tooLarge.c_str(), static_cast<uint32_t>(tooLarge.size())), nullptr);
    EXPECT_EQ(library().create("", 0), nullptr);
    EXPECT_EQ(library().create(nullptr, 10), nullptr);
    // With no handle there is nowhere to keep an error, so a null handle answers with this fixed
    // text.
    EXPECT_STREQ(library().error(nullptr), "Cannot allocate Studio motion runtime");

    // Bytes past `length` are not part of the script.
    const std::string truncated = entry + " ) syntax error";
    Studio cut(library().create(truncated.c_str(), static_cast<uint32_t>(entry.size())));
    EXPECT_EQ(library().ready(cut.get()), 1) << errorOf(cut);
}

TEST_F(StudioMotionTest, HandleWithoutFunctionEntryIsNotReadyAndRefusesCalls)
{
    const struct
    {
        const char *name;
        std::string source;
    } cases[] = {
        {"no entry", "var other = 1;"},
        {"number entry", "var __studioInvoke = 42;"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        Studio studio = createStudio(item.source);
        ASSERT_NE(studio, nullptr);
        // Loading succeeded in both cases, but the global is absent or is not a function. The
        // reason is readable before any call, and a refused call leaves it in place.
        EXPECT_EQ(library().ready(studio.get()), 0);
        EXPECT_EQ(errorOf(studio), "Studio motion entrypoint missing");
        EXPECT_EQ(callStudio(studio, "{}"), nullptr);
        EXPECT_EQ(errorOf(studio), "Studio motion entrypoint missing");
    }
}

TEST_F(StudioMotionTest, ScriptThatFailsToLoadKeepsItsExceptionText)
{
    const struct
    {
        const char *name;
        std::string source;
        std::string error;
    } cases[] = {
        {"thrown error", "function __studioInvoke() {}\nthrow new Error('boom');", "Error: boom"},
        {"thrown string", "throw 'plain text';", "plain text"},
        {"thrown undefined", "throw undefined;", "undefined"},
        {"unprintable", "throw { toString: function () { throw 1; } };", "Studio motion runtime failed"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        Studio studio = createStudio(item.source);
        ASSERT_NE(studio, nullptr);
        EXPECT_EQ(library().ready(studio.get()), 0);
        // The first case defines the entry function before it throws, so having a callable entry
        // is not enough: the top level must also finish. The last case throws a value whose own
        // conversion to text throws, which leaves only the generic message.
        EXPECT_EQ(errorOf(studio), item.error);
        EXPECT_EQ(callStudio(studio, "{}"), nullptr);
        EXPECT_EQ(errorOf(studio), item.error);
    }

    Studio syntax = createStudio("function __studioInvoke( {");
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(library().ready(syntax.get()), 0);
    // Only the error's class is compared, because the rest of the message is the engine's wording
    // and may include a position.
    EXPECT_TRUE(startsWith(errorOf(syntax), "SyntaxError")) << errorOf(syntax);
}

TEST_F(StudioMotionTest, EndlessTopLevelIsInterruptedAfterTwoSeconds)
{
    const struct
    {
        const char *name;
        std::string source;
    } cases[] = {
        {"plain loop", "function __studioInvoke() {}\nfor (;;) {}"},
        // The interrupt keeps firing at every catch point until it has left the script.
        {"loop that catches", "function __studioInvoke() {}\nfor (;;) { try { for (;;) {} } catch (e) {} finally { for (var i = 0; i < 10; i++) {} } }"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // The clock starts before creation because the top level of the script runs inside it, not
        // at the first call.
        const auto started = Clock::now();
        Studio studio = createStudio(item.source);
        const auto elapsed = Clock::now() - started;
        ASSERT_NE(studio, nullptr);
        EXPECT_EQ(library().ready(studio.get()), 0);
        EXPECT_EQ(errorOf(studio), "RangeError: execution timeout");
        // The lower bound sits slightly under the two seconds to allow for clock granularity, and
        // the upper one is wide so that a loaded machine does not fail the test.
        EXPECT_GE(elapsed, 1900ms);
        EXPECT_LT(elapsed, 20s);
    }
}

TEST_F(StudioMotionTest, EndlessCallIsInterruptedAndTheHandleStaysUsable)
{
    Studio studio = readyStudio();
    // The three kinds spin in different places: in plain script, in script that catches the
    // interrupt and starts again, and inside the regular expression matcher. In the last, forty
    // a's followed by b force (a+)+$ to try exponentially many splits before it can fail.
    for (const char *kind : {"loop", "swallow", "backtrack"}) {
        SCOPED_TRACE(kind);
        const auto started = Clock::now();
        EXPECT_EQ(callStudio(studio, std::string(R"({"kind":")") + kind + "\"}"), nullptr);
        const auto elapsed = Clock::now() - started;
        EXPECT_EQ(errorOf(studio), "RangeError: execution timeout");
        // Just under the 50 ms budget, so an interrupt that comes clearly too early also fails.
        EXPECT_GE(elapsed, 45ms);
        EXPECT_LT(elapsed, 5s);
    }
    // The script's global state is as the interrupted runs left it.
    const char *answer = callStudio(studio, R"({"kind":"count"})");
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    // The script counts a call before it acts on the kind, so the three interrupted runs and this
    // one make 4. A runtime rebuilt after a timeout would answer 1.
    EXPECT_STREQ(answer, R"({"calls":4})");
    EXPECT_EQ(errorOf(studio), "");
}

TEST_F(StudioMotionTest, InputSizeLimitAndRefusedCallsChangeNothing)
{
    Studio studio = readyStudio();
    const std::string head = R"({"kind":"padding","pad":")";
    // The 2 is for the closing quote and brace. The head is 25 bytes, so the padding is 65536 - 25
    // - 2 = 65509 characters, which is the length the script reports below.
    const std::string largest = head + std::string(65536 - head.size() - 2, 'i') + "\"}";
    ASSERT_EQ(largest.size(), 65536u);
    const char *answer = callMovingData(studio, largest);
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    EXPECT_STREQ(answer, "65509");

    const std::string tooLarge = head + std::string(65537 - head.size() - 2, 'i') + "\"}";
    ASSERT_EQ(tooLarge.size(), 65537u);
    EXPECT_EQ(callStudio(studio, tooLarge), nullptr);
    // An oversized message is refused before it counts as a call, so the error stays empty as the
    // last success left it. Callers cannot tell a refusal from the error text alone.
    EXPECT_EQ(errorOf(studio), "");
    EXPECT_EQ(library().call(studio.get(), nullptr, 0), nullptr);
    EXPECT_EQ(library().call(nullptr, "{}", 2), nullptr);
    // The previous answer is still alive and unchanged.
    EXPECT_STREQ(answer, "65509");

    // After a failure, a refused call keeps that failure's text.
    EXPECT_EQ(callStudio(studio, R"({"kind":"throw","text":"kept"})"), nullptr);
    EXPECT_EQ(callStudio(studio, tooLarge), nullptr);
    EXPECT_EQ(errorOf(studio), "Error: kept");

    // An accepted call clears the error again.
    ASSERT_NE(callStudio(studio, R"({"kind":"count"})"), nullptr);
    EXPECT_EQ(errorOf(studio), "");
}

TEST_F(StudioMotionTest, InputThatIsNotJsonFailsWithSyntaxError)
{
    Studio studio = readyStudio();
    // Empty text is an accepted call that fails in the parser, whereas a null pointer is refused.
    // The single-quoted keys and the trailing comma would be legal in script source, so they show
    // that the input is parsed as strict JSON.
    for (const char *input : {"", "{", "{'kind':'echo'}", "[1,]"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(callStudio(studio, input), nullptr);
        EXPECT_TRUE(startsWith(errorOf(studio), "SyntaxError")) << errorOf(studio);
    }
}

TEST_F(StudioMotionTest, AnswerSizeLimitCountsUtf8Bytes)
{
    Studio studio = readyStudio();
    // The script returns size - 2 characters and the JSON quotes add two, so the size in the
    // message is the answer's byte count. 131072 is the largest that passes.
    const char *answer = callMovingData(studio, R"({"kind":"sized","size":131072})");
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    EXPECT_EQ(std::strlen(answer), 131072u);

    EXPECT_EQ(callMovingData(studio, R"({"kind":"sized","size":131073})"), nullptr);
    EXPECT_EQ(errorOf(studio), "Studio motion output exceeds limit");

    // 32,767 characters outside the BMP take 4 bytes each in UTF-8 (6 inside the engine).
    answer = callMovingData(studio, R"({"kind":"emoji","count":32767})");
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    // 32,767 x 4 = 131,068 bytes, plus the two x's and the two quotes, is exactly 131,072. One
    // more character makes 131,076 and must fail. Counting the engine's six-byte form would refuse
    // the first case as well.
    EXPECT_EQ(std::strlen(answer), 131072u);
    // The opening quote and one complete four-byte sequence, which shows that the surrogate pair
    // was joined on the way out.
    EXPECT_EQ(std::string(answer, 5), "\"\xF0\x9F\x98\x80");
    EXPECT_EQ(callMovingData(studio, R"({"kind":"emoji","count":32768})"), nullptr);
    EXPECT_EQ(errorOf(studio), "Studio motion output exceeds limit");
}

TEST_F(StudioMotionTest, AnswerWithoutJsonFormAndUnserialisableAnswers)
{
    Studio studio = readyStudio();
    for (const char *kind : {"undefined", "function"}) {
        SCOPED_TRACE(kind);
        const char *answer = callStudio(studio, std::string(R"({"kind":")") + kind + "\"}");
        ASSERT_NE(answer, nullptr) << errorOf(studio);
        // This is the bare word without quotes, so it is not valid JSON, and a host has to handle
        // it before parsing. A script returning the string "undefined" would produce the quotes.
        EXPECT_STREQ(answer, "undefined");
    }
    EXPECT_EQ(callStudio(studio, R"({"kind":"cyclic"})"), nullptr);
    EXPECT_TRUE(startsWith(errorOf(studio), "TypeError")) << errorOf(studio);
}

TEST_F(StudioMotionTest, ExceptionTexts)
{
    Studio studio = readyStudio();
    const std::string longText(600, 'e');
    EXPECT_EQ(callStudio(studio, R"({"kind":"throw","text":")" + longText + "\"}"), nullptr);
    // Error text is cut to 511 bytes: the seven of "Error: " and then 504 of the 600 e's.
    EXPECT_EQ(errorOf(studio), ("Error: " + longText).substr(0, 511));

    const struct
    {
        const char *input;
        std::string error;
    } cases[] = {
        {R"({"kind":"throwValue","value":"just text"})", "just text"},
        {R"({"kind":"throwValue","value":12.5})", "12.5"},
        {R"({"kind":"throwValue","value":null})", "null"},
        {R"({"kind":"throw","text":"\ud83d\ude00 and \ud83d alone"})", "Error: \xF0\x9F\x98\x80 and \xEF\xBF\xBD alone"},
        {R"({"kind":"unprintable"})", "Studio motion runtime failed"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.input);
        EXPECT_EQ(callStudio(studio, item.input), nullptr);
        EXPECT_EQ(errorOf(studio), item.error);
    }
}

TEST_F(StudioMotionTest, TextKeepsUtf16SemanticsAcrossTheBoundary)
{
    Studio studio = readyStudio();
    const struct
    {
        const char *input;
        std::string answer;
    } cases[] = {
        // A character outside the BMP is two UTF-16 units to the script and 4 UTF-8 bytes outside.
        {"{\"kind\":\"measure\",\"text\":\"a\xF0\x9F\x98\x80" "b\"}",
         "{\"length\":4,\"first\":55357,\"back\":\"a\xF0\x9F\x98\x80" "b\"}"},
        {R"({"kind":"pair"})", "\"\xF0\x9F\x98\x80\""},
        {R"({"kind":"lone"})", R"("\ud83d")"},
        {R"({"kind":"separators"})", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
        {"{\"kind\":\"echo\",\"text\":\"\xC3\xA9\xE4\xB8\xAD\"}", "{\"kind\":\"echo\",\"text\":\"\xC3\xA9\xE4\xB8\xAD\"}"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.input);
        const char *answer = callStudio(studio, item.input);
        ASSERT_NE(answer, nullptr) << errorOf(studio);
        // In the first case the text is a, two surrogate units and b, hence length 4, and 55357 is
        // 0xD83D, the high half. Sending the text back must restore the original four bytes.
        EXPECT_EQ(answer, item.answer);
    }

    // The same character now arrives in the script source instead of the message, so the source
    // decoder has to split it into two units as well.
    Studio literal = createStudio("function __studioInvoke() { return ['\xF0\x9F\x98\x80'.length, '\xF0\x9F\x98\x80']; }");
    ASSERT_EQ(library().ready(literal.get()), 1) << errorOf(literal);
    const char *answer = callStudio(literal, "0");
    ASSERT_NE(answer, nullptr) << errorOf(literal);
    EXPECT_STREQ(answer, "[2,\"\xF0\x9F\x98\x80\"]");
}

// Which answers are read in place and what they read as; the rest comes as ov_studio_call's
// JSON text. The binding's tests hold both ways to the same reading.
TEST_F(StudioMotionTest, FrameAnswersAreReadInPlaceWhenTheirJsonTextWouldSayTheSame)
{
    Studio studio = readyStudio();
    const auto callFrame = [&](const std::string &json, OvStudioFrame &frame, const char *&text) {
        return library().callFrame(studio.get(), json.c_str(), static_cast<uint32_t>(json.size()), &frame, &text);
    };
    OvStudioFrame frame{};
    // A non-null start value proves that the null checked below was written by the call.
    const char *text = "unset";
    ASSERT_EQ(callFrame(R"({"kind":"frame"})", frame, text), 1) << errorOf(studio);
    EXPECT_EQ(text, nullptr);
    // The script lists four entries and two of them are malformed. One of those leaves no row and
    // the other leaves an empty one, while the order is kept, so a row's index need not match its
    // place in the script's array.
    ASSERT_EQ(frame.row_count, 3u);
    EXPECT_STREQ(frame.rows[0].id, "ParamAngleX");
    EXPECT_EQ(frame.rows[0].has_value, 1);
    // The script gives -0, which JSON text writes as 0. Reading in place must drop the sign too,
    // or the two routes would differ.
    EXPECT_FALSE(std::signbit(frame.rows[0].value));
    EXPECT_EQ(frame.rows[0].has_weight, 1);
    EXPECT_EQ(frame.rows[0].weight, 0.5);
    EXPECT_EQ(frame.rows[1].id, nullptr);
    EXPECT_EQ(frame.rows[1].has_value, 0);
    EXPECT_EQ(frame.rows[1].has_weight, 0);
    EXPECT_STREQ(frame.rows[2].id, "ParamEyeLOpen");
    EXPECT_EQ(frame.rows[2].value, 0.25);
    // The weight is NaN, which JSON writes as null, so it counts as absent and not as a number.
    EXPECT_EQ(frame.rows[2].has_weight, 0);
    EXPECT_STREQ(frame.expression, "smile");
    EXPECT_EQ(frame.plan_active, 1);

    for (const char *json : {R"({"kind":"wideFrame"})", R"({"kind":"echo"})", R"({"kind":"pair"})"}) {
        SCOPED_TRACE(json);
        // Copied into a string so that the comparison does not depend on the first answer's
        // storage surviving the next call.
        const std::string expected = callStudio(studio, json);
        // Zero means the call succeeded but the answer must be read from the text, one means the
        // frame was filled in, and -1 means failure or refusal. These three answers are an id
        // outside ASCII, an object without frame fields and a plain string.
        ASSERT_EQ(callFrame(json, frame, text), 0) << errorOf(studio);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, expected);
    }

    EXPECT_EQ(callFrame(R"({"kind":"throw","text":"no frame"})", frame, text), -1);
    EXPECT_EQ(errorOf(studio), "Error: no frame");
    // A refused call changes nothing, the last failure included.
    EXPECT_EQ(library().callFrame(studio.get(), "{}", 2, nullptr, &text), -1);
    EXPECT_EQ(library().callFrame(nullptr, "{}", 2, &frame, &text), -1);
    EXPECT_EQ(errorOf(studio), "Error: no frame");
}

TEST_F(StudioMotionTest, MemoryLimitFailsCleanly)
{
    Studio studio = readyStudio();
    EXPECT_EQ(callStudio(studio, R"({"kind":"grow"})"), nullptr);
    // The script doubles a string until an allocation is refused. The next call must still work,
    // so the failure may not leave the heap unusable.
    EXPECT_EQ(errorOf(studio), "Error: alloc failed");
    const char *answer = callStudio(studio, R"({"kind":"echo"})");
    ASSERT_NE(answer, nullptr) << errorOf(studio);
    EXPECT_STREQ(answer, R"({"kind":"echo"})");

    // Allocations kept alive by the top level. The loop makes no calls, so no deadline check
    // can end it first, however slow the build.
    Studio hoarder = createStudio("function __studioInvoke(m) { return m; }\n"
                                  "var chunk = 'c'; for (var i = 0; i < 20; i++) chunk += chunk;\n"
                                  "var kept = []; for (var n = 0; ; n++) kept[n] = chunk + n;");
    ASSERT_NE(hoarder, nullptr);
    // Twenty doublings make chunk 1,048,576 characters long. Appending n makes each string
    // distinct, so the engine cannot share one copy, and the array keeps them reachable, so
    // garbage collection cannot free them.
    EXPECT_EQ(library().ready(hoarder.get()), 0);
    EXPECT_EQ(errorOf(hoarder), "Error: alloc failed");
}

TEST_F(StudioMotionTest, EndlessRecursionFailsCleanly)
{
    Studio studio = readyStudio();
    // The first kind recurses through script functions alone, and its pending + 1 rules out a tail
    // call that would reuse the frame. The second passes through the built-in map at each level,
    // so native code takes part in the recursion.
    for (const char *kind : {"recurse", "nativeRecurse"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(callStudio(studio, std::string(R"({"kind":")") + kind + "\"}"), nullptr);
        EXPECT_TRUE(startsWith(errorOf(studio), "RangeError")) << errorOf(studio);
        const char *answer = callStudio(studio, R"({"kind":"echo"})");
        ASSERT_NE(answer, nullptr) << errorOf(studio);
        EXPECT_STREQ(answer, R"({"kind":"echo"})");
    }

    // Nesting in the input is bounded as well.
    EXPECT_EQ(callStudio(studio, std::string(30000, '[') + std::string(30000, ']')), nullptr);
    // The 60,000 brackets are below the 65,536 byte input limit, so the message is accepted and it
    // is the parser's depth limit that ends it.
    EXPECT_TRUE(startsWith(errorOf(studio), "RangeError")) << errorOf(studio);
}

// Runs `work` on a thread with its own stack of `stackBytes`.
void runOnStack(size_t stackBytes, const std::function<void()> &work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    // pthread passes a single void pointer, so the function object travels by address. The lambda
    // captures nothing, which lets it convert to a plain function pointer.
    const auto trampoline = [](void *opaque) -> void * {
        (*static_cast<const std::function<void()> *>(opaque))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()> *>(&work)), 0);
    // Waiting here keeps `work` and the locals it refers to alive for as long as the thread uses
    // them.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(StudioMotionTest, CallsMayComeFromDifferentThreadsOneAfterAnother)
{
    Studio studio = readyStudio();
    for (int round = 1; round <= 3; ++round) {
        std::string answer;
        // Joining at once means that two calls never overlap. The answer is copied inside the
        // thread, and the rising count shows that each thread reaches the same script state.
        std::thread([&] {
            const char *text = callStudio(studio, R"({"kind":"count"})");
            answer = text ? text : errorOf(studio);
        }).join();
        EXPECT_EQ(answer, "{\"calls\":" + std::to_string(round) + "}");
    }
}

TEST_F(StudioMotionTest, NativeStackStaysWithinItsLimit)
{
    // Regexp backtracking recurses natively far past 1 MiB before the engine's own depth
    // limit. On a thread with little more stack than that allowance it must end in a
    // RangeError instead of overflowing the thread. It runs at load time, whose 2 s leave
    // room for slow (sanitizer) builds.
    constexpr size_t kThreadStack = 1200 * 1024;
    // The subject is 18,000 characters of alternating a and b with no c, so the match has to back
    // out of a very deep repetition. The script catches the error and keeps its text for the
    // depthError kind, which lets loading finish normally.
    const std::string source = kScript + R"JS(
var depthError = 'no error';
try { /(?:a|b)*c/.test(repeatText('ab', 9000)); } catch (e) { depthError = String(e); }
)JS";
    // Declared outside the work so that the runtime outlives the small thread. It is created and
    // first called there, then used and released on the test's own thread.
    Studio studio;
    std::string answer;
    runOnStack(kThreadStack, [&] {
        studio = createStudio(source);
        const char *text = callStudio(studio, R"({"kind":"echo"})");
        answer = text ? text : errorOf(studio);
    });
    ASSERT_EQ(library().ready(studio.get()), 1) << errorOf(studio);
    EXPECT_EQ(answer, R"({"kind":"echo"})");
    const char *depthError = callStudio(studio, R"({"kind":"depthError"})");
    ASSERT_NE(depthError, nullptr) << errorOf(studio);
    EXPECT_STREQ(depthError, R"("RangeError: C stack depth limit")");
}

TEST_F(StudioMotionTest, HandlesShareNothing)
{
    const std::string counter = "var n = 0; function __studioInvoke() { return ++n; }";
    Studio first = createStudio(counter);
    Studio second = createStudio(counter);
    ASSERT_NE(callStudio(first, "0"), nullptr);
    // The first handle has been called twice and the second once, so a shared global would make
    // the second answer 3.
    EXPECT_STREQ(callStudio(first, "0"), "2");
    EXPECT_STREQ(callStudio(second, "0"), "1");
}

TEST_F(StudioMotionTest, NullHandles)
{
    EXPECT_EQ(library().ready(nullptr), 0);
    EXPECT_EQ(library().call(nullptr, "{}", 2), nullptr);
    // Called directly because the Studio wrapper never passes null to destroy.
    library().destroy(nullptr);
}

TEST_F(StudioMotionTest, ReleaseDoesNotRunPendingFinalizers)
{
    // A finalizer left in the heap must not keep the release from returning.
    Studio studio = createStudio(
        "function __studioInvoke(m) { return m; }\n"
        "var keep = {}; Duktape.fin(keep, function () { for (;;) {} });");
    // The object is still reachable through a global, so its finalizer has not run by now and is
    // pending when the heap is released.
    ASSERT_EQ(library().ready(studio.get()), 1) << errorOf(studio);
    const auto started = Clock::now();
    // If the release ran the finalizer without a deadline, this line would hang and not merely
    // exceed the second allowed below.
    studio.reset();
    EXPECT_LT(Clock::now() - started, 1s);
}

} // namespace
