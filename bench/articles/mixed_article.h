#pragma once

#include <QString>

// About 100 KB of the dialect's everyday mix: headings, paragraphs with emphasis, links, inline
// math and marks, lists with task items, a table, code, a callout, display math and footnotes.
inline QString mixedArticle()
{
    const QString section = QStringLiteral(
        "## Section %1\n\n"
        "Some *emphasis*, **strong** text, a [link](https://a.example/%1) and $x_%1^2$ inline math,\n"
        "==marked== words, H~2~O, x^2^, a spoiler :spoiler[hidden %1] and a note^[inline note %1].\n\n"
        "- [x] done %1\n- [ ] open %1\n- plain item with `code`\n\n"
        "| a | b | c |\n|:-|:-:|-:|\n| 1 | 2 | 3 |\n| %1 | five | six |\n\n"
        "```cpp title=\"s%1.cpp\"\nint main() { return %1; }\n```\n\n"
        ":::tip Remember\nA callout with a footnote[^n%1].\n:::\n\n"
        "$$\n\\int_0^%1 x\\,dx\n$$\n\n"
        "> [!NOTE]\n> An alert.\n\n"
        "[^n%1]: The footnote %1.\n\n");
    QString article;
    for (int i = 1; article.toUtf8().size() < 100 * 1024; ++i)
        article += section.arg(i);
    return article;
}
