/*
 * Checks what the DeepseekDetails widget shows for stored turns and for a reply still streaming.
 * Stored turns are built as JSON with record and storedTurn. Streaming ones come from a
 * StreamingRoom, where a real LlmClient talks to a fake server on loopback and the view is rebuilt
 * at each change. In both cases Shown reads the widgets into plain lists, which the tests compare.
 */
#include "core/appearance/site_text.h"
#include "fake_model_provider.h"
#include "loopback_routing.h"
#include "printers.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "providers/deepseek_views/deepseek_details.h"
#include "providers/deepseek_views/source_link.h"
#include "providers/llm_client.h"
#include "wait_for.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using providers::CollapsibleSection;
using providers::DeepseekDetails;
using providers::SourceLink;
using test_support::FakeModelProvider;
using namespace std::chrono_literals;

namespace {

const QString kSite = QStringLiteral("https://orvessa.example");
const std::string kEndpoint = "https://api.deepseek.com/chat/completions";

// What a details view shows, read from its widgets.
struct Shown
{
    QStringList files;
    QStringList sections;
    QStringList lines;
    QStringList sources;
    QString thinking;

    explicit Shown(const DeepseekDetails &view)
    {
        for (const QFrame *chip : view.findChildren<QFrame *>(QStringLiteral("deepseekFileChip"))) {
            // A chip can hold several labels; the last one is taken as the file name.
            if (!chip->isHidden())
                files.append(chip->findChildren<QLabel *>().constLast()->text());
        }
        for (const CollapsibleSection *section : view.findChildren<CollapsibleSection *>()) {
            if (!section->isHidden())
                sections.append(section->title()->text() + (section->isExpanded() ? QStringLiteral(" (open)") : QStringLiteral(" (closed)")));
        }
        for (const core::SiteText *text : view.findChildren<core::SiteText *>()) {
            // Text sitting directly in a section is left out here, as the section titles are
            // gathered separately above.
            if (!text->isHidden() && !qobject_cast<CollapsibleSection *>(text->parentWidget()))
                lines.append(text->text());
        }
        for (const SourceLink *link : view.findChildren<SourceLink *>()) {
            if (!link->isHidden())
                sources.append(link->findChild<QLabel *>()->text() + QStringLiteral(" <") + link->url() + u'>');
        }
        if (const QLabel *label = view.findChild<QLabel *>(QStringLiteral("deepseekThinking")); label && !label->isHidden())
            thinking = label->text();
    }
};

// A stored DeepSeek entry with extra fields; a field named provider or endpoint would replace the
// default. Calling it with empty braces passes a null Json, which update would reject with an
// exception, hence the check.
Json record(Json fields)
{
    Json value{{"provider", "deepseek"}, {"endpoint", kEndpoint}};
    if (fields.is_object())
        value.update(fields);
    return value;
}

Json storedTurn(Json user, Json assistant)
{
    return Json{{"user", std::move(user)}, {"assistant", std::move(assistant)}};
}

// Deletion is deferred for the content a rebuild replaces.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(DeepseekDetails, StoredTurnShowsFilesSourcesAndNothingOfTheStream)
{
    const Json files = Json::array({Json{{"id", "file-1"}, {"name", "季度报告.pdf"}}, Json{{"id", "file-2"}, {"name", "notes.docx"}}});
    // Four annotations give two sources. The first address appears twice: it keeps its first place
    // but takes the later title. The second has no title and shows its address instead, and the
    // ftp entry is dropped. Both the nested url_citation form and the flat form are read.
    const Json annotations = Json::array({
        Json{{"url_citation", {{"url", "https://news.example/a"}, {"title", "初稿标题"}}}},
        Json{{"url", "https://docs.example/b"}},
        Json{{"url", "https://news.example/a"}, {"title", "新闻 A"}},
        Json{{"url", "ftp://files.example/c"}, {"title", "not a source"}},
    });
    DeepseekDetails view(kSite, nullptr,
                         storedTurn(record({{"files", files}}), record({{"annotations", annotations}, {"title", "标题"}})), false);
    const Shown shown(view);
    EXPECT_FALSE(view.isEmpty());
    EXPECT_EQ(shown.files, (QStringList{"季度报告.pdf", "notes.docx"}));
    EXPECT_EQ(shown.sections, QStringList{"参考来源 · 2 (closed)"});
    EXPECT_EQ(shown.sources, (QStringList{"新闻 A <https://news.example/a>", "https://docs.example/b <https://docs.example/b>"}));
    EXPECT_EQ(shown.lines, QStringList());
    EXPECT_EQ(shown.thinking, QString());

    // The list is closed until its header is tapped; a tap on an entry hands its address on.
    CollapsibleSection *section = view.findChild<CollapsibleSection *>();
    // isVisibleTo asks whether the body would be visible if the view were, so it works before the
    // view is shown.
    EXPECT_FALSE(section->body()->isVisibleTo(&view));
    QTest::mouseClick(section->title(), Qt::LeftButton);
    EXPECT_TRUE(section->body()->isVisibleTo(&view));
    QSignalSpy opened(&view, &DeepseekDetails::sourceActivated);
    // The view needs a size and a laid-out window before the click, which goes to the middle of
    // the link.
    view.resize(420, 300);
    view.show();
    QTest::mouseClick(view.findChildren<SourceLink *>().constLast(), Qt::LeftButton);
    // An ASSERT, because the next line reads the first recorded signal.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], (QVariantList{kSite, QStringLiteral("https://docs.example/b")}));
}

TEST(DeepseekDetails, WhatAStoredTurnShows)
{
    const struct
    {
        const char *name;
        std::optional<Json> details;
        bool empty;
        QStringList lines;
    } cases[] = {
        {"no DeepSeek map (another provider)", std::nullopt, true, {}},
        {"records without files, sources or a cut", storedTurn(record({}), record({{"title", "t"}})), true, {}},
        {"a cut reply alone", storedTurn(record({}), record({{"truncated", true}})), false,
         {"本次回复达到长度限制，可继续提问。"}},
        {"a cut flag written as text", storedTurn(record({}), record({{"truncated", "true"}})), true, {}},
        {"an assistant entry that is no object", Json{{"user", record({})}, {"assistant", "cut"}}, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeepseekDetails view(kSite, nullptr, c.details, false);
        const Shown shown(view);
        EXPECT_EQ(view.isEmpty(), c.empty);
        EXPECT_EQ(shown.lines, c.lines);
        EXPECT_TRUE(shown.files.isEmpty());
        EXPECT_TRUE(shown.sections.isEmpty());
        if (c.empty) {
            // An empty view must not take up any height in the layout around it.
            EXPECT_EQ(view.sizeHint().height(), 0);
        }
    }
}

namespace {

// DeepSeek's host on a loopback server and the room's chat client talking to it.
struct StreamingRoom
{
    FakeModelProvider deepseek;
    // The client keeps the official host name in its settings while the connection goes to the
    // local port, so it treats the fake server as DeepSeek.
    providers::LlmClient client{{}, test_support::LoopbackRouting::factory({{QStringLiteral("api.deepseek.com"), deepseek.http().port()}})};

    static core::RoomSettings settings(const QString &endpoint = QStringLiteral("https://api.deepseek.com"),
                                       const QString &model = QStringLiteral("deepseek-v4-flash"))
    {
        core::RoomSettings settings;
        settings.llmUrl = endpoint;
        settings.model = model;
        settings.apiKey = QStringLiteral("sk-room");
        return settings;
    }

    // Reads the whole reply; every change of the DeepSeek reply runs onChange first.
    void run(const core::RoomSettings &settings, std::function<void()> onChange)
    {
        test_support::waitFor(drain(client.reply(settings, {}, QStringLiteral("查一下"), {.onChanged = std::move(onChange)})));
    }

    // Throws the text away; pulling every piece is what carries the reply to its end, and the
    // tests look at the callbacks and the client afterwards.
    static QCoro::Task<void> drain(QCoro::AsyncGenerator<QString> stream)
    {
        auto piece = co_await stream.begin();
        while (piece != stream.end())
            co_await ++piece;
    }
};

// The step event sits beside the delta in the choice, not inside it, and the delta itself is
// empty. The index tells calls apart, so two chunks with the same index are one step.
Json chunkWithStep(const char *step, int index)
{
    Json chunk = FakeModelProvider::deepseekDelta(Json::object());
    chunk["choices"][0]["server_tool_event"] = Json{{"step", step}, {"call", {{"index", index}, {"name", "web_search"}}}};
    return chunk;
}

} // namespace

TEST(DeepseekDetails, StreamingShowsThinkingAndStepsGrowingAsChunksArrive)
{
    StreamingRoom room;
    room.deepseek.answer("/chat/completions",
                         FakeModelProvider::deepseekStream({
                             FakeModelProvider::deepseekDelta({{"reasoning_content", "先想"}}),
                             FakeModelProvider::deepseekDelta({{"reasoning_content", "一想"}}),
                             chunkWithStep("search", 0),
                             chunkWithStep("search", 0),
                             chunkWithStep("read", 1),
                             FakeModelProvider::deepseekDelta({{"content", "答案"},
                                                                {"annotations", Json::array({Json{{"url", "https://a.example/x"}}})}}),
                             FakeModelProvider::deepseekDelta({{"content", "。"}}, "stop"),
                         }));
    DeepseekDetails live(kSite, &room.client, std::nullopt, true);
    EXPECT_TRUE(live.isEmpty());

    QStringList thinking;
    QStringList steps;
    QStringList sections;
    bool opened = false;
    // Runs once per chunk, seven times here. The view has to be rebuilt and the replaced widgets
    // deleted before Shown reads it.
    room.run(StreamingRoom::settings(), [&] {
        live.build();
        settle();
        const Shown shown(live);
        thinking.append(shown.thinking);
        // value(0) gives an empty string while there is no line yet, where indexing the empty list
        // would be invalid.
        steps.append(shown.lines.value(0));
        sections.append(shown.sections.join(u','));
        // A section opened by the reader stays open while the answer grows.
        if (!opened) {
            // Done after the sample is taken, so the first sample still says closed and later ones
            // say open. The section already exists by then, because the first chunk carries
            // thinking.
            live.findChild<CollapsibleSection *>(QStringLiteral("thinking"))->setExpanded(true);
            opened = true;
        }
    });
    EXPECT_EQ(thinking, (QStringList{"先想", "先想一想", "先想一想", "先想一想", "先想一想", "先想一想", "先想一想"}));
    // The third chunk brings step 0 and the count becomes 1; the fourth repeats index 0 and leaves
    // it at 1; the fifth brings index 1 and makes it 2. The repeated step still counts as a
    // change, hence seven entries.
    EXPECT_EQ(steps, (QStringList{"", "", "已执行 1 个搜索 / 阅读步骤", "已执行 1 个搜索 / 阅读步骤", "已执行 2 个搜索 / 阅读步骤",
                                  "已执行 2 个搜索 / 阅读步骤", "已执行 2 个搜索 / 阅读步骤"}));
    EXPECT_EQ(sections.constFirst(), QStringLiteral("深度思考 (closed)"));
    EXPECT_EQ(sections.constLast(), QStringLiteral("深度思考 (open),参考来源 · 1 (closed)"));

    // Once stored, the same turn keeps only what the turn keeps.
    ASSERT_TRUE(room.client.assistant());
    // The same client is passed, but with streaming off the view goes by the stored turn: thinking
    // and steps disappear and only the source remains.
    DeepseekDetails stored(kSite, &room.client, storedTurn(record({}), *room.client.assistant()), false);
    const Shown shown(stored);
    EXPECT_EQ(shown.thinking, QString());
    EXPECT_EQ(shown.lines, QStringList());
    EXPECT_EQ(shown.sections, QStringList{"参考来源 · 1 (closed)"});
}

TEST(DeepseekDetails, StreamingTurnOfAnotherProviderShowsNothing)
{
    StreamingRoom room;
    room.deepseek.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("你好")}));
    DeepseekDetails live(kSite, &room.client, std::nullopt, true);
    int changes = 0;
    test_support::waitFor(StreamingRoom::drain(room.client.reply(
        StreamingRoom::settings(room.deepseek.origin() + QStringLiteral("/v1/chat/completions"), QStringLiteral("gpt-4o")),
        {}, QStringLiteral("你好"), {.onChanged = [&] { ++changes; }})));
    live.build();
    // Proves that the reply really went through the server; otherwise an empty view and zero
    // changes would also follow from a request that was never sent.
    EXPECT_EQ(room.deepseek.requests("/v1/chat/completions").size(), 1);
    EXPECT_TRUE(live.isEmpty());
    EXPECT_EQ(changes, 0);
}
