/*
 * Computes the values of reporter blocks. evaluateReporter looks the block's opcode up in a table
 * of handlers built on first use and passes the handler a Reporter, which bundles the runtime, the
 * sprite and the block's JSON. A handler reads its inputs through Reporter, which goes back to the
 * runtime; an input that is itself a reporter block comes back into evaluateReporter, so nested
 * blocks are evaluated by recursion. Opcodes without a handler are tried as menu blocks and then
 * give 0. Failures leave as exceptions for the caller.
 */
#include "games/runner_game/miralen_reporters.h"

#include "games/runner_game/miralen_runtime.h"

#include <cmath>
#include <numbers>
#include <unordered_map>

namespace games {

namespace {

// What a reporter handler gets: the runtime, the sprite and the block's JSON.
struct Reporter
{
    MiralenRuntime &runtime;
    MiralenSprite &sprite;
    const core::Json &block;

    MiralenValue input(std::string_view name) const { return runtime.readInput(sprite, block, name); }
    double numberInput(std::string_view name) const { return number(input(name)); }
    QString textInput(std::string_view name) const { return input(name).text(); }
    bool truthInput(std::string_view name) const { return truth(input(name)); }
    QString field(std::string_view name) const { return readField(block, name); }
};

using ReporterHandler = MiralenValue (*)(const Reporter &);

// A whole float as an integer value; beyond the 64-bit range it stays a float.
MiralenValue integerValue(double whole)
{
    // 9.2e18 lies just under 2^63, about 9.223e18, so the cast cannot overflow; NaN fails the
    // comparison and stays a float as well.
    if (std::abs(whole) < 9.2e18)
        return qint64(whole);
    return whole;
}

// Turns an already rounded value into an integer value; what goes into the error raised for NaN or
// infinity, for example on the floor of 1/0.
MiralenValue wholeResult(double value, const char *what)
{
    if (!std::isfinite(value))
        truncatedInteger(value, what); // throws
    return integerValue(value);
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

// Angles are in degrees both ways: sin turns 30 into pi/6 and gives about 0.5, asin of 1 gives 90.
// Of the known operations only floor and ceiling go through wholeResult; the rest stay floats, and
// an argument outside the domain, such as sqrt of -1, gives NaN instead of failing. An unknown
// operation gives 0.
MiralenValue mathop(const QString &operation, double value)
{
    if (operation == u"abs")
        return std::fabs(value);
    if (operation == u"floor")
        return wholeResult(std::floor(value), "向下取整");
    if (operation == u"ceiling")
        return wholeResult(std::ceil(value), "向上取整");
    if (operation == u"sqrt")
        return std::sqrt(value);
    if (operation == u"sin")
        return std::sin(radians(value));
    if (operation == u"cos")
        return std::cos(radians(value));
    if (operation == u"tan")
        return std::tan(radians(value));
    if (operation == u"asin")
        return degrees(std::asin(value));
    if (operation == u"acos")
        return degrees(std::acos(value));
    if (operation == u"atan")
        return degrees(std::atan(value));
    if (operation == u"ln")
        return std::log(value);
    if (operation == u"log")
        return std::log(value) / std::log(10.0);
    if (operation == u"e ^")
        return std::exp(value);
    if (operation == u"10 ^")
        return std::pow(10.0, value);
    return qint64(0);
}

// Infinity equals its own floor, hence the separate finiteness test.
bool isWhole(double value)
{
    return std::isfinite(value) && std::floor(value) == value;
}

// Built-in properties are matched before variables, so a variable named like one of them is not
// reached. Other names are looked up among the target's variables and then the stage's; a missing
// object or name gives 0.
MiralenValue propertyOf(const Reporter &r)
{
    const QString object = r.textInput("OBJECT");
    const QString property = r.field("PROPERTY");
    // The raw pointer stays valid after the temporary is gone because the runtime's sprite list
    // still owns the sprite.
    MiralenSprite *target = object == u"_stage_" ? r.runtime.findStage() : r.runtime.findSprite(object).get();
    if (!target)
        return qint64(0);
    if (property == u"x position")
        return target->x;
    if (property == u"y position")
        return target->y;
    if (property == u"direction")
        return target->direction;
    if (property == u"costume #")
        return qint64(target->costume) + 1;
    if (property == u"costume name")
        return target->currentCostume().name;
    if (property == u"size")
        return target->size;
    if (property == u"volume")
        return target->volume;
    const std::string name = core::toUtf8(property);
    for (const MiralenSprite *owner : {target, r.runtime.findStage()}) {
        if (!owner)
            continue;
        const int position = owner->target().variableByName(name);
        if (position >= 0)
            return owner->variables[position].value;
    }
    return qint64(0);
}

// For a sprite name the walk covers the runtime's whole sprite list, clones included; the sprite
// itself and sprites marked deleted but not yet removed are skipped.
MiralenValue touchingObject(const Reporter &r)
{
    const QString object = r.textInput("TOUCHINGOBJECTMENU");
    if (object == u"_mouse_")
        return containsPoint(r.sprite, r.runtime.pointerX(), r.runtime.pointerY());
    if (object == u"_edge_")
        return touchingEdge(r.sprite);
    for (const auto &other : r.runtime.sprites()) {
        if (other.get() != &r.sprite && !other->deleted && other->name() == object && touching(r.sprite, *other))
            return true;
    }
    return false;
}

// Positions count from 1: in a list of three, "last" becomes 3 and reads items[2]. Anything
// outside 1 to count gives empty text, which also covers "last" on an empty list, where the
// position is 0.
MiralenValue itemOfList(const Reporter &r)
{
    const auto list = r.runtime.listItems(r.sprite, readFieldUtf8(r.block, "LIST", true));
    const MiralenValue index = r.input("INDEX");
    const qint64 count = qint64(list->items.size());
    const qint64 position = index.text() == u"last" ? count : truncatedInteger(number(index), "列表位置");
    if (position < 1 || position > count)
        return QString();
    return list->items[size_t(position - 1)];
}

// looks_costume has no _menu part in its name, so it is recognised only through the table.
bool isMenu(const std::string &opcode)
{
    static const std::unordered_map<std::string, bool> named{
        {"looks_costume", true}, {"sensing_keyoptions", true}, {"sensing_touchingobjectmenu", true},
        {"text_menu_twAnimate", true}, {"motion_goto_menu", true}};
    return opcode.ends_with("_menu") || opcode.find("_menu_") != std::string::npos || named.contains(opcode);
}

// The value is the first element of the block's first field; a block without usable fields gives
// 0.
MiralenValue menuValue(const core::Json &block)
{
    const core::Json &fields = core::jsonMember(block, "fields");
    if (!fields.is_object() || fields.empty())
        return qint64(0);
    const core::Json &first = fields.begin().value();
    if (!first.is_array() || first.empty())
        return qint64(0);
    return MiralenValue::fromJson(first[0]);
}

// The table is built once, on the first call, and then shared. Its lambdas capture nothing, so
// they convert to plain function pointers and must take what they need from the Reporter.
const std::unordered_map<std::string, ReporterHandler> &reporterHandlers()
{
    static const std::unordered_map<std::string, ReporterHandler> handlers{
        {"operator_add", [](const Reporter &r) -> MiralenValue { return r.numberInput("NUM1") + r.numberInput("NUM2"); }},
        {"operator_subtract", [](const Reporter &r) -> MiralenValue { return r.numberInput("NUM1") - r.numberInput("NUM2"); }},
        {"operator_multiply", [](const Reporter &r) -> MiralenValue { return r.numberInput("NUM1") * r.numberInput("NUM2"); }},
        {"operator_divide", [](const Reporter &r) -> MiralenValue { return r.numberInput("NUM1") / r.numberInput("NUM2"); }},
        {"operator_random",
         [](const Reporter &r) -> MiralenValue {
             // The named locals fix the order, FROM before TO; as call arguments the two inputs
             // could be evaluated in either order.
             const double from = r.numberInput("FROM");
             const double to = r.numberInput("TO");
             return randomBetween(r.runtime.random(), from, to);
         }},
        {"operator_gt", [](const Reporter &r) -> MiralenValue { return compare(r.input("OPERAND1"), r.input("OPERAND2")) > 0; }},
        {"operator_lt", [](const Reporter &r) -> MiralenValue { return compare(r.input("OPERAND1"), r.input("OPERAND2")) < 0; }},
        {"operator_equals", [](const Reporter &r) -> MiralenValue { return compare(r.input("OPERAND1"), r.input("OPERAND2")) == 0; }},
        {"operator_and", [](const Reporter &r) -> MiralenValue { return r.truthInput("OPERAND1") && r.truthInput("OPERAND2"); }},
        {"operator_or", [](const Reporter &r) -> MiralenValue { return r.truthInput("OPERAND1") || r.truthInput("OPERAND2"); }},
        {"operator_not", [](const Reporter &r) -> MiralenValue { return !r.truthInput("OPERAND"); }},
        {"operator_join", [](const Reporter &r) -> MiralenValue { return r.textInput("STRING1") + r.textInput("STRING2"); }},
        {"operator_contains",
         [](const Reporter &r) -> MiralenValue {
             return r.textInput("STRING1").toLower().contains(r.textInput("STRING2").toLower());
         }},
        {"operator_length", [](const Reporter &r) -> MiralenValue { return qint64(r.textInput("STRING").size()); }},
        {"operator_letter_of",
         [](const Reporter &r) -> MiralenValue {
             const QString text = r.textInput("STRING");
             // Letters count from 1 in UTF-16 units, as operator_length does, so letter 1 of "abc"
             // is text[0]; other positions give empty text.
             const qint64 letter = truncatedInteger(r.numberInput("LETTER"), "字母位置");
             if (letter < 1 || letter > text.size())
                 return QString();
             return QString(text[qsizetype(letter - 1)]);
         }},
        {"operator_round", [](const Reporter &r) -> MiralenValue { return wholeResult(std::round(r.numberInput("NUM")), "四舍五入"); }},
        {"operator_mathop",
         [](const Reporter &r) -> MiralenValue {
             const double value = r.numberInput("NUM");
             return mathop(r.field("OPERATOR"), value);
         }},
        {"motion_xposition", [](const Reporter &r) -> MiralenValue { return r.sprite.x; }},
        {"motion_yposition", [](const Reporter &r) -> MiralenValue { return r.sprite.y; }},
        {"looks_size", [](const Reporter &r) -> MiralenValue { return r.sprite.size; }},
        {"looks_costumenumbername",
         [](const Reporter &r) -> MiralenValue {
             if (r.field("NUMBER_NAME") == u"name")
                 return r.sprite.currentCostume().name;
             return qint64(r.sprite.costume) + 1;
         }},
        {"quarnclonesplus_isClone", [](const Reporter &r) -> MiralenValue { return r.sprite.isClone(); }},
        {"sensing_keypressed",
         [](const Reporter &r) -> MiralenValue {
             // Runs the option through the same normalization as key and tapKey, so that "ArrowUp"
             // and "up arrow" match.
             const QString key = MiralenRuntime::normalizeKey(r.textInput("KEY_OPTION"));
             if (key == u"any")
                 return !r.runtime.heldKeys().isEmpty() || !r.runtime.tappedKeys().empty();
             return r.runtime.heldKeys().contains(key) || r.runtime.tappedKeys().contains(key);
         }},
        {"sensing_mousedown", [](const Reporter &r) -> MiralenValue { return r.runtime.pointerDown(); }},
        {"sensing_timer", [](const Reporter &r) -> MiralenValue { return r.runtime.clock() - r.runtime.timerStart(); }},
        {"sensing_touchingobject", touchingObject},
        {"sensing_of", propertyOf},
        {"dovramoremotion_distanceto",
         [](const Reporter &r) -> MiralenValue {
             const double x = r.numberInput("X");
             const double y = r.numberInput("Y");
             return std::hypot(x - r.sprite.x, y - r.sprite.y);
         }},
        {"data_lengthoflist",
         [](const Reporter &r) -> MiralenValue {
             // A list that does not exist counts 0 items, since listItems then hands back an empty
             // one.
             return qint64(r.runtime.listItems(r.sprite, readFieldUtf8(r.block, "LIST", true))->items.size());
         }},
        {"data_itemoflist", itemOfList},
    };
    return handlers;
}

} // namespace

MiralenValue evaluateReporter(MiralenRuntime &runtime, MiralenSprite &sprite, int block)
{
    const MiralenBlockTable &table = *sprite.blocks;
    const std::string &opcode = table.opcode(block);
    const auto &handlers = reporterHandlers();
    const auto handler = handlers.find(opcode);
    if (handler != handlers.end())
        return handler->second(Reporter{runtime, sprite, table.block(block)});
    if (isMenu(opcode))
        return menuValue(table.block(block));
    return qint64(0);
}

// Bounds may come in either order. Whole bounds draw inclusively: 1 and 6 give a span of 6, below
// returns 0 to 5, and the result is 1 to 6. Otherwise, with bounds 0.5 and 2, a draw of 0.5 gives
// 0.5 + 0.5 * 1.5 = 1.25.
double randomBetween(MiralenRandomSource &random, double from, double to)
{
    const double low = std::min(from, to);
    const double high = std::max(from, to);
    if (isWhole(low) && isWhole(high)) {
        const double span = high - low + 1;
        // A span of exactly 2^32 is still allowed, as below takes bounds up to and including
        // kMaxBound.
        if (span > double(MiralenRandomSource::kMaxBound))
            throw RandomRangeError(QStringLiteral("随机数范围超出了随机源支持的大小"));
        return low + double(random.below(quint64(span)));
    }
    // Written as a negation so that NaN bounds stop here too, along with equal fractional ones.
    if (!(low < high))
        return low;
    // low + u * (high - low) can round up to high itself; the range stays half-open.
    const double value = low + random.uniform() * (high - low);
    // nextafter steps one representable value down from high towards low, the largest result that
    // still lies under high.
    return value < high ? value : std::nextafter(high, low);
}

} // namespace games
