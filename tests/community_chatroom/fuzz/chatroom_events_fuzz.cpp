// libFuzzer target: a chatroom channel's event stream as the site sends it. The first byte sets
// the size of the chunks the body arrives in; the rest is the body. Decoded in those chunks it
// must give what it gives in one piece, and every event's data goes to the channel's message
// store and the message helpers of the page. A crash, a sanitizer report or a broken promise of
// the decoder or the store is a finding.

#include "community/chatroom/chatroom_message_rules.h"
#include "community/chatroom/chatroom_messages.h"
#include "core/site/room_events.h"
#include "fuzz_input.h"
#include "failure.h"

#include <algorithm>
#include <optional>

namespace {

using core::RoomEventDecoder;
using core::RoomServerEvent;
using fuzz_support::fail;

// The events of the body fed in pieces of step bytes (0: at once); none when it fails.
std::optional<QList<RoomServerEvent>> decode(const QByteArray &body, qsizetype step)
{
    RoomEventDecoder decoder;
    QList<RoomServerEvent> events;
    try {
        if (step == 0) {
            events += decoder.feed(body);
        } else {
            for (qsizetype at = 0; at < body.size(); at += step)
                events += decoder.feed(body.mid(at, step));
        }
        events += decoder.finish();
    } catch (const platform::Failure &) {
        return std::nullopt;
    }
    return events;
}

void checkStore(const community::ChatroomMessages &messages)
{
    const std::vector<qint64> &ids = messages.ids();
    if (ids.size() != messages.entries().size() || !std::is_sorted(ids.begin(), ids.end())
        || std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        fail("the stored ids are not the stored messages in ascending order");
    std::size_t row = 0;
    for (const auto &stored : messages.entries()) {
        if (ids[row++] != stored.first)
            fail("a stored id has no message");
    }
}

void show(const core::Json &message)
{
    for (const char *language : {"zh", "en", "ja"})
        community::chatroomSpeaker(QString::fromLatin1(language), message);
    const QStringList kinds = community::messageActionKinds(message, true, QStringLiteral("7"), true);
    if (kinds.size() > 4)
        fail("more than four message actions");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::quietDebugLines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body = fuzz_support::body(data, size);
    const std::optional<QList<RoomServerEvent>> whole = decode(body, 0);
    const std::optional<QList<RoomServerEvent>> pieces = decode(body, 1 + data[0] % 17);
    if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces))
        fail("the events depend on how the body is cut");
    if (!whole)
        return 0;
    community::ChatroomMessages messages;
    for (const RoomServerEvent &event : *whole) {
        if (!event.data.is_object())
            fail("an event whose data is no object");
        const core::Json &type = core::jsonMember(event.data, "type");
        if (core::isText(type, "snapshot")) {
            const std::vector<qint64> removed = messages.applySnapshot(event.data);
            for (const qint64 id : removed) {
                if (!messages.contains(id))
                    fail("a removed message is not stored");
            }
        } else if (core::isText(type, "message")) {
            const std::optional<qint64> removed = messages.merge(core::jsonMember(event.data, "message"));
            if (removed && !messages.contains(*removed))
                fail("a removed message is not stored");
        } else if (core::isText(type, "clear")) {
            messages.clear();
        }
        checkStore(messages);
    }
    for (const auto &stored : messages.entries())
        show(stored.second.message);
    return 0;
}
