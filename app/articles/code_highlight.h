#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace articles {

// One run of highlighted code: its own text or child runs, and the highlighter's class.
struct HighlightRun
{
    QString text;
    QString className;
    std::vector<HighlightRun> children;
    // The token colour of the class, when it has one.
    std::optional<QColor> color;

    bool operator==(const HighlightRun &) const = default;
};

// The highlighter's name for a fence language after lower-casing and the aliases, or "" when it
// is not one of the thirteen highlighted languages.
QString highlightLanguage(const QString &language);
// Code longer than this is never highlighted.
inline constexpr qsizetype kMaxHighlightedCode = 20000;

// The token colour of a highlighter class ("keyword", "string" ...).
std::optional<QColor> tokenColor(const QString &className);
// The runs of the highlighter's HTML ("<span class=\"hljs-keyword\">..."), coloured.
std::vector<HighlightRun> highlightRuns(const QString &html);
// The whole code as one plain run.
std::vector<HighlightRun> plainRuns(const QString &code);

} // namespace articles
