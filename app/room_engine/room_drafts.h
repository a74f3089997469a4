#pragma once

#include "core/account.h"
#include "core/chat_turn.h"
#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace core {
class DeviceRoomStorage;
}

namespace room_engine {

// A stored visitor cookie is sent to the site only in this form.
inline constexpr const char *kVisitorCookiePattern = "^orvessa_visitor=[A-Za-z0-9_-]{20,128}$";

bool isVisitorCookie(const QString &cookie);

// A session cookie handed over by a sign-in through another service is adopted only in this form.
inline constexpr const char *kSiteSessionCookiePattern = R"(^orvessa_session=[A-Za-z0-9._~\-]+$)";

// The account remembered for a site: the signed-in user's id, username, nickname and avatar.
// None for an empty draft, and for one that is not JSON or whose id or username is not text.
std::optional<core::Account> rememberedAccount(const QString &draft);
// The draft of an account; "" for none.
QString rememberedAccountDraft(const std::optional<core::Account> &account);

// The turns of the current session kept for the diary, and the diary entry written for them and
// not yet confirmed.
struct RoomRecording
{
    QList<core::ChatTurn> turns;
    std::optional<core::Json> pendingDiary;
};

QString recordingDraft(const RoomRecording &recording);

// Everything the room keeps on the device for one scope beside the workspace.
struct RoomScopeDrafts
{
    QList<core::ChatTurn> history;
    QString composer;
    std::optional<core::Json> image;
    std::optional<QString> pendingId;
    RoomRecording recording;
    // What was damaged, set aside and read as empty, named for the room's notice.
    QStringList reset;
};

// Draft keys of a scope.
QString imageDraftKey(const QString &scope);
QString pendingIdDraftKey(const QString &scope);
QString recordingDraftKey(const QString &scope);

// Reads the history and drafts of scope. A value that cannot be read (not JSON, of the wrong
// kind, a turn core::ChatTurn::fromJson refuses) is set aside and read as empty; the others are
// read as usual. Throws the store's failures, among them one to set a damaged value aside.
QCoro::Task<RoomScopeDrafts> readScopeDrafts(core::DeviceRoomStorage &storage, QString scope);

// The stored settings; damaged ones are set aside (named in reset) and the defaults read instead.
QCoro::Task<core::RoomSettings> readRoomSettings(core::DeviceRoomStorage &storage, QStringList &reset);

} // namespace room_engine
