// One keystroke in a 100 KB article body, as the editor page handles it. BM_EditorEnterKeystroke:
// a line break typed at the end of a task-list line in the middle of the body goes through the
// list continuation, the resulting text goes into the editor's "content" field (which re-arms the
// 450 ms device-copy timer and notifies), and the page's listener compares its four text fields
// with the editor's, re-arms the 180 ms preview timer and reads the dirty state.
// BM_EditorCharacterKeystroke: the same for a typed letter, which the list continuation does not
// see. Target: at most 2 ms per keystroke. BM_EditorRevision and BM_EditorDirty measure the two
// whole-draft reads: the agent's revision and the page's dirty state.

#include "articles/editor/format_edit_update.h"
#include "articles/editor/native_article_editor.h"
#include "core/clock.h"
#include "mixed_article.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

using core::Json;

// A signed-in room controller over the loopback site and an editor loaded on it, its timers on
// the real clock.
struct EditorBench : test_support::RoomControllerRig
{
    EditorBench() : RoomControllerRig(core::buildSettings(), 600000)
    {
        site.addAccount(Json{{"id", 42}, {"username", "user42"}}, QStringLiteral("pw42"));
        site.respondFor(QStringLiteral("42"), "GET", "/api/user/profile",
                        test_support::FakeSite::ok(Json{{"role", "user"}}));
        site.respond("GET", "/api/article-categories", test_support::FakeSite::ok(Json::array({Json{{"name", "其他"}}})));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "user42"}, {"password", "pw42"}}));
        editor = std::make_unique<articles::NativeArticleEditor>(controller, QStringLiteral("/editor"),
                                                                 &core::Clock::system());
        test_support::waitFor(editor->initialize());
    }

    std::unique_ptr<articles::NativeArticleEditor> editor;
};

// The page's side of one keystroke, without its widgets: the text fields' values, the listener
// that keeps them in step with the editor, and the preview timer.
struct PageSync
{
    explicit PageSync(articles::NativeArticleEditor &editor) : editor(editor)
    {
        previewTimer.setSingleShot(true);
        QObject::connect(&editor, &articles::NativeArticleEditor::changed, &previewTimer, [this] { editorChanged(); });
    }

    void typed(const QString &text)
    {
        texts[3] = text;
        if (!syncing && text != editor.fieldText("content"))
            editor.change(QStringLiteral("content"), core::toUtf8(text));
    }

    void editorChanged()
    {
        syncing = true;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const QString value = editor.fieldText(keys[i]);
            if (value != texts[i])
                texts[i] = value;
        }
        syncing = false;
        const QString content = editor.fieldText("content");
        if (content != previewContent)
            previewTimer.start(180);
        // The discard button follows the dirty state.
        discardEnabled = editor.isDirty();
    }

    articles::NativeArticleEditor &editor;
    static constexpr std::array<std::string_view, 4> keys = {"title", "read_time", "excerpt", "content"};
    std::array<QString, 4> texts;
    QString previewContent;
    QTimer previewTimer;
    bool syncing = false;
    bool discardEnabled = false;
};

// Where a line break is typed: the end of the task-list line of section n.
int lineEndOf(const QString &body, int section)
{
    const QString line = QStringLiteral("- [ ] open %1\n").arg(section);
    return int(body.indexOf(line) + line.size() - 1);
}

void BM_EditorEnterKeystroke(benchmark::State &state)
{
    EditorBench bench;
    PageSync page(*bench.editor);
    const QString body = mixedArticle();
    page.typed(body);
    // Two places in the middle, taken in turn, so that every keystroke changes the content.
    const std::array<int, 2> cursors = {lineEndOf(body, 110), lineEndOf(body, 111)};
    std::size_t turn = 0;
    for (auto _ : state) {
        const int cursor = cursors[turn++ % cursors.size()];
        const articles::TextEditingValue old{body, cursor, cursor};
        articles::TextEditingValue produced{body, cursor + 1, cursor + 1};
        produced.text.insert(cursor, u'\n');
        const articles::TextEditingValue formatted = articles::formatEditUpdate(old, produced);
        page.typed(formatted.text);
        benchmark::DoNotOptimize(page.texts[3].size());
    }
    if (page.texts[3].size() <= body.size() + 1)
        state.SkipWithError("the line break did not continue the list");
    state.counters["body_bytes"] = double(body.toUtf8().size());
}
BENCHMARK(BM_EditorEnterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_EditorCharacterKeystroke(benchmark::State &state)
{
    EditorBench bench;
    PageSync page(*bench.editor);
    QString body = mixedArticle();
    page.typed(body);
    const qsizetype middle = body.size() / 2;
    for (auto _ : state) {
        body.insert(middle, u'a');
        page.typed(body);
        benchmark::DoNotOptimize(page.texts[3].size());
    }
}
BENCHMARK(BM_EditorCharacterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_EditorRevision(benchmark::State &state)
{
    EditorBench bench;
    bench.editor->change(QStringLiteral("content"), core::toUtf8(mixedArticle()));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.editor->revision());
}
BENCHMARK(BM_EditorRevision)->Unit(benchmark::kMicrosecond);

void BM_EditorDirty(benchmark::State &state)
{
    EditorBench bench;
    bench.editor->change(QStringLiteral("content"), core::toUtf8(mixedArticle()));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.editor->isDirty());
}
BENCHMARK(BM_EditorDirty)->Unit(benchmark::kMicrosecond);

} // namespace
