// libFuzzer target: what the device stores for the room and the character cards users import.
// The first byte picks the reader: "s" the stored settings (with the dialogue settings and world
// book they hold), "h" a stored chat history, "c" a card file. What was read must come back the
// same when written and read again. The failures the readers document are expected; any other
// exception, a crash, a sanitizer report or a broken promise is a finding.

#include "core/chat_turn.h"
#include "core/failures.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "fuzz_input.h"
#include "room_context/policy/room_chat_settings.h"

namespace {

using core::Json;
using fuzz_support::fail;
using room_context::RoomChatSettings;

constexpr std::string_view kReaders = "shc";

void readDialogue(const core::RoomSettings &settings, const std::optional<QString> &account)
{
    Json dialogue;
    try {
        dialogue = RoomChatSettings::read(settings, account);
    } catch (const core::FormatError &) {
        return;
    }
    if (RoomChatSettings::normalize(dialogue) != dialogue)
        fail("normalised dialogue settings change when normalised again");
    const Json history = Json::array({Json{{"role", "user"}, {"content", "Lu walks in"}},
                                      Json{{"role", "assistant"}, {"content", core::toUtf8(settings.option("lastReply"))}}});
    const Json &book = core::jsonMember(core::jsonMember(dialogue, "reference"), "character_book");
    for (const char *spoiler : {"avoid", "allow"}) {
        const RoomChatSettings::WorldBookSelection chosen =
            RoomChatSettings::selectWorldBook(book, settings.option("userText"), history, QString::fromLatin1(spoiler));
        for (const Json &entry : chosen.entries)
            RoomChatSettings::worldPrompt(entry);
    }
    RoomChatSettings::prompt(settings, account, settings.option("userText"), history);
}

void readSettings(const Json &stored)
{
    if (!stored.is_object())
        return;
    core::RoomSettings settings;
    try {
        settings = core::RoomSettings::fromJson(stored, QStringLiteral("k1"), QString(), QStringLiteral("k3"));
    } catch (const core::TypeError &) {
        return;
    }
    // Compared as written: a real too large for a double is written as null, by design.
    const std::string written = core::jsonDump(settings.toJson());
    const core::RoomSettings reread = core::RoomSettings::fromJson(core::parseJson(written, QStringLiteral("settings")),
                                                                   QStringLiteral("k1"), QString(), QStringLiteral("k3"));
    if (core::jsonDump(reread.toJson()) != written)
        fail("stored settings read back differently");
    settings.option("model");
    try {
        settings.flag("speak");
        settings.number("temperature", 1);
        settings.rows();
    } catch (const core::TypeError &) {
    }
    settings.officialChatEndpoint();
    for (const std::optional<QString> &account : {std::optional<QString>(), std::optional<QString>(QStringLiteral("7"))})
        readDialogue(settings, account);
}

void readHistory(const Json &stored)
{
    for (const Json &item : core::jsonRows(stored)) {
        try {
            const std::string written = core::jsonDump(core::ChatTurn::fromJson(item).toJson());
            if (core::jsonDump(core::ChatTurn::fromJson(core::parseJson(written, QStringLiteral("turn"))).toJson()) != written)
                fail("a stored turn read back differently");
        } catch (const core::TypeError &) {
        } catch (const core::FormatError &) {
        }
    }
}

void readCard(const QString &text)
{
    Json card;
    try {
        card = RoomChatSettings::importCard(text);
    } catch (const core::FormatError &) {
        return;
    }
    // The editor stores the imported card, and every later read of the settings reads it again.
    const Json dialogue = RoomChatSettings::normalize(Json{{"reference", card}});
    if (core::jsonMember(dialogue, "reference") != card)
        fail("an imported card reads back differently");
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
    const std::size_t reader = fuzz_support::pickReader(data[0], kReaders);
    if (reader == 2) {
        readCard(QString::fromUtf8(body));
        return 0;
    }
    Json stored;
    try {
        // The device keeps its records as text.
        stored = core::parseJson(core::toUtf8(QString::fromUtf8(body)), QStringLiteral("stored"));
    } catch (const core::FormatError &) {
        return 0;
    }
    if (reader == 0)
        readSettings(stored);
    else
        readHistory(stored);
    return 0;
}
