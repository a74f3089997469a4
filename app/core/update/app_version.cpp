/*
 * Turns version text into an AppVersion and orders two of them by precedence. Parsing lets through
 * only numbers without leading zeros, and the comparison depends on that: it compares digit runs
 * as text, length first, so no number is converted to an integer and none can overflow.
 */
#include "core/update/app_version.h"

#include "core/js_regex.h"

namespace core {
namespace {

constexpr qsizetype kMaxVersionLength = 128;

bool isDigitRun(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Both are digit runs without leading zeros, so the longer one is the larger.
int compareNumbers(const QString &a, const QString &b)
{
    // With leading zeros "010" would beat "9" by length alone, but also "11"; at equal length,
    // text order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return sign(QString::compare(a, b));
}

} // namespace

std::optional<AppVersion> AppVersion::parse(const QString &text)
{
    static const JsRegExp pattern(QStringLiteral(
        "^v?((?:0|[1-9]\\d*)\\.(?:0|[1-9]\\d*)\\.(?:0|[1-9]\\d*))"
        "(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?(?:\\+[0-9A-Za-z.-]+)?$"));
    static const JsRegExp leadingZero(QStringLiteral("^0\\d+$"));
    // The length is tested first, so the pattern never runs over an overlong text.
    if (text.size() > kMaxVersionLength)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList prerelease;
    if (match.hasCaptured(2)) {
        prerelease = match.captured(2).split(QLatin1Char('.'));
        // The pattern itself accepts "01" as an identifier, so "1.0.0-01" is refused here, while
        // "1.0.0-0" and "1.0.0-0a" pass.
        for (const QString &identifier : prerelease) {
            if (leadingZero.test(identifier))
                return std::nullopt;
        }
    }
    return AppVersion(match.captured(1).split(QLatin1Char('.')), std::move(prerelease), text);
}

int AppVersion::compareTo(const AppVersion &other) const
{
    for (int i = 0; i < 3; ++i) {
        if (const int order = compareNumbers(m_core[i], other.m_core[i]))
            return order;
    }
    // A release ranks above its own pre-releases: 1.0.0 is above 1.0.0-rc.1.
    if (m_prerelease.isEmpty() || other.m_prerelease.isEmpty()) {
        if (m_prerelease.isEmpty() == other.m_prerelease.isEmpty())
            return 0;
        return m_prerelease.isEmpty() ? 1 : -1;
    }
    const qsizetype shared = std::min(m_prerelease.size(), other.m_prerelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const QString &mine = m_prerelease[i];
        const QString &theirs = other.m_prerelease[i];
        const bool mineNumeric = isDigitRun(mine);
        const bool theirsNumeric = isDigitRun(theirs);
        int order = 0;
        // rc.2 is below rc.10 because "2" is shorter, and a numeric identifier ranks below one
        // with letters.
        if (mineNumeric && theirsNumeric)
            order = compareNumbers(mine, theirs);
        else if (mineNumeric != theirsNumeric)
            order = mineNumeric ? -1 : 1;
        else
            order = sign(QString::compare(mine, theirs));
        if (order)
            return order;
    }
    // With all shared identifiers equal the longer list wins: alpha is below alpha.1.
    if (m_prerelease.size() == other.m_prerelease.size())
        return 0;
    return m_prerelease.size() < other.m_prerelease.size() ? -1 : 1;
}

} // namespace core
