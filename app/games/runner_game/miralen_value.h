#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/json.h"

namespace games {

class MiralenValue;

// A project list: the items a script sees and changes. Values hold it by shared reference, so a
// list input yields the very list that a later "add to list" changes.
struct MiralenList
{
    std::vector<MiralenValue> items;
};

// An untyped script value: none, boolean, integer, float, text or a project list.
class MiralenValue
{
public:
    MiralenValue() = default;
    MiralenValue(bool value) : m_value(value) {}
    MiralenValue(int value) : m_value(qint64(value)) {}
    MiralenValue(qint64 value) : m_value(value) {}
    MiralenValue(double value) : m_value(value) {}
    MiralenValue(QString text) : m_value(std::move(text)) {}
    MiralenValue(const char *text) : m_value(QString::fromUtf8(text)) {}
    MiralenValue(std::shared_ptr<MiralenList> list) : m_value(std::move(list)) {}

    // JSON integers stay integers and reals stay reals; a JSON list becomes a fresh project list;
    // an object becomes its compact text.
    static MiralenValue fromJson(const core::Json &value);

    bool isNone() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isBool() const { return std::holds_alternative<bool>(m_value); }
    bool isInteger() const { return std::holds_alternative<qint64>(m_value); }
    bool isFloat() const { return std::holds_alternative<double>(m_value); }
    bool isNumber() const { return isInteger() || isFloat(); }
    bool isText() const { return std::holds_alternative<QString>(m_value); }
    bool isList() const { return std::holds_alternative<std::shared_ptr<MiralenList>>(m_value); }

    bool toBool() const { return std::get<bool>(m_value); }
    qint64 toInteger() const { return std::get<qint64>(m_value); }
    double toFloat() const { return std::get<double>(m_value); }
    const QString &toText() const { return std::get<QString>(m_value); }
    const std::shared_ptr<MiralenList> &toList() const { return std::get<std::shared_ptr<MiralenList>>(m_value); }

    // The text form scripts see: 2 + 2 is "4.0", 1e21 is "1e+21", none is "null", a list is
    // "[a, b]".
    QString text() const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<MiralenList>> m_value;
};

// The text form of a float: shortest round-trip digits, ".0" on integral values, exponent form
// from 1e21 up and below 1e-6, "NaN", "Infinity", "-Infinity".
QString floatText(double value);

// A decimal float with optional sign, fraction and exponent, or NaN or Infinity, surrounded by
// white space; nothing when the text is anything else.
std::optional<double> parseDecimal(const QString &text);

// The script conversions: to a float (unparseable text is 0), to a truth value, and the ordering
// of two values (numeric when both read as numbers, else case-blind text).
double number(const MiralenValue &value);
bool truth(const MiralenValue &value);
int compare(const MiralenValue &left, const MiralenValue &right);

// The total order of floats: -0 before +0, NaN after every number and equal to NaN.
int compareFloats(double left, double right);

} // namespace games
