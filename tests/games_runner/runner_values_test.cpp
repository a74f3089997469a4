/*
 * Pins down how script values turn into text, numbers and truth values, how two of them compare,
 * and how key names are normalized. Most tests are tables of an input and its exact result, with
 * the input's text as the failure message. MiralenValue holds integers and reals as separate
 * kinds, and the tables rely on that: qint64(42) prints as "42" but 4.0 as "4.0". Only the last
 * test needs a project and a runtime, to follow a tapped key over two ticks.
 */
#include "project_builder.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using games::MiralenList;
using games::MiralenValue;

namespace {

TEST(RunnerValues, TextForms)
{
    auto list = std::make_shared<MiralenList>();
    // Mixes text, an integer and a real to show that list items print in their own text form and
    // that text gets no quotes.
    list->items = {MiralenValue("a"), MiralenValue(qint64(1)), MiralenValue(2.5)};
    // Reals keep a ".0" when whole. The plain form reaches up to 1e20 and down to 0.000001; 1e21
    // and 1e-7 already take an exponent, with a plus sign for large values.
    const struct
    {
        MiralenValue value;
        QString text;
    } cases[] = {
        {4.0, "4.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {qint64(42), "42"},
        {true, "true"},
        {false, "false"},
        {MiralenValue(), "null"},
        {list, "[a, 1, 2.5]"},
        {std::make_shared<MiralenList>(), "[]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.text(), c.text) << c.text.toStdString();
}

TEST(RunnerValues, ListHoldingItselfPrintsWithoutEnd)
{
    auto list = std::make_shared<MiralenList>();
    list->items = {MiralenValue("x"), MiralenValue(list)};
    // The inner reference to the list prints as nothing, which leaves the comma and space after
    // "x" and ends the recursion.
    EXPECT_EQ(MiralenValue(list).text(), "[x, ]");
    list->items.clear(); // the list owns itself until the cycle is cut
}

TEST(RunnerValues, JsonKeepsIntegersAndReals)
{
    // The JSON number's own kind decides, not its value: 3 becomes an integer while 3.0 stays a
    // real and prints as "3.0".
    EXPECT_TRUE(MiralenValue::fromJson(core::Json(3)).isInteger());
    EXPECT_TRUE(MiralenValue::fromJson(core::Json(3.0)).isFloat());
    EXPECT_EQ(MiralenValue::fromJson(core::Json(3.0)).text(), "3.0");
    EXPECT_TRUE(MiralenValue::fromJson(core::Json(nullptr)).isNone());
    EXPECT_EQ(MiralenValue::fromJson(core::Json::array({1, "b"})).text(), "[1, b]");
}

TEST(RunnerValues, Number)
{
    // Text counts as a number only when all of it parses, apart from whitespace around it: "12px",
    // "1e" and "0x10" give 0, not a partial result. An exponent too large for a double gives
    // infinity.
    const struct
    {
        MiralenValue value;
        double expected;
    } cases[] = {
        {qint64(7), 7},      {2.5, 2.5},         {true, 1},           {false, 0},     {"  12.5\n", 12.5},
        {"-3e2", -300},      {".5", 0.5},        {"5.", 5},           {"+4", 4},      {"abc", 0},
        {"", 0},             {"1e", 0},          {"12px", 0},         {"0x10", 0},    {MiralenValue(), 0},
        {"-Infinity", -INFINITY}, {"1e400", INFINITY},
    };
    for (const auto &c : cases)
        EXPECT_EQ(games::number(c.value), c.expected) << c.value.text().toStdString();
    // NaN is unequal even to itself, so it can't sit in the table above.
    EXPECT_TRUE(std::isnan(games::number(MiralenValue("NaN"))));
    // -0 equals 0 in a comparison, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(games::number(MiralenValue("-0"))));
}

TEST(RunnerValues, Truth)
{
    // Text is judged by its spelling, not its number: "0" is false but "0.0" is true. Case doesn't
    // matter for "false", but a trailing space does. An empty list and NaN are true.
    const struct
    {
        MiralenValue value;
        bool expected;
    } cases[] = {
        {"false", false}, {"FALSE", false}, {"False", false}, {"", false},         {"0", false},
        {qint64(0), false}, {-0.0, false},  {MiralenValue(), false}, {false, false},
        {"0.0", true},    {"no", true},     {"FALSE ", true}, {std::make_shared<MiralenList>(), true},
        {qint64(2), true}, {"true", true},  {std::nan(""), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(games::truth(c.value), c.expected) << c.value.text().toStdString();
}

TEST(RunnerValues, Compare)
{
    // Two numeric texts compare as numbers, so "10" is above "9", while "10a" and "9a" compare as
    // text, where "1" sorts before "9". Zero ranks above negative zero, and empty text is below 0
    // instead of equal to it.
    const struct
    {
        MiralenValue left, right;
        int sign;
    } cases[] = {
        {"10", "9", 1},
        {"10a", "9a", -1},
        {"apple", "APPLE", 0},
        {"0", "-0", 1},
        {qint64(0), -0.0, 1},
        {" 3 ", qint64(3), 0},
        {"NaN", "NaN", 0},
        {"NaN", "1e308", 1},
        {"Infinity", "NaN", -1},
        {true, "true", 0},
        {"", qint64(0), -1},
        {2.0, qint64(2), 0},
    };
    for (const auto &c : cases) {
        const int order = games::compare(c.left, c.right);
        // Only the sign of the result counts, so any positive order becomes 1 and any negative one
        // -1 before the comparison.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.left.text().toStdString() << " vs " << c.right.text().toStdString();
    }
}

TEST(RunnerValues, NormalizeKey)
{
    // Arrow names match in any case and swap their word order; the other names here are
    // lower-cased, except for the space, which has a name of its own.
    const std::pair<QString, QString> cases[] = {
        {"ArrowUp", "up arrow"}, {"arrowdown", "down arrow"}, {"ArrowLeft", "left arrow"},
        {"ARROWRIGHT", "right arrow"}, {" ", "vizid"}, {"A", "a"}, {"Enter", "enter"},
    };
    for (const auto &[key, normalized] : cases)
        EXPECT_EQ(games::MiralenRuntime::normalizeKey(key), normalized);
}

TEST(RunnerValues, TappedKeyLastsItsTimeThenExpires)
{
    runner_test::ProjectBuilder project;
    auto runtime = project.runtime();
    runtime->greenFlag(false);
    // The time lies between the first and the second tick, so one tick must keep the key and the
    // next must remove it.
    runtime->tapKey("ArrowUp", 0.05);
    EXPECT_TRUE(runtime->tappedKeys().contains("up arrow"));
    runtime->tick(); // clock 1/30 < 0.05
    EXPECT_TRUE(runtime->tappedKeys().contains("up arrow"));
    runtime->tick(); // clock 2/30 > 0.05
    EXPECT_FALSE(runtime->tappedKeys().contains("up arrow"));
}

} // namespace
