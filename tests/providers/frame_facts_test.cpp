/*
 * Decodes the same frame twice, once through the whole JSON tree and once through the quick
 * reading, and requires identical logs from both. A seed frame is turned into many altered texts,
 * and each text is run through two fresh decoders whose events, state, answer or failure are
 * flattened into strings. Comparing strings means that neither reading is taken as correct on its
 * own terms: a malformed frame passes as long as both readings treat it alike. A second test
 * crosses every seed, plus some hand-made shapes, with every protocol name.
 */
#include "providers/model_decoder.h"
#include "printers.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace stream_helpers;
using core::Json;
using providers::ModelDecoder;
using providers::ModelWireEvent;
using core::WireFrame;

namespace {

// A frame as a protocol sends it, with the frames that come before and after it in a stream.
struct Seed
{
    const char *protocol;
    const char *event;
    const char *json;
};

const Seed kSeeds[] = {
    {"openai", "message",
     R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"gpt-4o","system_fingerprint":null,)"
     R"("choices":[{"index":0,"delta":{"role":"assistant","content":"你好\n\"x\" \ud83d\ude00 \u4f60"},"logprobs":null,)"
     R"("finish_reason":null}],"usage":null})"},
    {"openai", "message", R"({"choices":[{"delta":{"reasoning_content":"想\t一想","refusal":null}}]})"},
    {"openai", "message", R"({"model":"m","choices":[{"index":0,"delta":{"text":"t","content":null}}],"success":true})"},
    {"openai", "message", R"({"choices":[{"delta":{"content":"x\ud83d"}}]})"},
    {"openai", "message", R"({"choices":[],"usage":{"prompt_tokens":1}})"},
    {"anthropic", "content_block_delta",
     R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"汐\u00e9\\"}})"},
    {"anthropic", "ping", R"({"type":"ping"})"},
    {"anthropic", "message_stop", R"({"type":"message_stop"})"},
    {"responses", "response.output_text.delta",
     R"({"type":"response.output_text.delta","item_id":"i","output_index":0,"content_index":0,"delta":"d","sequence_number":3})"},
    {"responses", "response.reasoning_text.delta", R"({"delta":"r"})"},
    {"ollama", "message",
     R"({"model":"llama","created_at":"2026","message":{"role":"assistant","content":"o","thinking":"th"},"done":false})"},
    {"proxy", "delta", R"({"text":"relay"})"},
};

// JSON texts spliced in verbatim, so string values carry their own quotes. The numbers sit around
// type limits: 12345678901234567890 fits an unsigned 64-bit integer but not a signed one, and
// 1e400 is beyond a double. The lone surrogate escape makes any frame that holds it unparsable.
const char *const kValues[] = {
    "null", "true", "false", "0", "-0", "1", "7", "-1", "0.0", "1.5", "1e2", "12345678901234567890",
    "123456789012345678901234567890", "1e400", R"("")", R"("x")", R"("error")", R"("length")", R"("refusal")",
    R"("content_filter")", R"("response.incomplete")", R"("response.failed")", R"("response.refusal.delta")",
    R"("response.refusal.done")", R"("response.completed")", R"("response.output_item.added")",
    R"("response.function_call_arguments.delta")", R"("response.reasoning_summary_text.delta")", R"("text_delta")",
    R"("thinking_delta")", R"("content_block_delta")", R"("content_block_start")", R"("message_start")", R"("message_stop")", R"("\ud83d")", R"("\u00e9\n")", "[]", "[1]", "[{}]", R"([{"index":0}])", "{}",
    R"({"a":1})", R"({"type":"text_delta","text":"q"})", R"({"stop_reason":"x"})", R"({"content":"c"})",
    R"([{"delta":{"content":"a"}},{"finish_reason":"length"}])", R"([1,{"index":0,"delta":{"content":"z"}}])",
};

const char *const kKeys[] = {
    "model", "choices", "type", "delta", "index", "text", "message", "done", "success", "usage", "error",
    "status", "code", "response", "incomplete_details", "stop_reason", "done_reason", "output",
    "finish_reason", "content", "reasoning_content", "refusal", "tool_calls", "thinking", "role", "logprobs",
    "item", "partial_json", "eval_count", "mod\\u0065l",
};

// The frames around the one under test: a text block for Anthropic to append to, and an end.
QList<WireFrame> prelude(const QString &protocol)
{
    if (protocol == u"anthropic")
        return {WireFrame{QStringLiteral("content_block_start"),
                          R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"a"}})"}};
    return {};
}

// A frame that closes the stream in the protocol's own form, so that finish() has an ended answer
// to report. Names without a branch of their own, such as openai and the made-up "other", get the
// choices form at the bottom.
WireFrame ending(const QString &protocol)
{
    if (protocol == u"anthropic")
        return {QStringLiteral("message_stop"), R"({"type":"message_stop"})"};
    if (protocol == u"ollama")
        return {QStringLiteral("message"), R"({"done":true})"};
    if (protocol == u"responses")
        return {QStringLiteral("response.completed"), R"({"type":"response.completed","response":{"output":[]}})"};
    if (protocol == u"proxy")
        return {QStringLiteral("done"), R"({"text":"end"})"};
    return {QStringLiteral("message"), R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"};
}

// Everything a decoder shows for the frame: its events or failure, its state and its answer.
QStringList decode(const QString &protocol, const WireFrame &frame, bool fromTree)
{
    // A new decoder for each call keeps one variant's state from leaking into the next.
    ModelDecoder decoder(protocol, {}, true, QStringLiteral("p"));
    // The prelude and the ending take the same route as the frame under test, so a log comes from
    // one reading throughout.
    const auto consume = [&](const WireFrame &f) {
        return fromTree ? decoder.consumeFromTree(f) : decoder.consume(f);
    };
    QStringList log;
    // Entries logged before a failure stay in the list, so the two readings must also fail at the
    // same stage, not just with the same text.
    try {
        for (const WireFrame &f : prelude(protocol))
            consume(f);
        for (const ModelWireEvent &event : consume(frame))
            log.append(event.kindName() + u':' + event.text);
        // Taken before the ending is fed, which could hide a difference in state. The flags print
        // as digits: "x|y|10" is reply x, reasoning y, ended but not stopped.
        log.append(decoder.reply() + u'|' + decoder.reasoning() + u'|' + QString::number(decoder.ended())
                   + QString::number(decoder.stopped()));
        // A stopped decoder takes no more frames, but finish() is still called on it and its
        // outcome logged.
        if (!decoder.stopped())
            consume(ending(protocol));
        log.append(core::jsonDumpText(completionJson(decoder.finish())));
    } catch (...) {
        // Every exception type becomes a log entry, so a failure that only one reading raises
        // shows up as a mismatch instead of ending the test.
        log.append(u'!' + test_support::failureText(std::current_exception()));
    }
    return log;
}

// A number too large for a double, which the parser refuses.
const QByteArray kHugeNumber = QByteArray(320, '9');

// Calls check with every variant of the JSON text: each value replaced, members added (new ones
// and second copies of existing ones, before and after), bytes deleted, inserted and cut off.
void forEachVariant(const QByteArray &json, const std::function<void(const QByteArray &)> &check)
{
    check(json);
    // A frame the parser refuses (a lone surrogate escape) gets the byte variants only.
    const Json tree = Json::parse(json.toStdString(), nullptr, false);

    // Compact text of the tree with one value replaced, or with a member added to one object.
    int target = 0;
    QByteArray replacement;
    QByteArray member;
    bool memberFirst = false;
    // Numbers the nodes in the order they are written, parents before children, and acts on the
    // one numbered target. In {"a":[1],"b":2} the object is 0, the array 1, the 1 inside it 2 and
    // the last value 3. The caller must start counter at 0 for each text.
    std::function<void(const Json &, QByteArray &, int &)> write = [&](const Json &value, QByteArray &out, int &counter) {
        const int index = counter++;
        // Returning here skips the numbering of the replaced node's children. That is harmless,
        // because later numbers are still above target and cannot match it again.
        if (index == target && !replacement.isEmpty()) {
            // Appended as text, not as a Json value, so that values the parser refuses can be
            // written too.
            out += replacement;
            return;
        }
        if (value.is_object()) {
            out += '{';
            bool first = true;
            const bool addHere = index == target && !member.isEmpty();
            if (addHere && memberFirst) {
                out += member;
                first = false;
            }
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += ',';
                first = false;
                out += QByteArray::fromStdString(Json(it.key()).dump()) + ':';
                write(it.value(), out, counter);
            }
            if (addHere && !memberFirst) {
                // An object without members takes the new one without a comma: {} becomes
                // {"model":null}.
                if (!first)
                    out += ',';
                out += member;
            }
            out += '}';
        } else if (value.is_array()) {
            out += '[';
            for (size_t i = 0; i < value.size(); ++i) {
                if (i > 0)
                    out += ',';
                write(value[i], out, counter);
            }
            out += ']';
        } else {
            out += QByteArray::fromStdString(value.dump());
        }
    };
    QList<QByteArray> kReplacements(std::begin(kValues), std::end(kValues));
    kReplacements += {kHugeNumber, "-" + kHugeNumber + ".5"};
    int nodes = 0;
    QList<bool> isObject;
    // Has to visit nodes in the same order as write, since isObject[i] is looked up for the node
    // that write numbers i.
    std::function<void(const Json &)> count = [&](const Json &value) {
        ++nodes;
        isObject.append(value.is_object());
        // Iterating over a plain value such as a number yields that value itself, so without this
        // check the recursion would not end.
        if (value.is_structured()) {
            for (const Json &child : value)
                count(child);
        }
    };
    // A refused text leaves nodes at 0, and the loop below does not run.
    if (!tree.is_discarded())
        count(tree);
    for (target = 0; target < nodes; ++target) {
        member.clear();
        for (const QByteArray &value : kReplacements) {
            replacement = value;
            QByteArray out;
            int counter = 0;
            write(tree, out, counter);
            check(out);
        }
        // Left set, the replacement would win over the added member, and write would never reach
        // the braces of the target.
        replacement.clear();
        if (!isObject[target])
            continue;
        for (const char *key : kKeys) {
            for (const char *value : kValues) {
                member = QByteArray("\"") + key + "\":" + value;
                // When the object already has the key, the two positions give the two orders of
                // the duplicates, and which copy counts depends on that order.
                for (bool first : {false, true}) {
                    memberFirst = first;
                    QByteArray out;
                    int counter = 0;
                    write(tree, out, counter);
                    check(out);
                }
            }
        }
    }

    const QByteArray inserted[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", "0", "-", "e", ".", " ", "n", "\x01",
                                   "\xc3", "\xe6\xb1", "\xff", "u", "\xef\xbb\xbf",
                                   // Overlong, surrogate and out-of-range forms.
                                   "\xc0\xaf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80"};
    // Positions are bytes, not characters, so cuts also fall inside multi-byte characters and
    // escapes. The range includes the end, which gives the empty text at 0 and insertions after
    // the last byte.
    for (qsizetype i = 0; i <= json.size(); ++i) {
        check(json.left(i));
        if (i < json.size())
            check(json.left(i) + json.mid(i + 1));
        for (const QByteArray &bytes : inserted)
            check(json.left(i) + bytes + json.mid(i));
    }
}

} // namespace

// The quick reading of frequent frames must decode every frame exactly as the whole tree does:
// the same events, failures, state and answer, for the frames of every protocol and thousands of
// variants of them (other kinds of values, repeated and unknown members, broken syntax, escapes,
// malformed UTF-8, numbers the parser refuses).
TEST(FrameFacts, QuickReadingAgreesWithTheWholeTree)
{
    int quick = 0;
    int checked = 0;
    for (const Seed &seed : kSeeds) {
        SCOPED_TRACE(seed.json);
        const QString event = QString::fromUtf8(seed.event);
        const QString protocol = QString::fromUtf8(seed.protocol);
        forEachVariant(QByteArray(seed.json), [&](const QByteArray &json) {
            ++checked;
            // The same body is also sent under the event name "error", because a decoder may judge
            // a frame by its name as well as its content.
            for (const QString &name : {event, QStringLiteral("error")}) {
                const WireFrame frame{name, json};
                const QStringList expected = decode(protocol, frame, true);
                const QStringList actual = decode(protocol, frame, false);
                if (actual != expected) {
                    ADD_FAILURE() << name.toStdString() << " " << json.toStdString() << "\n  tree:  "
                                  << expected.join(u" / ").toStdString() << "\n  quick: "
                                  << actual.join(u" / ").toStdString();
                }
            }
            // The logs cannot tell which route consume took, so the quick reading is called
            // directly to count the texts it accepts.
            providers::FrameFacts facts;
            quick += providers::readFrameFacts(json, facts) ? 1 : 0;
        });
    }
    // Both readings were exercised.
    EXPECT_GT(quick, checked / 20);
    // At least one text must be turned down by the quick reading, or its refusals would go
    // untested.
    EXPECT_LT(quick, checked);
}

// Every seed under every protocol, as a provider that sends another protocol's frames would, and
// frames whose shape the quick reading leaves to the parser.
TEST(FrameFacts, FramesOfOneProtocolReadAsAnother)
{
    QList<WireFrame> frames;
    for (const Seed &seed : kSeeds)
        frames.append(WireFrame{QString::fromUtf8(seed.event), QByteArray(seed.json)});
    // Puts balanced empty arrays in an unknown member: depth 2 gives "extra":[[]]. The enclosing
    // object adds one more level.
    const auto nested = [](int depth) {
        return R"({"choices":[{"delta":{"content":"deep"}}],"extra":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    };
    for (const QByteArray &json : {nested(60), nested(70), QByteArray("\xef\xbb\xbf{\"text\":\"bom\"}"),
                                   QByteArray(" \r\n\t{ \"text\" :\t\"spaced\" , \"choices\" : [ ] } \n"),
                                   QByteArray(R"({"te\u0078t":"escaped key","\u0063hoices":[{"delta":{"content":"c"}}]})"),
                                   QByteArray(R"({"choices":[{"index":0.0,"delta":{"content":"float index"}}]})"),
                                   QByteArray(R"({"type":"content_block_delta","index":18446744073709551615,"delta":{"type":"text_delta","text":"x"}})")})
        frames.append(WireFrame{QStringLiteral("delta"), json});
    for (const WireFrame &frame : frames) {
        // Frames keep their own event names here, so most pairs combine a protocol with a name and
        // shape it does not use.
        for (const char *protocol : {"openai", "anthropic", "responses", "ollama", "proxy", "other"}) {
            SCOPED_TRACE(std::string(protocol) + " " + frame.data.toStdString());
            EXPECT_EQ(decode(QString::fromUtf8(protocol), frame, false), decode(QString::fromUtf8(protocol), frame, true));
        }
    }
}
