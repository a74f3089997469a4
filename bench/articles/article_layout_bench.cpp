#include "articles/html_fragment.h"
#include "articles/serialized_fragment.h"
#include "articles/native_rich_text.h"
#include "mixed_article.h"
#include "../support/bench_steps.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QElapsedTimer>
#include <QScrollArea>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

articles::NativeRichTextConfig config(const QString &source)
{
    articles::NativeRichTextConfig made;
    made.source = source;
    made.siteUrl = QStringLiteral("https://site.example");
    return made;
}

// Waits until every formula and code block of view has its worker result: each section of the
// mixed article has one code block, one display formula and one inline formula.
bool settle(articles::NativeRichText &view)
{
    return QTest::qWaitFor(
        [&view] {
            int code = 0;
            int display = 0;
            for (const articles::RichTextBlock &block : view.blocks()) {
                if (block.kind == articles::RichTextBlock::Kind::Code) {
                    if (block.formats.size() < 2)
                        return false;
                    ++code;
                }
                display += block.kind == articles::RichTextBlock::Kind::Math;
            }
            return code > 0 && display == code && view.typesetInlineMath() == code;
        },
        120000);
}

// The reader's scroll area: 800 x 900, its widget resized with it.
void showReaderArea(QScrollArea &area)
{
    area.setWidgetResizable(true);
    area.resize(800, 900);
    area.show();
}

// The first view of the article: parse, lay out, and the worker's cold start and results.
void coldViewAndWorker(benchmark::State &state)
{
    const QString article = mixedArticle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        articles::NativeRichText view(config(article));
        benchmark::DoNotOptimize(view.heightForWidth(800));
        state.counters["first_layout_ms"] = double(timer.nsecsElapsed()) / 1e6;
        if (!settle(view))
            state.SkipWithError("the script worker did not answer");
        benchmark::DoNotOptimize(view.heightForWidth(801));
        state.counters["until_typeset_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(coldViewAndWorker)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same in the reader's setting, an 800 x 900 scroll area (run it alone for cold figures: the
// document cache, the script worker and its results all start empty in a new process).
void coldViewInScrollArea(benchmark::State &state)
{
    const QString article = mixedArticle();
    for (auto _ : state) {
        QScrollArea area;
        showReaderArea(area);
        QElapsedTimer timer;
        timer.start();
        auto *view = new articles::NativeRichText(config(article), area.viewport());
        area.setWidget(view);
        benchmark::DoNotOptimize(view->heightForWidth(800));
        state.counters["first_layout_ms"] = double(timer.nsecsElapsed()) / 1e6;
        if (!settle(*view))
            state.SkipWithError("the script worker did not answer");
        state.counters["until_typeset_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(coldViewInScrollArea)->Iterations(1)->Unit(benchmark::kMillisecond);

// Fills the math and highlight caches with the article's results.
void warmCaches(benchmark::State &state, const QString &article)
{
    articles::NativeRichText warm(config(article));
    warm.resize(800, 600);
    if (!settle(warm))
        state.SkipWithError("the script worker did not answer");
}

// Parse (the document cache warm) and lay out at 800 wide with the math and highlight caches warm.
void viewAndLayoutWarm(benchmark::State &state)
{
    const QString article = mixedArticle();
    warmCaches(state, article);
    for (auto _ : state) {
        articles::NativeRichText view(config(article));
        benchmark::DoNotOptimize(view.heightForWidth(800));
    }
}
BENCHMARK(viewAndLayoutWarm)->Unit(benchmark::kMillisecond);

// Each iteration makes a view of the next source in its place, as the reader makes it (the
// window's width is known from the start), and lays it out at 800 wide. Answers the median in
// milliseconds.
double viewsInReaderArea(benchmark::State &state, const std::vector<QString> &sources)
{
    QScrollArea area;
    showReaderArea(area);
    size_t next = 0;
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *view = new articles::NativeRichText(config(sources[next++ % sources.size()]), area.viewport());
        area.setWidget(view);
        benchmark::DoNotOptimize(view->heightForWidth(800));
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        delete area.takeWidget();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = bench_support::medianOf(steps);
    return bench_support::medianOf(steps);
}

// The same in the reader's setting: the view inside a scroll area 900 high, where only what the
// viewport shows (and a margin) is shaped.
void viewAndLayoutWarmInScrollArea(benchmark::State &state)
{
    const QString article = mixedArticle();
    warmCaches(state, article);
    viewsInReaderArea(state, {article});
}
BENCHMARK(viewAndLayoutWarmInScrollArea)->Unit(benchmark::kMillisecond);

// The reader's first view of an article it has not parsed before: parse (a miss of the document
// cache) and lay out at 800 wide in an 800 x 900 scroll area, the math and highlight caches warm.
// The sources differ only in trailing blank lines, which give the same document, so every
// iteration misses the cache (it holds at most two documents of this size).
void parseMissAndLayoutWarmInScrollArea(benchmark::State &state)
{
    const QString article = mixedArticle();
    warmCaches(state, article);
    std::vector<QString> sources;
    for (int lines = 1; lines <= 8; ++lines)
        sources.push_back(article + QString(lines, QLatin1Char('\n')));
    bench_support::recordFigure("open", viewsInReaderArea(state, sources));
}
BENCHMARK(parseMissAndLayoutWarmInScrollArea)->Unit(benchmark::kMillisecond);

// The bare version of that opening: cmark-gfm with its table, strikethrough, autolink and task
// list extensions and footnotes renders the article to HTML, and a QTextBrowser in the same 800 x
// 900 place takes it and lays out its first screen (Qt lays out the rest while idle). Its "ratio"
// is the reader's median over its own from the same run.
void bareMarkdownOpen(benchmark::State &state)
{
    cmark_gfm_core_extensions_ensure_registered();
    const QByteArray source = mixedArticle().toUtf8();
    QTextBrowser browser;
    browser.resize(800, 900);
    browser.show();
    if (!QTest::qWaitForWindowExposed(&browser))
        state.SkipWithError("the browser was not shown");
    std::vector<double> steps;
    int lines = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        cmark_parser *parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
        for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        cmark_parser_feed(parser, source.constData(), size_t(source.size()));
        cmark_node *root = cmark_parser_finish(parser);
        char *html = cmark_render_html(root, CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(parser));
        browser.setHtml(QString::fromUtf8(html));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        browser.viewport()->repaint();
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        lines = browser.document()->blockCount();
        browser.clear();
        QCoreApplication::processEvents();
        free(html);
        cmark_node_free(root);
        cmark_parser_free(parser);
        state.ResumeTiming();
    }
    state.counters["blocks"] = lines;
    state.counters["median_ms"] = bench_support::medianOf(steps);
    bench_support::reportRatio(state, "open", bench_support::medianOf(steps));
}
BENCHMARK(bareMarkdownOpen)->Unit(benchmark::kMillisecond);

// What follows the first layout in the reader's setting: the rest of the article built in slices
// while the event loop is idle. Counters: the longest pass of the event loop (a slice, its
// layout and the repaint it asks for) and how long until the view's height settled. The reader's
// window is on screen and has painted an article once before: what the run's first paint loads
// (fonts, glyphs) is the counter "first_paint_in_run_ms", not a slice.
void restBuiltWhileIdle(benchmark::State &state)
{
    const QString article = mixedArticle();
    warmCaches(state, article);
    QScrollArea area;
    showReaderArea(area);
    if (!QTest::qWaitForWindowExposed(&area))
        state.SkipWithError("the reader's window was not shown");
    {
        area.setWidget(new articles::NativeRichText(config(article), area.viewport()));
        QElapsedTimer first;
        first.start();
        QCoreApplication::sendPostedEvents();
        area.repaint();
        state.counters["first_paint_in_run_ms"] = double(first.nsecsElapsed()) / 1e6;
        delete area.takeWidget();
        QCoreApplication::processEvents();
    }
    double worst = 0;
    double settled = 0;
    for (auto _ : state) {
        auto *view = new articles::NativeRichText(config(article), area.viewport());
        area.setWidget(view);
        benchmark::DoNotOptimize(view->heightForWidth(800));
        QElapsedTimer total;
        total.start();
        int height = view->height();
        double changed = 0;
        for (int unchanged = 0; unchanged < 50 && total.elapsed() < 10000;) {
            QElapsedTimer pass;
            pass.start();
            QCoreApplication::processEvents();
            worst = std::max(worst, double(pass.nsecsElapsed()) / 1e6);
            if (view->height() != height) {
                height = view->height();
                changed = double(total.nsecsElapsed()) / 1e6;
                unchanged = 0;
            } else {
                ++unchanged;
            }
        }
        settled = std::max(settled, changed);
        state.PauseTiming();
        delete area.takeWidget();
        state.ResumeTiming();
    }
    state.counters["worst_pass_ms"] = worst;
    state.counters["settled_ms"] = settled;
}
BENCHMARK(restBuiltWhileIdle)->Iterations(3)->Unit(benchmark::kMillisecond);

// The view's three steps on their own, caches warm: the document's HTML parsed back into our DOM,
// the blocks built from it, and those laid out.
void fragmentStep(benchmark::State &state)
{
    const auto document = articles::parseNativeArticle(mixedArticle(), QStringLiteral("markdown"));
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::parseSerializedFragment(document->html));
}
BENCHMARK(fragmentStep)->Unit(benchmark::kMillisecond);

void blocksStep(benchmark::State &state)
{
    articles::NativeRichText view(config(mixedArticle()));
    const auto fragment = articles::parseHtmlFragment(view.document()->html);
    const articles::RichTextSettings settings = view.blockSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(articles::buildRichTextBlocks(*fragment, settings));
}
BENCHMARK(blocksStep)->Unit(benchmark::kMillisecond);

// Only the layout of a built view at a new width (a window resize).
void relayoutOnly(benchmark::State &state)
{
    articles::NativeRichText view(config(mixedArticle()));
    int width = 800;
    for (auto _ : state) {
        width = width == 800 ? 801 : 800;
        benchmark::DoNotOptimize(view.heightForWidth(width));
    }
}
BENCHMARK(relayoutOnly)->Unit(benchmark::kMillisecond);

} // namespace
