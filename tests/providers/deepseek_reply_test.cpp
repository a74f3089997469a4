/*
 * Feeds streamed chunks to a DeepseekReply and checks what it has collected. Each consume call
 * returns the newly visible text and adds to the reply's reasoning, usage, tool calls and record;
 * complete() then turns that state into a finished result. Order matters, because fragments are
 * joined across chunks and a reply without a finish reason cannot be completed. Failures are
 * compared as text made of the error kind and its message.
 */
#include "providers/deepseek_reply.h"
#include "printers.h"
#include "failure_text.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using test_support::failureText;
using test_support::kNoFailure;
using core::Json;
using providers::DeepseekReply;

namespace {

const QString kEndpoint = QStringLiteral("https://api.deepseek.com/chat/completions");

Json chunk(const char *json)
{
    return Json::parse(json);
}

// Builds the usual chunk with a single choice at index 0. The finish reason is null unless a test
// passes one, which stands for a stream that is still running.
Json delta(const Json &fields, const Json &finish = nullptr)
{
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", fields}, {"finish_reason", finish}}})}};
}

// Feeds the chunks and gives "<kind>: <message>" of the first failure, or "".
QString feed(DeepseekReply &reply, const std::vector<Json> &chunks)
{
    // The first exception leaves the loop, so later chunks are not consumed, but whatever the
    // reply took in before stays there for the test to inspect.
    return failureText([&] {
        for (const Json &c : chunks)
            reply.consume(c);
    });
}

QString completeFailure(const DeepseekReply &reply)
{
    return failureText([&] { reply.complete(); });
}

} // namespace

// Choices other than index 0 are skipped and leave no record behind, while a choice without an
// index is accepted. A "message" member is read like a "delta". Content that is not a string gives
// no text and no error.
TEST(DeepseekReplyConsume, VisibleTextAndWhatIsSkipped)
{
    DeepseekReply reply(kEndpoint);
    EXPECT_EQ(reply.consume(chunk(R"({"choices":[{"index":1,"delta":{"content":"other choice"}}]})")), QString());
    EXPECT_FALSE(reply.metadata());
    EXPECT_EQ(reply.consume(chunk(R"({"choices":[],"usage":{"total_tokens":3}})")), QString());
    EXPECT_EQ(reply.usage(), chunk(R"({"total_tokens":3})"));
    EXPECT_EQ(reply.consume(chunk(R"({"choices":[{"delta":{"content":7}}]})")), QString());
    EXPECT_EQ(reply.consume(chunk(R"({"choices":[{"message":{"content":"你好"}}]})")), QStringLiteral("你好"));
    EXPECT_EQ(reply.consume(delta({{"content", "，"}, {"reasoning_content", "想"}})), QStringLiteral("，"));
    EXPECT_EQ(reply.replyText(), QStringLiteral("你好，"));
    EXPECT_EQ(reply.reasoning(), QStringLiteral("想"));
    // The message is a fixed one; the provider's own "boom" does not get into it.
    EXPECT_EQ(feed(reply, {chunk(R"({"error":{"message":"boom"}})")}), QStringLiteral("ApiFailure: DeepSeek 未完成回复"));
}

TEST(DeepseekReplyConsume, TheRecordIsMadeOnceAndRefreshedByWhatChangesIt)
{
    DeepseekReply reply(kEndpoint);
    reply.consume(delta({{"content", "a"}}));
    // A copy, so that it can be compared with the record after later chunks.
    const Json first = *reply.metadata();
    EXPECT_EQ(first, Json({{"provider", "deepseek"}, {"endpoint", core::toUtf8(kEndpoint)}, {"files", Json::array()},
                           {"server_tool_calls", Json::array()}, {"annotations", Json::array()}, {"title", ""},
                           {"truncated", false}}));
    // More text alone must leave the record as it was.
    reply.consume(delta({{"content", "b"}}));
    EXPECT_EQ(*reply.metadata(), first);
    reply.consume(delta({{"title", "标题"}, {"annotations", Json::array({Json{{"url", "https://a.example"}}})}}));
    EXPECT_EQ((*reply.metadata())["title"], "标题");
    // This chunk has no title or annotations, and the values from the chunk before must survive
    // the refresh.
    reply.consume(delta({{"server_tool_calls", Json::array({Json{{"id", "s"}}})}}));
    EXPECT_EQ((*reply.metadata())["title"], "标题");
    EXPECT_EQ((*reply.metadata())["annotations"].size(), 1u);
    reply.consume(delta(Json::object(), "length"));
    EXPECT_EQ((*reply.metadata())["truncated"], true);
    EXPECT_EQ(reply.finishReason(), QStringLiteral("length"));
}

// Names and arguments are appended, so "web_" and "search" become "web_search", while a later id
// replaces the earlier one. A fractional index is cut to a whole number: 1.9 goes to call 1, where
// the last chunk adds its arguments. With no visible text the stored message has null content.
TEST(DeepseekReplyConsume, ToolCallFragmentsJoinPerIndex)
{
    DeepseekReply reply(kEndpoint);
    reply.consume(chunk(R"({"choices":[{"index":0,"delta":{"tool_calls":[
        {"index":0,"id":"call_old","function":{"name":"web_","arguments":"{\"q\":"}}]}}]})"));
    reply.consume(chunk(R"({"choices":[{"index":0,"delta":{"tool_calls":[
        {"index":0,"id":"call_a","function":{"name":"search","arguments":"\"汐\"}"}},
        {"index":1.9,"id":"call_b","function":{"name":"clock"}}]}}]})"));
    reply.consume(chunk(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{}"}}]},
        "finish_reason":"tool_calls"}]})"));
    const providers::ModelCompletion completion = reply.complete();
    // Stops before the list is indexed if the fragments were joined into the wrong number of
    // calls.
    ASSERT_EQ(completion.toolCalls.size(), 2);
    EXPECT_EQ(completion.toolCalls[0].toJson(), chunk(R"({"id":"call_a","name":"web_search","arguments":"{\"q\":\"汐\"}"})"));
    EXPECT_EQ(completion.toolCalls[1].toJson(), chunk(R"({"id":"call_b","name":"clock","arguments":"{}"})"));
    EXPECT_EQ(completion.items, chunk(R"([{"role":"assistant","content":null,"reasoning_content":"","tool_calls":[
        {"id":"call_a","type":"function","function":{"name":"web_search","arguments":"{\"q\":\"汐\"}"}},
        {"id":"call_b","type":"function","function":{"name":"clock","arguments":"{}"}}]}])"));
    EXPECT_EQ(completion.protocol, QStringLiteral("openai"));
    EXPECT_EQ(completion.model, QString());
}

TEST(DeepseekReplyConsume, Limits)
{
    const auto calls = [](int count) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(Json{{"index", i}, {"id", "c" + std::to_string(i)}, {"function", {{"name", "t"}}}});
        return delta({{"tool_calls", list}});
    };
    DeepseekReply six(kEndpoint);
    EXPECT_EQ(feed(six, {calls(6)}), kNoFailure);
    DeepseekReply seven(kEndpoint);
    EXPECT_EQ(feed(seven, {calls(7)}), QStringLiteral("ApiFailure: 工具调用数量超过限制"));

    // {"id":"x","name":"t","arguments":"..."} is 34 + 1 + 1 bytes around the arguments.
    const auto argumentsOf = [](qsizetype bytes) {
        return delta({{"tool_calls", Json::array({Json{{"index", 0}, {"id", "x"},
                                                       {"function", {{"name", "t"}, {"arguments", std::string(bytes, 'a')}}}}})}});
    };
    DeepseekReply fits(kEndpoint);
    // 32,732 argument bytes plus the 36 around them make exactly 32,768, which is still allowed.
    EXPECT_EQ(feed(fits, {argumentsOf(32'768 - 36)}), kNoFailure);
    DeepseekReply over(kEndpoint);
    // The pieces join to 32,722 + 11 = 32,733 argument bytes, one more than the case that fits.
    // Either piece alone would pass, so the limit has to be checked on the joined call.
    EXPECT_EQ(feed(over, {argumentsOf(32'768 - 36 - 10), argumentsOf(11)}),
              QStringLiteral("ApiFailure: 模型协议内容超过安全上限"));

    const auto step = [](int step, int index) {
        return Json{{"choices", Json::array({Json{{"delta", Json::object()},
                                                  {"server_tool_event", {{"step", step}, {"call", {{"index", index}}}}}}})}};
    };
    DeepseekReply steps(kEndpoint);
    // A step is identified by its step number and call index together. The repeated (1, 0) counts
    // once, which leaves two steps.
    EXPECT_EQ(feed(steps, {step(1, 0), step(1, 0), step(1, 1)}), kNoFailure);
    EXPECT_EQ(steps.serverStepCount(), 2);
    std::vector<Json> many;
    // 129 new pairs come on top of the two already counted in the same reply.
    for (int i = 0; i < 129; ++i)
        many.push_back(step(2, i));
    EXPECT_EQ(feed(steps, many), QStringLiteral("ApiFailure: 搜索步骤过多"));

    DeepseekReply text(kEndpoint);
    EXPECT_EQ(feed(text, {delta({{"content", std::string(524'288, 'x')}})}), kNoFailure);
    // The reply already holds exactly 524,288 characters, so a single further one is too many.
    // Thinking is counted separately, against a limit of the same size.
    EXPECT_EQ(feed(text, {delta({{"content", "y"}})}), QStringLiteral("ApiFailure: 模型回复过长"));
    DeepseekReply thinking(kEndpoint);
    EXPECT_EQ(feed(thinking, {delta({{"reasoning_content", std::string(524'289, 'x')}})}),
              QStringLiteral("ApiFailure: 模型思考过长"));
}

// A filter result arrives as a finish reason after text has already been shown. It is raised as a
// refusal, and the reasoning and the record collected so far are cleared before the exception
// leaves.
TEST(DeepseekReplyConsume, AFilteredAnswerDropsThinkingAndRecord)
{
    DeepseekReply reply(kEndpoint);
    reply.consume(delta({{"content", "部分"}, {"reasoning_content", "想法"}}));
    ASSERT_TRUE(reply.metadata());
    EXPECT_EQ(feed(reply, {delta(Json::object(), "content_filter")}),
              QStringLiteral("RoomProviderRefusal: 模型拒绝了本次请求"));
    EXPECT_EQ(reply.reasoning(), QString());
    EXPECT_FALSE(reply.metadata());
}

// Unlike content, which is skipped when it is not a string, these members raise a format error. An
// index given as the string "0" is refused, although a fractional number is accepted.
TEST(DeepseekReplyConsume, MembersOfTheWrongKindAreMalformed)
{
    for (const char *bad : {R"({"choices":{}})", R"({"choices":[{"delta":[]}]})",
                            R"({"choices":[{"delta":{"reasoning_content":1}}]})",
                            R"({"choices":[{"delta":{"tool_calls":{}}}]})",
                            R"({"choices":[{"delta":{"tool_calls":[{"index":"0"}]}}]})",
                            R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":3}}]}}]})",
                            R"({"choices":[{"delta":{"server_tool_calls":{}}}]})"}) {
        SCOPED_TRACE(bad);
        DeepseekReply reply(kEndpoint);
        // The second feed runs only when the check fails, to print what came back instead.
        EXPECT_TRUE(feed(reply, {chunk(bad)}).startsWith(u"FormatError")) << feed(reply, {chunk(bad)}).toStdString();
    }
}

TEST(DeepseekReplyComplete, NeedsAFinishReasonAndSomethingToShow)
{
    const QString interrupted = QStringLiteral("ModelStreamInterrupted: 连接中断，回复尚未完成");
    DeepseekReply unfinished(kEndpoint);
    unfinished.consume(delta({{"content", "text"}}));
    EXPECT_EQ(completeFailure(unfinished), interrupted);

    // A finish reason is not enough: reasoning without visible text or tool calls is treated like
    // a broken connection.
    DeepseekReply thinkingOnly(kEndpoint);
    thinkingOnly.consume(delta({{"reasoning_content", "只想不说"}}, "stop"));
    EXPECT_EQ(completeFailure(thinkingOnly), interrupted);

    DeepseekReply done(kEndpoint);
    done.consume(delta({{"content", "好"}, {"server_tool_calls", Json::array({Json{{"id", "s1"}}})}}, "stop"));
    const providers::ModelCompletion completion = done.complete();
    EXPECT_EQ(completion.text, QStringLiteral("好"));
    // Tools run by the server appear in the stored message but not among the calls that the caller
    // would have to carry out.
    EXPECT_TRUE(completion.toolCalls.isEmpty());
    EXPECT_EQ(completion.items,
              chunk(R"([{"role":"assistant","content":"好","reasoning_content":"","server_tool_calls":[{"id":"s1"}]}])"));
}
