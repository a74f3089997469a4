/*
 * Times article parsing on one generated Markdown text, whole and split into its Markdown and HTML
 * steps, then repeated parses and long inline runs. Inputs are built before each timed loop, so
 * only the parsing calls are measured.
 */
#include "articles/article_markdown.h"
#include "articles/native_article_document.h"
#include "mixed_article.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

void parseMiss(benchmark::State &state)
{
    const QString article = mixedArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildNativeArticle(article, QStringLiteral("markdown")));
    // Counts UTF-8 bytes, not QString's UTF-16 units, so throughput refers to encoded size.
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
    // Converted outside the loop, which keeps the Markdown step out of this figure.
    const QString html = articles::markdown(mixedArticle());
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildNativeArticle(html, QStringLiteral("html")));
}
BENCHMARK(htmlStep)->Unit(benchmark::kMillisecond);

void parseHit(benchmark::State &state)
{
    const QString article = mixedArticle();
    // Untimed first parse, so each timed call repeats an input already seen.
    articles::parseNativeArticle(article, QStringLiteral("markdown"));
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::parseNativeArticle(article, QStringLiteral("markdown")));
}
BENCHMARK(parseHit)->Unit(benchmark::kMicrosecond);

void parseHugeInlineRun(benchmark::State &state)
{
    // One unbroken line: 1000 repeats give 4,000 characters, 4000 give 16,000. Linear parsing
    // would take about four times as long.
    const QString article = QStringLiteral("$x$ ").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildNativeArticle(article, QStringLiteral("markdown")));
}
BENCHMARK(parseHugeInlineRun)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
