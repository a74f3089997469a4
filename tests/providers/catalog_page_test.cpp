/*
 * Checks how the model lists of several providers are turned into one row format, a cursor for the
 * next page and a set of capabilities. Answers are built as JSON, passed to normalizeCatalog with
 * a provider name, the cursor just used and a fixed time, and the resulting page or failure text
 * is compared. Most tests are tables in which neighbouring rows sit on either side of a limit. The
 * last test carries a row's capabilities into room settings and reads them back through
 * ModelRuntime, which ties the two formats together.
 */
#include "failure_text.h"
#include "printers.h"
#include "providers/catalog/catalog_page.h"
#include "providers/model_runtime.h"

#include <gtest/gtest.h>

using core::Json;
using providers::catalogCapabilities;
using providers::normalizeCatalog;
using test_support::failureText;

namespace {

// A fixed clock keeps the shutdown cases stable: dates up to and including this instant count as
// past.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-01T00:00:00Z"), Qt::ISODate);

// Reduces rows to their ids in order, so one comparison covers which models were kept, which were
// dropped and how they are sorted.
QStringList idsOf(const Json &rows)
{
    QStringList ids;
    for (const Json &row : rows)
        ids.append(core::jsonText(row, "id"));
    return ids;
}

// Wraps the entries in a "data" member, the list shape that the tests use for providers without a
// layout of their own.
Json items(std::initializer_list<Json> list)
{
    return Json{{"data", Json(list)}};
}

// Ids run from prefix0 to prefix(count-1). They are all different, so the removal of duplicates
// cannot change the count that a size or paging case relies on.
Json numbered(const char *prefix, int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"id", prefix + std::to_string(i)}});
    return list;
}

} // namespace

// Rows leave for one of four reasons: an unusable id, a repeated id, a retired model or a model
// that does not produce text. An id may have 240 characters but not 241, and no spaces or control
// characters. A retired entry also uses up its id, which is why the second "retired-first" is
// dropped although it looks active. Flags count only as real booleans, so "active":"false" keeps
// its row, and an unreadable shutdown date does not retire a model.
TEST(CatalogPage, KeepsChatModelsWithUsableIds)
{
    const Json answer = items({
        Json{{"id", "gpt-4o"}},
        Json{{"id", "gpt-4o"}, {"name", "second copy"}},
        Json{{"model", "by-model-member"}},
        Json{{"id", nullptr}, {"model", "null-id-falls-back"}},
        Json{{"id", 5}},
        Json{{"id", ""}},
        Json{{"id", "has space"}},
        Json{{"id", "tab\tid"}},
        Json{{"id", "del\x7f"}},
        Json{{"id", std::string(241, 'x')}},
        Json{{"id", std::string(240, 'y')}},
        "not an object",
        Json{{"id", "retired-first"}, {"active", false}},
        Json{{"id", "retired-first"}},
        Json{{"id", "archived"}, {"archived", true}},
        Json{{"id", "inactive-text"}, {"active", "false"}},
        Json{{"id", "shut"}, {"shutdown_date", "2026-02-28"}},
        Json{{"id", "shut-now"}, {"shutdown_date", "2026-03-01T00:00:00Z"}},
        Json{{"id", "shut-later"}, {"shutdown_date", "2026-03-02"}},
        Json{{"id", "shut-unreadable"}, {"shutdown_date", "next spring"}},
        Json{{"id", "pictures"}, {"architecture", {{"output_modalities", Json::array({"image"})}}}},
        Json{{"id", "mixed"}, {"output_modalities", Json::array({"image", "text"})}},
        Json{{"id", "voice"}, {"inference_metadata", {{"response_modality", Json::array({"audio"})}}}},
        Json{{"id", "no-modalities"}, {"output_modalities", Json::array()}},
        Json{{"id", "text-embedding-3-small"}},
        Json{{"id", "tts-1"}},
        Json{{"id", "llama-guard-3"}},
        Json{{"id", "gpt-4o-mini-tts"}},
        Json{{"id", "omni-moderation-latest"}},
        Json{{"id", "guardian-7b"}},
    });
    const providers::CatalogPage page = normalizeCatalog(answer, QStringLiteral("openai"), {}, kNow);
    // "guardian-7b" stays while "llama-guard-3" goes, so the name check must match whole words and
    // not any id that contains "guard". An empty modality list says nothing and keeps the row,
    // whereas a list without text removes it.
    EXPECT_EQ(idsOf(page.rows), (QStringList{"gpt-4o", "by-model-member", "null-id-falls-back", QString(240, u'y'),
                                             "inactive-text", "shut-later", "shut-unreadable", "mixed", "no-modalities",
                                             "guardian-7b"}));
    // QString treats null and empty as equal, so this accepts either form of "no further page".
    EXPECT_EQ(page.nextCursor, QString());
}

// Covers where the fields of a row come from and what replaces them. The label is display_name,
// then name, then the id. The creation time is taken from "created" if that gives a usable number,
// otherwise from a date member, and is 0 when nothing can be read.
TEST(CatalogPage, RowShape)
{
    const Json answer = items({
        Json{{"id", "m1"}, {"display_name", "Model One"}, {"name", "ignored"}, {"context_window", 200000},
             {"created", 1'700'000'000}, {"supported_parameters", Json::array({"tools"})}},
        Json{{"id", "m2"}, {"name", std::string(170, 'n')}, {"model_info", {{"max_input_tokens", "32k"}}},
             {"created", " 1700000001 "}},
        Json{{"id", "m3"}, {"created", "1.5e9"}},
        Json{{"id", "m4"}, {"created", 0}, {"created_at", "2024-01-01T00:00:00Z"}},
        Json{{"id", "m5"}, {"created", "soon"}, {"created_at", "garbage"}},
        Json{{"id", "m6"}, {"created", "inf"}, {"published_time", "2025-01-01 08:00:00"}},
    });
    const Json rows = normalizeCatalog(answer, QStringLiteral("openai"), {}, kNow).rows;
    // Stops the test here on a wrong count, because indexing a const JSON array past its end is
    // not checked.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], Json::parse(R"({"id":"m1","nativeId":"m1","label":"Model One","capabilities":{"tools":true},
                                       "contextLength":200000,"created":1700000000})"));
    // The name has 170 characters and is cut to 160.
    EXPECT_EQ(rows[1]["label"], std::string(160, 'n'));
    // A context length given as text is passed on as it stands, so readers of a row must be ready
    // for a string as well as a number.
    EXPECT_EQ(rows[1]["contextLength"], "32k");
    // The number arrives as text with spaces around it, which are ignored.
    EXPECT_EQ(rows[1]["created"], 1'700'000'001);
    EXPECT_EQ(rows[2]["created"], 1.5e9);
    EXPECT_EQ(rows[2]["label"], "m3");
    EXPECT_EQ(rows[2]["contextLength"], 0);
    // "created" is 0 here, which counts as not given, so created_at supplies the time: 2024-01-01
    // in UTC.
    EXPECT_EQ(rows[3]["created"], 1'704'067'200);
    EXPECT_EQ(rows[4]["created"], 0);
    // Beijing time 08:00 is midnight UTC.
    EXPECT_EQ(rows[5]["created"], 1'735'689'600);
}

TEST(CatalogPage, ProviderShapesAndFilters)
{
    // Gemini lists sit under "models" and name their entries "models/<id>"; the prefix is removed.
    // An entry must list generateContent to be kept, so one without any method list is dropped
    // too.
    const Json gemini{{"models", Json::array({
                          Json{{"name", "models/gemini-2.5-pro"}, {"displayName", "Gemini 2.5 Pro"}, {"inputTokenLimit", 1048576},
                               {"supportedGenerationMethods", Json::array({"generateContent", "countTokens"})}},
                          Json{{"name", "models/embedding-001"}, {"supportedGenerationMethods", Json::array({"embedContent"})}},
                          Json{{"name", "models/no-methods"}},
                      })},
                      {"nextPageToken", "page-2"}};
    const providers::CatalogPage geminiPage = normalizeCatalog(gemini, QStringLiteral("gemini"), {}, kNow);
    EXPECT_EQ(idsOf(geminiPage.rows), QStringList{"gemini-2.5-pro"});
    EXPECT_EQ(geminiPage.rows[0]["contextLength"], 1048576);
    EXPECT_EQ(geminiPage.nextCursor, QStringLiteral("page-2"));

    const Json mistral = items({Json{{"id", "mistral-large"}, {"capabilities", {{"completion_chat", true}}}},
                                Json{{"id", "codestral-fim"}, {"capabilities", {{"completion_chat", false}}}}});
    EXPECT_EQ(idsOf(normalizeCatalog(mistral, QStringLiteral("mistral"), {}, kNow).rows), QStringList{"mistral-large"});
    // Another provider's item with the same flag is not judged by it.
    EXPECT_EQ(idsOf(normalizeCatalog(mistral, QStringLiteral("openai"), {}, kNow).rows),
              (QStringList{"mistral-large", "codestral-fim"}));

    // The answer is a bare array here, with no object around it. An entry without a type is kept,
    // since only a stated type other than chat rules it out.
    const Json together = Json::array({Json{{"id", "llama"}, {"type", "chat"}}, Json{{"id", "flux"}, {"type", "image"}},
                                       Json{{"id", "untyped"}}});
    EXPECT_EQ(idsOf(normalizeCatalog(together, QStringLiteral("together"), {}, kNow).rows), (QStringList{"llama", "untyped"}));

    // The list is nested under "output", and the id is in "model" while "name" holds the label.
    // The published time has no zone and is read as Beijing time.
    const Json aliyun{{"output", {{"total", 250},
                                  {"models", Json::array({Json{{"model", "qwen-max"}, {"name", "通义千问 Max"},
                                                               {"published_time", "2025-01-01 08:00:00"}}})}}}};
    const providers::CatalogPage aliyunPage = normalizeCatalog(aliyun, QStringLiteral("aliyun"), {}, kNow);
    EXPECT_EQ(aliyunPage.rows[0]["label"], "通义千问 Max");
    EXPECT_EQ(aliyunPage.rows[0]["created"], 1'735'689'600);
}

// Paging differs by provider. Aliyun counts pages: with 250 models the cursor goes from empty to
// "2" to "3" and then ends, which fits pages of 100, and the total decides even if the list is
// empty. Openrouter counts entries: a full page of 500 after "1000" leads to "1500", while 499
// entries mean the end. Anthropic passes on last_id as long as has_more is true, and gemini needs
// a token in the answer.
TEST(CatalogPage, NextCursors)
{
    const struct
    {
        const char *provider;
        Json answer;
        const char *cursor;
        const char *next;
    } cases[] = {
        {"aliyun", Json{{"output", {{"total", 250}, {"models", Json::array()}}}}, "", "2"},
        {"aliyun", Json{{"output", {{"total", 250}, {"models", Json::array()}}}}, "2", "3"},
        {"aliyun", Json{{"output", {{"total", 250}, {"models", Json::array()}}}}, "3", ""},
        {"aliyun", Json{{"output", {{"total", 200}, {"models", Json::array()}}}}, "2", ""},
        {"aliyun", Json{{"output", {{"total", "900"}, {"models", Json::array()}}}}, "", ""},
        {"openrouter", Json{{"data", numbered("m", 500)}}, "", "500"},
        {"openrouter", Json{{"data", numbered("m", 500)}}, "1000", "1500"},
        {"openrouter", Json{{"data", numbered("m", 499)}}, "", ""},
        {"anthropic", Json{{"data", Json::array()}, {"has_more", true}, {"last_id", "claude-x"}}, "", "claude-x"},
        {"anthropic", Json{{"data", Json::array()}, {"has_more", false}, {"last_id", "claude-x"}}, "", ""},
        {"gemini", Json{{"models", Json::array()}}, "tok", ""},
        {"openai", Json{{"data", numbered("m", 500)}, {"has_more", true}, {"last_id", "x"}}, "", ""},
    };
    for (const auto &c : cases) {
        // Names the provider and the cursor in a failure message, since the table rows share one
        // assertion.
        SCOPED_TRACE(std::string(c.provider) + " after " + c.cursor);
        EXPECT_EQ(normalizeCatalog(c.answer, QString::fromUtf8(c.provider), QString::fromUtf8(c.cursor), kNow).nextCursor,
                  QString::fromUtf8(c.next));
    }
}

// Two messages are told apart. An answer that is no container, carries a non-null error or says
// success false is invalid, even with a proper list beside it. An answer whose list is absent, of
// the wrong kind or longer than 2000 entries has the wrong shape. A page token may have 1024
// characters; one more is refused with a message of its own.
TEST(CatalogPage, UnusableAnswers)
{
    const QString invalid = QStringLiteral("ApiFailure: 服务商返回的模型列表无效。");
    const QString shape = QStringLiteral("ApiFailure: 服务商返回的模型列表格式或大小不符合要求。");
    const struct
    {
        const char *provider;
        Json answer;
        QString failure;
    } cases[] = {
        {"openai", Json(42), invalid},
        {"openai", Json("models"), invalid},
        {"openai", Json{{"error", {{"message", "bad key"}}}, {"data", Json::array()}}, invalid},
        {"openai", Json{{"success", false}, {"data", Json::array()}}, invalid},
        {"openai", Json{{"error", nullptr}, {"success", true}, {"data", Json::array()}}, test_support::kNoFailure},
        {"openai", Json{{"data", Json::object()}}, shape},
        {"openai", Json::object(), shape},
        {"openai", Json{{"data", numbered("m", 2001)}}, shape},
        {"openai", Json{{"data", numbered("m", 2000)}}, test_support::kNoFailure},
        {"gemini", Json::array(), shape},
        {"aliyun", Json{{"output", Json::array()}}, shape},
        {"gemini", Json{{"models", Json::array()}, {"nextPageToken", std::string(1025, 't')}},
         QStringLiteral("ApiFailure: 服务商返回了无效的分页游标。")},
        {"gemini", Json{{"models", Json::array()}, {"nextPageToken", std::string(1024, 't')}}, test_support::kNoFailure},
    };
    for (const auto &c : cases) {
        // Cut to 60 characters, because some answers hold thousands of entries and would flood the
        // output.
        SCOPED_TRACE(std::string(c.provider) + " " + core::jsonDump(c.answer).substr(0, 60));
        EXPECT_EQ(failureText([&] { normalizeCatalog(c.answer, QString::fromUtf8(c.provider), {}, kNow); }), c.failure);
    }
}

// Modalities are read first, then the boolean flags under "capabilities", then
// supported_parameters. In the case with function_calling true and a parameter list of just
// "temperature", the list comes last and tools ends as false. Members that are empty, null or of
// the wrong type leave a capability out altogether, which differs from setting it to false.
TEST(CatalogCapabilities, EachLaterSourceOverridesTheEarlier)
{
    const struct
    {
        Json item;
        Json capabilities;
    } cases[] = {
        {Json{{"architecture", {{"input_modalities", Json::array({"text"})}}}, {"supported_parameters", Json::array({"tools"})}},
         Json{{"image", false}, {"tools", true}}},
        {Json{{"input_modalities", Json::array({"text", "image"})}}, Json{{"image", true}}},
        {Json{{"inputModalities", Json::array()}}, Json::object()},
        {Json{{"architecture", {{"input_modalities", nullptr}}}, {"input_modalities", Json::array({"image"})}},
         Json{{"image", true}}},
        {Json{{"capabilities", {{"vision", true}, {"completion_chat", true}, {"function_calling", false}, {"streaming", "yes"}}}},
         Json{{"image", true}, {"text", true}, {"tools", false}}},
        {Json{{"input_modalities", Json::array({"image"})},
              {"capabilities", {{"vision", false}, {"image_input", {{"supported", true}}}}}},
         Json{{"image", true}}},
        {Json{{"capabilities", {{"function_calling", true}}}, {"supported_parameters", Json::array({"temperature"})}},
         Json{{"tools", false}}},
        {Json{{"capabilities", "all"}, {"supported_parameters", "tools"}}, Json::object()},
        {Json::object(), Json::object()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.item));
        const Json set = catalogCapabilities(c.item);
        EXPECT_EQ(set, c.capabilities) << core::jsonDump(set);
    }
}

TEST(CatalogCapabilities, AreDeclarationsTheRuntimeReads)
{
    const Json answer = items({Json{{"id", "vision-x"},
                                    {"architecture", {{"input_modalities", Json::array({"text"})}}},
                                    {"supported_parameters", Json::array({"tools"})}}});
    // The row is copied, because the page it is taken from is a temporary that ends with this
    // statement.
    const Json row = normalizeCatalog(answer, QStringLiteral("openrouter"), {}, kNow).rows[0];
    core::RoomSettings settings;
    settings.llmUrl = QStringLiteral("https://openrouter.ai/api/v1/chat/completions");
    settings.model = core::jsonText(row, "id");
    // This first runtime serves only to work out the key. The address and model must be set before
    // it, since the declarations have to be stored under the key that the second runtime looks up.
    const std::string key = core::toUtf8(providers::ModelRuntime(settings).modelKey());
    settings.setOptions(Json{{"runtimeConfig", {{"declarations", {{key, row["capabilities"]}}}}}});
    const providers::ModelRuntime runtime(settings);
    EXPECT_TRUE(runtime.unsupported(QStringLiteral("image")));
    EXPECT_FALSE(runtime.unsupported(QStringLiteral("tools")));
    // Nothing was declared about streaming, and a capability without a declaration does not count
    // as unsupported.
    EXPECT_FALSE(runtime.unsupported(QStringLiteral("streaming")));
}
