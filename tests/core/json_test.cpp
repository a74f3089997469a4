/*
 * Holds the core JSON helpers to their contract by running literal documents through them and
 * comparing the answers with Json::parse, jsonDump or expected text. The lenient readers are
 * checked for what they give on the wrong type, the parsers for how they refuse bad or too deeply
 * nested input. nested() supplies the deep documents, both for the refusals and for the run on a
 * small thread stack. The JsonObjects tests instead drive the Json type itself, checking lookups,
 * removal and comparison against an ordered list of keys.
 */
#include "core/failures.h"
#include "core/json.h"
#include "printers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

using core::Json;

namespace {

// `depth` arrays (or objects under the key "k") inside each other, around a 1.
std::string nested(int depth, bool objects = false)
{
    // Arrays cost two bytes a level and objects six, plus one for the 1: nested(3) is [[[1]]],
    // seven bytes, and depth 0 is just 1.
    std::string text;
    for (int level = 0; level < depth; ++level)
        text += objects ? R"({"k":)" : "[";
    text += '1';
    for (int level = 0; level < depth; ++level)
        text += objects ? '}' : ']';
    return text;
}

} // namespace

TEST(Json, KeepsMemberOrderAndNumberKinds)
{
    // The keys go in out of alphabetical order, so a sorting object type would give alpha, mid,
    // zeta and fail.
    Json object = Json::object();
    object["zeta"] = 1;
    object["alpha"] = 0.7;
    // A whole-valued double has to be written as 1.0, or it would come back as an integer on the
    // next parse.
    object["mid"] = 1.0;
    EXPECT_EQ(core::jsonDump(object), R"({"zeta":1,"alpha":0.7,"mid":1.0})");
}

TEST(Json, LenientReadersCopyOnlyWhatFits)
{
    EXPECT_EQ(core::jsonMap(Json::parse(R"({"a":1})")), Json::parse(R"({"a":1})"));
    // None of these is an object, so jsonMap answers with an empty one. [1] is an array, yet
    // jsonRows still gives nothing because its only element is not an object.
    for (const char *other : {"null", "[1]", "\"x\"", "3", "true"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(core::jsonMap(Json::parse(other)), Json::object());
        EXPECT_EQ(core::jsonRows(Json::parse(other)), Json::array());
    }
    // Only the object elements survive, in their order; the number, null, text and nested array
    // are dropped without an error.
    EXPECT_EQ(core::jsonRows(Json::parse(R"([{"a":1}, 2, null, "s", [], {"b":2}])")),
              Json::parse(R"([{"a":1},{"b":2}])"));
}

TEST(Json, MemberReadsAreLenient)
{
    const Json object = Json::parse(R"({"name":"汐珀","n":3,"nul":null})");
    EXPECT_EQ(core::jsonText(object, "name"), QStringLiteral("汐珀"));
    // A number is not turned into text: the wrong type takes the fallback just as a missing member
    // does.
    EXPECT_EQ(core::jsonText(object, "n", QStringLiteral("fb")), QStringLiteral("fb"));
    EXPECT_EQ(core::jsonText(object, "missing", QStringLiteral("fb")), QStringLiteral("fb"));
    // A named variable is needed here because jsonMember does not accept a temporary. Asking an
    // array for a member gives null instead of throwing.
    const Json array = Json::array();
    EXPECT_TRUE(core::jsonMember(array, "x").is_null());
    EXPECT_EQ(core::jsonString(object["name"]), QStringLiteral("汐珀"));
    EXPECT_EQ(core::jsonString(object["n"]), QString());
    EXPECT_TRUE(core::isText(object["name"], "汐珀"));
    // isText checks the type as well as the content, so the number 3 does not equal the text "3",
    // and null does not equal empty text.
    EXPECT_FALSE(core::isText(object["n"], "3"));
    EXPECT_FALSE(core::isText(object["nul"], ""));
}

// The answer is a reference into the argument, so a temporary argument must not compile.
template<typename T>
concept MemberReadable = requires(T &&object) { core::jsonMember(std::forward<T>(object), "x"); };
// With T = Json the forwarded argument is an rvalue, so the concept must fail; the two reference
// types below collapse to lvalues and must pass.
static_assert(!MemberReadable<Json>);
static_assert(MemberReadable<const Json &>);
static_assert(MemberReadable<Json &>);

TEST(Json, ScalarText)
{
    // The two long integers are the largest unsigned and the smallest signed 64-bit values;
    // passing through a double would change their digits. Null becomes empty text, strings lose
    // their quotes, and an array falls back to its compact encoding.
    const struct { const char *json; const char *text; } cases[] = {
        {"12", "12"}, {"-3", "-3"}, {"true", "true"}, {"false", "false"}, {"0.5", "0.5"},
        {"2.0", "2.0"}, {"\"a b\"", "a b"}, {"null", ""}, {"[1,2]", "[1,2]"},
        {"18446744073709551615", "18446744073709551615"}, {"-9223372036854775808", "-9223372036854775808"},
        {"0", "0"}, {"\"汐\"", "汐"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(core::jsonScalarText(Json::parse(c.json)), QString::fromUtf8(c.text));
        EXPECT_EQ(core::jsonScalarUtf8(Json::parse(c.json)), c.text);
    }
}

TEST(Json, Utf8RoundTripAndInvalidBytes)
{
    const QString text = QStringLiteral("汐珀 😀 é");
    EXPECT_EQ(core::fromUtf8(core::toUtf8(text)), text);
    // The literal is split because a hex escape takes every hex digit after it, and b is one. The
    // lone 0xFF byte is not valid UTF-8, so the dump writes U+FFFD (EF BF BD) in its place instead
    // of throwing.
    Json broken = std::string("a\xff" "b");
    EXPECT_EQ(core::jsonDump(broken), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, ParseFailureCarriesMessage)
{
    try {
        // The failure must carry the caller's own text, not the parser's description of the error.
        core::parseJson(QByteArray("{oops"), QStringLiteral("坏了"));
        FAIL() << "no failure";
    } catch (const core::FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("坏了"));
    }
    EXPECT_EQ(core::parseJson(QByteArray("[1]"), {}), Json::parse("[1]"));
}

TEST(JsonEncodedSize, MatchesTheCompactEncoding)
{
    const char *values[] = {
        R"("")", R"("a\"b\\c\n\t\u0001\u001f\u007f")", R"("汐😀")", "0", "-12", "18446744073709551615", "1.5", "1.0",
        "-0.000123", "1e300", "true", "false", "null", "[]", "{}", R"([1,[2,{}],{"k":[null]}])",
        R"({"a":{"b\u0000":"\r"},"c":[true,"x"],"汐":1.25})",
    };
    for (const char *text : values) {
        const Json value = Json::parse(text);
        EXPECT_EQ(core::jsonEncodedSize(value), qint64(core::jsonDump(value).size())) << text;
    }
}

TEST(JsonDepth, EveryReaderRefusesNestingPastTheLimit)
{
    // Accepts every event, so the overload with a filter can differ from the plain one only
    // through the depth limit.
    const Json::parser_callback_t keepAll = [](int, Json::parse_event_t, Json &) { return true; };
    // The limit is inclusive: kMaxJsonDepth levels are accepted and one more is refused, for
    // arrays and objects alike. The rows in the tens of thousands must end in the same ordinary
    // refusal, not in an exhausted stack.
    const struct { int depth; bool objects; bool accepted; } cases[] = {
        {core::kMaxJsonDepth, false, true}, {core::kMaxJsonDepth, true, true},
        {core::kMaxJsonDepth + 1, false, false}, {core::kMaxJsonDepth + 1, true, false},
        {60'000, false, false}, {99'970, false, false}, {60'000, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << (c.objects ? " objects" : " arrays"));
        const std::string text = nested(c.depth, c.objects);
        EXPECT_EQ(core::parseJsonOrDiscarded(text).is_discarded(), !c.accepted);
        EXPECT_EQ(core::parseJsonOrDiscarded(text, keepAll).is_discarded(), !c.accepted);
        if (c.accepted) {
            // Accepted text must give the same value from both throwing parsers; the rest of the
            // loop body is for refused rows only.
            EXPECT_EQ(core::parseJson(text, QStringLiteral("坏了")), core::parseJsonOrThrow(text));
            continue;
        }
        try {
            core::parseJson(QByteArray::fromStdString(text), QStringLiteral("坏了"));
            ADD_FAILURE() << "no failure";
        } catch (const core::FormatError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("坏了"));
        }
        // The same refusal surfaces differently here: parseJson hides it behind the caller's
        // message, while parseJsonOrThrow lets the parser's error through with the limit named.
        try {
            core::parseJsonOrThrow(text);
            ADD_FAILURE() << "no failure";
        } catch (const Json::parse_error &error) {
            // The number is spelled out here while the rows use kMaxJsonDepth, so a new limit
            // means changing this text too.
            EXPECT_NE(std::string(error.what()).find("nesting deeper than 512 levels"), std::string::npos) << error.what();
        }
    }
}

TEST(JsonDepth, SyntaxErrorsStillReportWhereTheyAre)
{
    try {
        core::parseJsonOrThrow(nested(3) + "x");
        FAIL() << "no failure";
    } catch (const Json::parse_error &error) {
        // Positions count from one: nested(3) fills bytes 1 to 7, so the stray x is byte 8.
        EXPECT_EQ(error.byte, 8u) << error.what();
    }
    EXPECT_TRUE(core::parseJsonOrDiscarded(std::string("[1,")).is_discarded());
    EXPECT_TRUE(core::parseJsonOrDiscarded(std::string("[1] 2")).is_discarded());
}

TEST(JsonDepth, FilterDropsWhatItRejects)
{
    // Refuses only a key event at depth 1 whose key is not "a", so "b" is dropped together with
    // its value while everything under "a" stays.
    const Json::parser_callback_t onlyA = [](int depth, Json::parse_event_t event, Json &parsed) {
        return depth != 1 || event != Json::parse_event_t::key || parsed == "a";
    };
    EXPECT_EQ(core::parseJsonOrDiscarded(R"({"a":[1],"b":2})", onlyA), Json::parse(R"({"a":[1]})"));
    const Json::parser_callback_t nothing = [](int, Json::parse_event_t, Json &) { return false; };
    // Rejecting the whole document gives null, which keeps it distinct from the discarded value
    // that marks a syntax error.
    EXPECT_EQ(core::parseJsonOrDiscarded(R"({"a":1})", nothing), Json(nullptr));
}

// Copying, comparing and writing recurse once per level: a document at the limit must fit in a
// worker thread's stack with room to spare.
TEST(JsonDepth, DocumentAtTheLimitFitsASmallStack)
{
    for (const bool objects : {false, true}) {
        const std::string text = nested(core::kMaxJsonDepth, objects);
        bool same = false;
        // The lambda writes same through a reference, and the test reads it only after wait() has
        // reported the thread finished, so no lock is needed.
        QThread *worker = QThread::create([&] {
            const Json parsed = core::parseJson(text, QString());
            const Json copy = parsed;
            same = copy == parsed && core::jsonDump(copy) == text && core::jsonEncodedSize(copy) == qint64(text.size());
        });
        // The stack size applies when the thread starts, so it has to be set before start().
        worker->setStackSize(256 * 1024);
        worker->start();
        ASSERT_TRUE(worker->wait(30'000));
        delete worker;
        EXPECT_TRUE(same) << objects;
    }
}

// Objects keep a hash index once they grow past a few members: every size around that point and a
// wide one must find exactly what a scan would, in insertion order, after growing and shrinking.
TEST(JsonObjects, LookupsMatchInsertionOrderAcrossEverySize)
{
    for (const int size : {0, 1, 7, 8, 9, 10, 16, 17, 33, 1000}) {
        SCOPED_TRACE(size);
        Json object = Json::object();
        std::vector<std::string> keys;
        for (int i = 0; i < size; ++i) {
            // 10007 is prime and does not divide 7919, so the keys stay distinct for every size
            // here, yet they are not in sorted order: i = 0, 1, 2 gives m0, m7919, m5831.
            keys.push_back("m" + std::to_string(i * 7919 % 10007));
            object[keys.back()] = i;
        }
        // Walks the object beside keys to check the order, then looks each key up by contains,
        // find and count. It captures keys by reference, so later calls check against the list as
        // it stands by then.
        const auto expectMembers = [&](const Json &value) {
            ASSERT_EQ(value.size(), keys.size());
            auto it = value.begin();
            for (size_t i = 0; i < keys.size(); ++i, ++it) {
                EXPECT_EQ(it.key(), keys[i]);
                ASSERT_TRUE(value.contains(keys[i]));
                EXPECT_EQ(value.find(keys[i]).key(), keys[i]);
                EXPECT_EQ(value.count(std::string_view(keys[i])), 1u);
            }
            EXPECT_FALSE(value.contains("absent"));
            EXPECT_THROW(static_cast<void>(value.at("absent")), Json::out_of_range);
        };
        expectMembers(object);

        // A copy grows on its own; the original keeps its members.
        Json copy = object;
        copy["added"] = true;
        EXPECT_TRUE(copy.contains("added"));
        EXPECT_FALSE(object.contains("added"));
        expectMembers(object);

        // Every third member removed, by key and through an iterator.
        std::vector<std::string> kept;
        // Index 0, 6, 12 goes by key and 3, 9, 15 through an iterator. With ten members, 0, 3, 6
        // and 9 are removed and six remain in their old order.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i % 3 != 0) {
                kept.push_back(keys[i]);
            } else if (i % 2 == 0) {
                EXPECT_EQ(object.erase(keys[i]), 1u);
            } else {
                object.erase(object.find(keys[i]));
            }
        }
        keys = kept;
        expectMembers(object);
        EXPECT_EQ(object.erase("absent"), 0u);
        // A member added after the removals must land at the end, not in a gap they left.
        object["again"] = 1;
        keys.push_back("again");
        expectMembers(object);
    }
}

TEST(JsonObjects, RepeatedKeysAndComparisonBehaveAsOrderedObjects)
{
    // A repeated key keeps its first place and takes the last value, small or wide.
    EXPECT_EQ(core::jsonDump(Json::parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    // Each of the forty members ends in a comma, so the text becomes valid only when the repeated
    // k3 and the closing brace are appended.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ',';
    const Json parsed = core::parseJson(wide + R"("k3":"last"})", QString());
    EXPECT_EQ(parsed.size(), 40u);
    EXPECT_EQ(std::next(parsed.begin(), 3).key(), "k3");
    EXPECT_EQ(parsed["k3"], "last");

    // Equal objects have the same members in the same order.
    EXPECT_EQ(Json::parse(R"({"a":1,"b":[2]})"), Json::parse(R"({"a":1,"b":[2]})"));
    EXPECT_NE(Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2,"a":1})"));
    EXPECT_LT(Json::parse(R"({"a":1})"), Json::parse(R"({"a":2})"));
}
