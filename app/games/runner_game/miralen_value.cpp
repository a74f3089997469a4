/*
 * Converts the loosely typed values that scripts work with: from JSON, to text, to numbers and
 * truth values, and into an order for comparisons. Text is the common ground, as number(), truth()
 * and compare() fall back on text() for whatever has no direct answer. Reading a decimal takes two
 * steps, a strict syntax check and then the conversion, and floatText() is the opposite direction.
 * Input that cannot be read is not an error: it gives nullopt, zero or a comparison as text.
 */
#include "games/runner_game/miralen_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace games {

namespace {

// Whether text[from, to) is a decimal float as scripts write it: optional sign, then digits with
// an optional fraction (or a fraction alone) and an optional exponent, or Infinity or NaN.
bool isDecimalSyntax(const QString &text, qsizetype from, qsizetype to)
{
    qsizetype i = from;
    if (i < to && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // The sign is already skipped, so "-Infinity" passes. The match is exact, so "infinity" or
    // "nan" does not.
    const QStringView rest = QStringView(text).mid(i, to - i);
    if (rest == u"Infinity" || rest == u"NaN")
        return true;
    qsizetype digits = 0;
    // Compares with '0' to '9' instead of using isDigit(), which would let in digits of other
    // scripts that the Latin-1 conversion later cannot carry.
    while (i < to && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
        ++i;
        ++digits;
    }
    if (i < to && text[i] == u'.') {
        ++i;
        while (i < to && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass but "." and a
    // lone sign do not.
    if (digits == 0)
        return false;
    if (i < to && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < to && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < to && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            ++i;
            ++exponentDigits;
        }
        // An "e" must be followed by digits: "1e5" passes, "1e" and "1e+" do not.
        if (exponentDigits == 0)
            return false;
    }
    // Leftover characters reject the whole text, such as "12px". "0x10" fails as well, at the x,
    // though strtod would read it as hexadecimal.
    return i == to;
}

// Expects text that isDecimalSyntax() has accepted. It is then plain ASCII, so the Latin-1
// conversion loses nothing and no end pointer is needed to look for leftovers.
double parseCheckedDecimal(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (std::strcmp(begin, "Infinity") == 0)
        return negative ? -INFINITY : INFINITY;
    if (std::strcmp(begin, "NaN") == 0)
        return NAN;
    // strtod rounds correctly and turns an overflow into an infinity; the C locale keeps "." the
    // decimal point whatever the user's locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const double magnitude = strtod_l(begin, nullptr, cLocale);
    // Negating afterwards keeps the sign of zero, so "-0" gives -0.0.
    return negative ? -magnitude : magnitude;
}

} // namespace

MiralenValue MiralenValue::fromJson(const core::Json &value)
{
    switch (value.type()) {
    case core::Json::value_t::boolean:
        return value.get<bool>();
    case core::Json::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    case core::Json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Values above the signed 64-bit maximum cannot be kept as integers and become doubles,
        // which may round them.
        if (unsignedValue <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(unsignedValue);
        return double(unsignedValue);
    }
    case core::Json::value_t::number_float:
        return value.get<double>();
    case core::Json::value_t::string:
        return core::fromUtf8(value.get_ref<const std::string &>());
    // Nested arrays are converted recursively into a freshly made list.
    case core::Json::value_t::array: {
        auto list = std::make_shared<MiralenList>();
        list->items.reserve(value.size());
        for (const auto &item : value)
            list->items.push_back(fromJson(item));
        return list;
    }
    // There is no map kind of value, so an object is carried as its JSON text.
    case core::Json::value_t::object:
        return core::jsonDumpText(value);
    // Null ends up here and gives the empty value, whose text is "null".
    default:
        return {};
    }
}

QString MiralenValue::text() const
{
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QStringLiteral("null");
            else if constexpr (std::is_same_v<T, bool>)
                return value ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(value);
            else if constexpr (std::is_same_v<T, double>)
                return floatText(value);
            else if constexpr (std::is_same_v<T, QString>)
                return value;
            else {
                // A list added to itself would print forever: a list already being printed
                // prints as nothing inside itself.
                thread_local std::vector<const MiralenList *> printing;
                // A list L holding 1 and L itself prints as "[1, ]": the inner L is found on this
                // stack and adds nothing.
                if (std::find(printing.begin(), printing.end(), value.get()) != printing.end())
                    return QString();
                printing.push_back(value.get());
                QString joined = QStringLiteral("[");
                bool first = true;
                for (const auto &item : value->items) {
                    if (!first)
                        joined += QStringLiteral(", ");
                    first = false;
                    joined += item.text();
                }
                // Taking the list off again lets the same list print in full when it occurs twice
                // side by side; only nesting is suppressed.
                printing.pop_back();
                return joined + u']';
            }
        },
        m_value);
}

QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // signbit() also catches -0.0, which prints as "-0.0"; a test for value < 0 would miss it. The
    // digits below come from the absolute value.
    QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    // Shortest round-trip digits in scientific form: "d.ddde+XX".
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, result.ptr - buffer);
    const auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    // atoi accepts the leading sign, so "+02" gives 2 and "-07" gives -7.
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int k = int(digits.size());
    const int n = exponent + 1; // the decimal point sits after n digits
    std::string out;
    // The branches follow from k digits and the point after n of them. 100 has digits "1" and n =
    // 3, giving "100.0"; 1.5 has "15" and n = 1, giving "1.5"; 0.001 has n = -2, giving "0.001".
    // Beyond those ranges the exponent form takes over: 1e21 has n = 22 and prints "1e+21", 1e-7
    // has n = -6 and prints "1e-7".
    if (digits == "0") {
        out = "0.0";
    } else if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + '.' + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(-n, '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1)
            out += '.' + digits.substr(1);
        out += n - 1 >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(n - 1));
    }
    return sign + QString::fromLatin1(out);
}

// Ignores white space around the number but not within it. Empty or blank text gives nullopt, not
// 0, so callers can tell it from a real zero.
std::optional<double> parseDecimal(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].isSpace())
        ++from;
    while (to > from && text[to - 1].isSpace())
        --to;
    if (!isDecimalSyntax(text, from, to))
        return std::nullopt;
    return parseCheckedDecimal(text.mid(from, to - from));
}

double number(const MiralenValue &value)
{
    if (value.isFloat())
        return value.toFloat();
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    // Text, lists and the empty value come here. What does not parse counts as 0, while the text
    // "NaN" does parse and gives NaN.
    return parseDecimal(value.text()).value_or(0);
}

bool truth(const MiralenValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isNone())
        return false;
    if (value.isInteger())
        return value.toInteger() != 0;
    if (value.isFloat())
        return value.toFloat() != 0;
    // As text, only "", "0" and "false" in any case are false. The text "0.0" is therefore true,
    // although the float 0.0 is false, and an empty list is true because it prints as "[]".
    const QString text = value.text();
    if (text.isEmpty() || text == u"0")
        return false;
    return text.toLower() != u"false";
}

// Gives a complete order where plain < would not: NaN equals itself and comes after every other
// number, and -0.0 comes before 0.0.
int compareFloats(double left, double right)
{
    const bool leftNan = std::isnan(left);
    const bool rightNan = std::isnan(right);
    if (leftNan || rightNan)
        return int(leftNan) - int(rightNan);
    if (left < right)
        return -1;
    if (left > right)
        return 1;
    // Equal by value: only the zeros can still differ.
    return int(!std::signbit(left)) - int(!std::signbit(right));
}

int compare(const MiralenValue &left, const MiralenValue &right)
{
    const auto readNumber = [](const MiralenValue &value) -> std::optional<double> {
        if (value.isFloat())
            return value.toFloat();
        if (value.isInteger())
            return double(value.toInteger());
        // Booleans and the empty value are kept out of the numeric comparison, although number()
        // would convert them. So true against 1 compares "true" with "1" and is not equal.
        if (value.isBool() || value.isNone())
            return std::nullopt;
        return parseDecimal(value.text());
    };
    const auto leftNumber = readNumber(left);
    if (leftNumber) {
        if (const auto rightNumber = readNumber(right))
            return compareFloats(*leftNumber, *rightNumber);
    }
    // Used as soon as either side is no number, and ignores case. "10" against "9" is numeric and
    // gives 1, but "10" against "9a" compares characters and gives -1.
    const int order = left.text().toLower().compare(right.text().toLower(), Qt::CaseSensitive);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace games
