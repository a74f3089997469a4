/*
 * Turns highlighter HTML into a tree of coloured text runs and settles which languages are
 * highlighted at all. A fence language is first mapped to a highlighter name; the HTML is parsed
 * and walked node by node, and an element's class picks its colour from a fixed table. Code
 * without such HTML becomes a single uncoloured run of the same type, so callers handle both cases
 * alike. No state is kept besides lookup tables built on first use.
 */
#include "articles/code_highlight.h"

#include "articles/html_fragment.h"

#include <QHash>
#include <QSet>

namespace articles {

QString highlightLanguage(const QString &language)
{
    static const QHash<QString, QString> aliases{
        {QStringLiteral("js"), QStringLiteral("javascript")}, {QStringLiteral("ts"), QStringLiteral("typescript")},
        {QStringLiteral("py"), QStringLiteral("python")},     {QStringLiteral("sh"), QStringLiteral("bash")},
        {QStringLiteral("shell"), QStringLiteral("bash")},    {QStringLiteral("html"), QStringLiteral("xml")},
        {QStringLiteral("c++"), QStringLiteral("cpp")},       {QStringLiteral("yml"), QStringLiteral("yaml")},
        {QStringLiteral("md"), QStringLiteral("markdown")}};
    static const QSet<QString> highlighted{
        QStringLiteral("javascript"), QStringLiteral("typescript"), QStringLiteral("python"), QStringLiteral("json"),
        QStringLiteral("bash"),       QStringLiteral("css"),        QStringLiteral("xml"),    QStringLiteral("sql"),
        QStringLiteral("java"),       QStringLiteral("cpp"),        QStringLiteral("yaml"),   QStringLiteral("markdown"),
        QStringLiteral("diff")};
    // Lower-casing comes first because the alias table holds lower-case keys: "JS" becomes "js",
    // then "javascript". A name without an alias stands for itself, and one outside the set, such
    // as "go", gives "".
    const QString lower = language.toLower();
    const QString name = aliases.value(lower, lower);
    return highlighted.contains(name) ? name : QString();
}

std::optional<QColor> tokenColor(const QString &className)
{
    static const QHash<QString, quint32> colors{
        {QStringLiteral("comment"), 0xFFA0ADC0},  {QStringLiteral("quote"), 0xFFA0ADC0},
        {QStringLiteral("keyword"), 0xFFC5AFFF},  {QStringLiteral("selector-tag"), 0xFFC5AFFF},
        {QStringLiteral("literal"), 0xFFC5AFFF},  {QStringLiteral("type"), 0xFFC5AFFF},
        {QStringLiteral("string"), 0xFFA5DCC1},   {QStringLiteral("attribute"), 0xFFA5DCC1},
        {QStringLiteral("addition"), 0xFFA5DCC1}, {QStringLiteral("number"), 0xFFF0BAA6},
        {QStringLiteral("symbol"), 0xFFF0BAA6},   {QStringLiteral("variable"), 0xFFF0BAA6},
        {QStringLiteral("deletion"), 0xFFF0BAA6}, {QStringLiteral("title"), 0xFF98CFFF},
        {QStringLiteral("built_in"), 0xFF98CFFF}, {QStringLiteral("attr"), 0xFF98CFFF}};
    const auto found = colors.constFind(className);
    // A class without an entry, the empty one included, yields no value instead of a default
    // colour, so callers can tell the two apart.
    if (found == colors.constEnd())
        return std::nullopt;
    return QColor::fromRgba(*found);
}

namespace {

HighlightRun runOf(const DomNode &node)
{
    HighlightRun run;
    // Only runs of text nodes carry text; an element's run leaves it empty and holds its content
    // in children.
    if (node.isText()) {
        run.text = node.data();
        return run;
    }
    // The first class with the prefix wins: "hljs-title function_" gives "title", the five
    // characters of the prefix cut off. Without one, className stays empty and the run gets no
    // colour.
    for (const QString &name : node.classes())
        if (name.startsWith(QLatin1String("hljs-"))) {
            run.className = name.mid(5);
            break;
        }
    run.color = tokenColor(run.className);
    for (const auto &child : node.children())
        run.children.push_back(runOf(*child));
    return run;
}

} // namespace

std::vector<HighlightRun> highlightRuns(const QString &html)
{
    const auto fragment = parseHtmlFragment(html);
    std::vector<HighlightRun> runs;
    // The fragment node itself makes no run. The runs own their strings and do not need the parsed
    // tree afterwards.
    for (const auto &child : fragment->children())
        runs.push_back(runOf(*child));
    return runs;
}

std::vector<HighlightRun> plainRuns(const QString &code)
{
    HighlightRun run;
    run.text = code;
    return {run};
}

} // namespace articles
