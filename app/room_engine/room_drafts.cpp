/*
 * Converts the room's stored drafts from and to text, and reads a scope's whole set back. The
 * account and recording functions map between values and JSON text, while the key functions derive
 * a storage key from the scope. readScopeDrafts ties them together: it awaits the history and then
 * one draft after another, handing over a parser for each and a single reset list shared by all
 * the reads. A parser reports damage by throwing, so one that quietly returned an empty value for
 * bad text would hide the damage from that list.
 */
#include "room_engine/room_drafts.h"

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "room_engine/stored_value_reset.h"

namespace room_engine {

using core::Json;

namespace {

QString damagedDraft()
{
    return QStringLiteral("本地草稿已损坏");
}

// A pendingDiary that is not an object, such as the null written by recordingDraft, reads as no
// diary. A turn that fromJson refuses throws out of the loop and so rejects the whole recording,
// not just that turn.
RoomRecording recordingFrom(const QString &draft)
{
    const Json object = storedObject(draft, damagedDraft());
    RoomRecording recording;
    for (const Json &turn : core::jsonRows(core::jsonMember(object, "turns")))
        recording.turns.append(core::ChatTurn::fromJson(turn));
    const Json &diary = core::jsonMember(object, "pendingDiary");
    if (diary.is_object())
        recording.pendingDiary = core::jsonMap(diary);
    return recording;
}

} // namespace

bool isVisitorCookie(const QString &cookie)
{
    // Built on the first call and reused. The pattern is anchored at both ends, so text before or
    // after the cookie makes it fail.
    static const core::JsRegExp pattern(QString::fromLatin1(kVisitorCookiePattern));
    return pattern.test(cookie);
}

std::optional<core::Account> rememberedAccount(const QString &draft)
{
    if (draft.isEmpty())
        return std::nullopt;
    Json object;
    try {
        object = core::parseJson(core::toUtf8(draft), damagedDraft());
    } catch (const core::FormatError &) {
        // An unreadable remembered account only means that nobody is remembered.
        return std::nullopt;
    }
    const Json &id = core::jsonMember(object, "id");
    const Json &username = core::jsonMember(object, "username");
    if (!id.is_string() || !username.is_string())
        return std::nullopt;
    core::Account account;
    account.id = core::jsonString(id);
    account.username = core::jsonString(username);
    // Only id and username must be text; nickname and avatar are taken in scalar text form without
    // a type check.
    account.nickname = core::jsonScalarText(core::jsonMember(object, "nickname"));
    account.avatar = core::jsonScalarText(core::jsonMember(object, "avatar"));
    return account;
}

QString rememberedAccountDraft(const std::optional<core::Account> &account)
{
    if (!account)
        return {};
    Json object = Json::object();
    object["id"] = core::toUtf8(account->id);
    object["username"] = core::toUtf8(account->username);
    object["nickname"] = core::toUtf8(account->nickname);
    object["avatar"] = core::toUtf8(account->avatar);
    return core::jsonDumpText(object);
}

QString recordingDraft(const RoomRecording &recording)
{
    Json turns = Json::array();
    for (const core::ChatTurn &turn : recording.turns)
        turns.push_back(turn.toJson());
    Json object = Json::object();
    object["turns"] = std::move(turns);
    // The key is written even without a diary.
    object["pendingDiary"] = recording.pendingDiary ? *recording.pendingDiary : Json(nullptr);
    return core::jsonDumpText(object);
}

QString imageDraftKey(const QString &scope)
{
    return scope + QStringLiteral(".image-draft");
}

QString pendingIdDraftKey(const QString &scope)
{
    return scope + QStringLiteral(".pending-id");
}

QString recordingDraftKey(const QString &scope)
{
    return scope + QStringLiteral(".recording");
}

// scope is taken by value because the coroutine can outlast the caller's string, and the lambdas
// refer to this copy. storage is held by reference and must live until the task ends.
QCoro::Task<RoomScopeDrafts> readScopeDrafts(core::DeviceRoomStorage &storage, QString scope)
{
    RoomScopeDrafts drafts;
    // Named: GCC 12 mishandles class temporaries inside a co_await expression.
    const auto history = [&storage, &scope] { return storage.history(scope); };
    const auto setAsideHistory = [&storage, &scope] { return storage.setAsideHistory(scope); };
    drafts.history = co_await readOrSetAside(history, setAsideHistory, stored_value::kHistory, drafts.reset);
    const auto asText = [](const QString &text) { return text; };
    // Empty text means no image and must not reach the JSON parser.
    const auto asImage = [](const QString &image) -> std::optional<Json> {
        if (image.isEmpty())
            return std::nullopt;
        return storedObject(image, damagedDraft());
    };
    const auto asId = [](const QString &id) -> std::optional<QString> {
        if (id.isEmpty())
            return std::nullopt;
        return id;
    };
    // The composer draft uses the bare scope as its key. For scope "a" the four keys are "a",
    // "a.image-draft", "a.pending-id" and "a.recording".
    drafts.composer = co_await readDraftOrReset(storage, scope, stored_value::kComposer, drafts.reset, asText);
    drafts.image = co_await readDraftOrReset(storage, imageDraftKey(scope), stored_value::kImage, drafts.reset, asImage);
    drafts.pendingId =
        co_await readDraftOrReset(storage, pendingIdDraftKey(scope), stored_value::kPendingId, drafts.reset, asId);
    drafts.recording =
        co_await readDraftOrReset(storage, recordingDraftKey(scope), stored_value::kRecording, drafts.reset, recordingFrom);
    co_return drafts;
}

// reset stays a reference across the suspension, so the caller's list must outlive the task.
QCoro::Task<core::RoomSettings> readRoomSettings(core::DeviceRoomStorage &storage, QStringList &reset)
{
    const auto settings = [&storage] { return storage.settings(); };
    const auto setAside = [&storage] { return storage.setAsideSettings(); };
    core::RoomSettings read = co_await readOrSetAside(settings, setAside, stored_value::kSettings, reset);
    co_return read;
}

} // namespace room_engine
