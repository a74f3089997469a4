/*
 * Feeds hand-written wire frames to the stream decoder for four model protocols, and text pieces
 * to its byte counter, then checks visible text, size limits and end state. data() wraps a JSON
 * payload as a frame, run() pushes frames through one decoder and turns the outcome into a list of
 * strings, and limitsWith() changes a single budget. Because run() records a failure as a last
 * entry starting with "!", tables compare success and refusal in the same way. A decoder keeps
 * totals and blocks between frames, so each scenario builds its own.
 */
#include "core/failures.h"
#include "providers/model_decoder.h"
#include "providers/wire_text.h"
#include "failure_text.h"
#include "printers.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using providers::ModelDecoder;
using providers::ModelLimits;
using providers::ModelWireEvent;
using core::WireFrame;

namespace {

// Most payloads here travel under the default event name, so the decoder has to tell them apart by
// the JSON itself, such as its type member.
WireFrame data(const QByteArray &json, const QString &event = QStringLiteral("message"))
{
    return WireFrame{event, json};
}

// Feeds the frames and returns the visible texts, or the failure's message.
QStringList run(ModelDecoder &decoder, const QList<WireFrame> &frames)
{
    // Declared outside the try so that texts decoded before a failure stay in the list: a reply
    // refused at its second frame gives the first text and then the "!" entry.
    QStringList texts;
    try {
        for (const WireFrame &frame : frames) {
            for (const ModelWireEvent &event : decoder.consume(frame)) {
                if (event.kind == ModelWireEvent::Kind::Text)
                    texts.append(event.text);
            }
        }
    } catch (...) {
        texts.append(QStringLiteral("!") + test_support::failureText(std::current_exception()));
    }
    return texts;
}

// The pointer to member picks the budget to change; the other limits keep their defaults, so a
// refusal can be traced to the field under test.
ModelLimits limitsWith(qint64 ModelLimits::*field, qint64 value)
{
    ModelLimits limits;
    limits.*field = value;
    return limits;
}

const QString kTooLarge = QStringLiteral("!ApiFailure: 模型协议内容超过安全上限");

} // namespace

TEST(WireText, CountsUtf8OfTheWholeText)
{
    providers::WireText text;
    text.add(QStringLiteral("a汐"), 100);
    // One byte for "a" and three for "汐".
    EXPECT_EQ(text.bytes(), 4);
    text.add(QString(QChar(0xD83D)), 100);
    // A high half on its own counts as 3 bytes, so 4 + 3 = 7 until its partner arrives.
    EXPECT_EQ(text.bytes(), 7);
    // The low half joins the pair: 4 bytes for the emoji, not 3 + 3.
    text.add(QString(QChar(0xDE00)), 100);
    EXPECT_EQ(text.bytes(), 8);
    EXPECT_EQ(text.text(), QStringLiteral("a汐😀"));
    // Adding nothing at exactly the limit passes. One more byte would make 9 over 8, and the
    // refused text must not be kept.
    text.add(QString(), 8);
    EXPECT_THROW(text.add(QStringLiteral("b"), 8), core::ApiFailure);
    EXPECT_EQ(text.text(), QStringLiteral("a汐😀"));
}

// Providers that cut their text by UTF-16 units send the halves of a pair as lone escapes.
TEST(ModelDecoder, SurrogatePairSplitBetweenFrames)
{
    const QList<WireFrame> frames = {
        data(R"({"choices":[{"delta":{"content":"x\ud83d"}}]})"),
        data(R"({"choices":[{"delta":{"content":"\ude00y"},"finish_reason":"stop"}]})"),
    };
    // "x", the four-byte emoji and "y" make 6 bytes. After the first frame the count is 1 + 3 = 4,
    // which both decoders accept.
    ModelDecoder fits(QStringLiteral("openai"), limitsWith(&ModelLimits::textBytes, 6), false, {});
    // The events pass each half on as it came; the halves join in the accumulated text that
    // finish() returns.
    EXPECT_EQ(run(fits, frames), (QStringList{QStringLiteral("x") + QChar(0xD83D), QChar(0xDE00) + QStringLiteral("y")}));
    EXPECT_EQ(fits.finish().text, QStringLiteral("x😀y"));

    // With one byte less, the second frame takes the total from 4 to 6, past 5, so the last entry
    // is the failure.
    ModelDecoder tight(QStringLiteral("openai"), limitsWith(&ModelLimits::textBytes, 5), false, {});
    EXPECT_EQ(run(tight, frames).last(), kTooLarge);

    // A genuine character of the stand-in range passes untouched when nothing was rewritten.
    ModelDecoder plain(QStringLiteral("openai"), {}, false, {});
    // An ordinary literal, not a raw one, so that the \x escapes put the four UTF-8 bytes of
    // U+F0000 into the payload.
    EXPECT_EQ(run(plain, {data("{\"choices\":[{\"delta\":{\"content\":\"\xf3\xb0\x80\x80\"}}]}")}),
              QStringList{QString::fromUcs4(U"\U000F0000")});
}

TEST(ModelDecoder, EachGrowingFieldHasItsOwnBudget)
{
    // The sums behind the rows: "你" and "好" take 3 bytes each, so 6 fits and 5 fails on the second
    // frame; the split arguments are 4 + 3 = 7 over 6; the signature is 2 + 2 = 4 over 3, and so
    // are the responses arguments. What a start frame brings therefore counts toward the same
    // budget as its deltas. The name row runs under the default limits.
    const struct { const char *name; QString protocol; ModelLimits limits; QList<WireFrame> frames; QStringList expected; } cases[] = {
        {"reply at its limit", "openai", limitsWith(&ModelLimits::textBytes, 6),
         {data(R"({"choices":[{"delta":{"content":"你"}}]})"), data(R"({"choices":[{"delta":{"content":"好"}}]})")},
         {"你", "好"}},
        {"reply past its limit", "openai", limitsWith(&ModelLimits::textBytes, 5),
         {data(R"({"choices":[{"delta":{"content":"你"}}]})"), data(R"({"choices":[{"delta":{"content":"好"}}]})")},
         {"你", kTooLarge}},
        {"arguments over the whole call", "openai", limitsWith(&ModelLimits::argumentBytes, 6),
         {data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{\"a\""}}]}}]})"),
          data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":":1}"}}]}}]})")},
         {kTooLarge}},
        {"a name of 81 bytes in two halves", "openai", {},
         {data("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\",\"function\":{\"name\":\"" + QByteArray(40, 'n') + "\"}}]}}]}"),
          data("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"" + QByteArray(41, 'm') + "\"}}]}}]}")},
         {kTooLarge}},
        {"reasoning", "openai", limitsWith(&ModelLimits::reasoningBytes, 3),
         {data(R"({"choices":[{"delta":{"reasoning_content":"ab"}}]})"), data(R"({"choices":[{"delta":{"reasoning_content":"cd"}}]})")},
         {kTooLarge}},
        {"ollama thinking", "ollama", limitsWith(&ModelLimits::reasoningBytes, 3),
         {data(R"({"message":{"thinking":"abcd"}})")}, {kTooLarge}},
        {"anthropic signature", "anthropic", limitsWith(&ModelLimits::reasoningBytes, 3),
         {data(R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","signature":"ab"}})"),
          data(R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"cd"}})")},
         {kTooLarge}},
        {"anthropic tool input", "anthropic", limitsWith(&ModelLimits::argumentBytes, 3),
         {data(R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t","name":"n","input":{}}})"),
          data(R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"a\""}})")},
         {kTooLarge}},
        {"responses arguments", "responses", limitsWith(&ModelLimits::argumentBytes, 3),
         {data(R"({"type":"response.output_item.added","item":{"type":"function_call","arguments":"{}"}})"),
          data(R"({"type":"response.function_call_arguments.delta","delta":"{}"})")},
         {kTooLarge}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ModelDecoder decoder(c.protocol, c.limits, true, {});
        // Reasoning, signatures and tool input give no Text events, so those rows expect nothing
        // but the failure.
        EXPECT_EQ(run(decoder, c.frames), c.expected);
    }
}

TEST(ModelDecoder, BoundsTheTablesItHolds)
{
    // Thinking blocks carry no visible text, so an empty list from run() means that no frame was
    // refused.
    auto blocks = [](int count) {
        QList<WireFrame> frames;
        for (int i = 0; i < count; ++i)
            frames.append(data(QByteArray(R"({"type":"content_block_start","index":)") + QByteArray::number(i)
                               + R"(,"content_block":{"type":"thinking"}})"));
        return frames;
    };
    ModelDecoder thirtyTwo(QStringLiteral("anthropic"), {}, true, {});
    EXPECT_EQ(run(thirtyTwo, blocks(32)), QStringList{});
    // 32 distinct indexes fit; index 32, the 33rd block, is one too many.
    ModelDecoder thirtyThree(QStringLiteral("anthropic"), {}, true, {});
    EXPECT_EQ(run(thirtyThree, blocks(33)), QStringList{QStringLiteral("!ApiFailure: 模型协议内容块过多")});

    // These items name no index, yet they do not replace one another: 33 of them overflow the
    // table just as 33 numbered blocks do.
    QList<WireFrame> items;
    for (int i = 0; i < 33; ++i)
        items.append(data(R"({"type":"response.output_item.added","item":{"type":"reasoning"}})"));
    ModelDecoder responses(QStringLiteral("responses"), {}, true, {});
    EXPECT_EQ(run(responses, items), QStringList{QStringLiteral("!ApiFailure: 模型协议内容块过多")});

    // A block or item stored again under its index replaces the earlier one in place.
    ModelDecoder replacing(QStringLiteral("anthropic"), {}, true, {});
    // 64 frames, but indexes 0 to 31 twice, so the table stays at 32 entries.
    QList<WireFrame> again = blocks(32);
    again += blocks(32);
    EXPECT_EQ(run(replacing, again), QStringList{});
}

TEST(ModelDecoder, EventNameAndDoneMarker)
{
    ModelDecoder decoder(QStringLiteral("openai"), {}, false, {});
    // "[DONE]" is never parsed, whatever event carries it.
    EXPECT_TRUE(decoder.consume(data("[DONE]", QStringLiteral("error"))).isEmpty());
    // The marker sets both flags, while a finish_reason alone sets ended() and leaves stopped()
    // false, as the next decoder shows.
    EXPECT_TRUE(decoder.ended());
    EXPECT_TRUE(decoder.stopped());

    ModelDecoder finishReason(QStringLiteral("openai"), {}, false, {});
    // The returned texts are ignored; run() is called for what it does to the decoder's state.
    run(finishReason, {data(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]})")});
    EXPECT_TRUE(finishReason.ended());
    EXPECT_FALSE(finishReason.stopped());

    // Only the first choice (index 0 or none) is read.
    ModelDecoder choices(QStringLiteral("openai"), {}, false, {});
    // The unwanted choice comes first in the array, so choosing by position instead of by index
    // would give "b".
    EXPECT_EQ(run(choices, {data(R"({"choices":[{"index":1,"delta":{"content":"b"}},{"index":0,"delta":{"content":"a"}}]})")}),
              QStringList{"a"});
}
