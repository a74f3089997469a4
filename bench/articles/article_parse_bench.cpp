#include "articles/article_markdown.h"
#include "articles/native_article_document.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// About 100 KB of the dialect's everyday mix: headings, paragraphs with emphasis, links, inline
// math and marks, lists with task items, a table, code, a callout, display math and footnotes.
QString mixedArticle()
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

void parseMiss(benchmark::State &state)
{
    const QString article = mixedArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildNativeArticle(article, QStringLiteral("markdown")));
    state.SetBytesProcessed(int64_t(state.iterations()) * article.toUtf8().size());
}
BENCHMARK(parseMiss)->Unit(benchmark::kMillisecond);

// The two halves of a miss: the Markdown step, and parsing and sanitising its HTML.
void markdownStep(benchmark::State &state)
{
    const QString article = mixedArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::markdown(article));
}
BENCHMARK(markdownStep)->Unit(benchmark::kMillisecond);

void htmlStep(benchmark::State &state)
{
    const QString html = articles::markdown(mixedArticle());
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildNativeArticle(html, QStringLiteral("html")));
}
BENCHMARK(htmlStep)->Unit(benchmark::kMillisecond);

void parseHit(benchmark::State &state)
{
    const QString article = mixedArticle();
    articles::parseNativeArticle(article, QStringLiteral("markdown"));
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::parseNativeArticle(article, QStringLiteral("markdown")));
}
BENCHMARK(parseHit)->Unit(benchmark::kMicrosecond);

void parseHugeInlineRun(benchmark::State &state)
{
    const QString article = QStringLiteral("$x$ ").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildNativeArticle(article, QStringLiteral("markdown")));
}
BENCHMARK(parseHugeInlineRun)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
