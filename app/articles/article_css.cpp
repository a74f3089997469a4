/*
 * Turns CSS text into numbers and colours without a full CSS parser. cssLength is the base for
 * border widths and boxes, and cssColor for border colours; colour results are remembered per
 * thread. Unreadable input raises no error: it ends as the caller's fallback, an invalid colour or
 * zeros.
 */
#include "articles/article_css.h"

#include <QHash>

#include <QRegularExpression>
#include <QStringList>

namespace articles {

double cssLength(const QString &value, double em, double fallback, double percentBase)
{
    const QString text = value.trimmed();
    bool ok = false;
    if (text.endsWith(QLatin1String("px"))) {
        const double number = text.chopped(2).toDouble(&ok);
        return ok ? number : fallback;
    }
    // With em 16, ".7em" gives 0.7 * 16 = 11.2. "2rem" ends here too, but "2r" is no number, so it
    // gives the fallback.
    if (text.endsWith(QLatin1String("em"))) {
        const double number = text.chopped(2).toDouble(&ok);
        return ok ? number * em : fallback;
    }
    if (text.endsWith(QLatin1Char('%'))) {
        const double number = text.chopped(1).toDouble(&ok);
        return ok ? number / 100.0 * percentBase : fallback;
    }
    const double number = text.toDouble(&ok);
    return ok ? number : fallback;
}

namespace {

QColor parseCssColor(const QString &value)
{
    static const QRegularExpression rgba(
        QStringLiteral(R"(rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\))"));
    const QRegularExpressionMatch match = rgba.match(value);
    if (match.hasMatch()) {
        QColor color(qBound(0, match.captured(1).toInt(), 255), qBound(0, match.captured(2).toInt(), 255),
                     qBound(0, match.captured(3).toInt(), 255));
        // Without a fourth value the colour stays opaque.
        if (match.capturedLength(4) > 0)
            color.setAlphaF(qBound(0.0, match.captured(4).toDouble(), 1.0));
        return color;
    }
    const QString text = value.trimmed();
    return text.startsWith(QLatin1Char('#')) ? QColor(text) : QColor();
}

} // namespace

QColor cssColor(const QString &value)
{
    // The style sheet has few distinct colours, asked for once per element of an article.
    thread_local QHash<QString, QColor> known;
    if (const auto found = known.constFind(value); found != known.constEnd())
        return *found;
    // Emptied whole rather than by age. Invalid results are kept too, so a bad value is not parsed
    // again until then.
    if (known.size() > 512)
        known.clear();
    const QColor color = parseCssColor(value);
    known.insert(value, color);
    return color;
}

QColor cssBorderColor(const QString &value)
{
    const qsizetype at = value.indexOf(QLatin1String("rgb"));
    return at < 0 ? QColor() : cssColor(value.mid(at));
}

double cssBorderWidth(const QString &value)
{
    // The colour decides whether there is a border: "1px solid rgba(0,0,0,0.1)" gives 1, while "0"
    // has no colour and gives 0.
    if (!cssBorderColor(value).isValid())
        return 0;
    return cssLength(value.section(QLatin1Char(' '), 0, 0), 16, 0);
}

CssBox cssBox(const QString &value, double em)
{
    const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<double> numbers;
    for (const QString &part : parts)
        numbers.append(cssLength(part, em));
    // With em 10, "1em 2em" gives top and bottom 10, left and right 20. No values, or more than
    // four, give zeros.
    switch (numbers.size()) {
    case 1: return {numbers[0], numbers[0], numbers[0], numbers[0]};
    case 2: return {numbers[0], numbers[1], numbers[0], numbers[1]};
    case 3: return {numbers[0], numbers[1], numbers[2], numbers[1]};
    case 4: return {numbers[0], numbers[1], numbers[2], numbers[3]};
    default: return {};
    }
}

} // namespace articles
