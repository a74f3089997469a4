#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

namespace room_screens {

// What the device keeps of one turn's public share, per scope and turn. An unpublished or
// revoked share keeps an empty key and link.
struct RoomShareRecord
{
    static QString defaultTitle() { return QStringLiteral("与绮沙罗的一次对话"); }

    QString shareKey;
    QString link;
    QString title = defaultTitle();

    bool operator==(const RoomShareRecord &) const = default;
};

// The draft key: the owner scope, ".share." and the turn id.
QString roomShareDraftKey(const QString &owner, const QString &turnId);
// {"shareKey", "link", "title"} with the title trimmed.
QString encodeRoomShareRecord(const RoomShareRecord &record);
// Lenient: valid JSON that is no object, and missing members, give the empty record (default
// title). Throws core::FormatError for text that is not JSON at all.
RoomShareRecord decodeRoomShareRecord(const QString &text);

// The body of the picture's upload to "/api/assets".
core::Json roomShareAssetBody(const QByteArray &png, const QString &turnId, const QString &title);
// The body that creates the share at "/api/room/shares".
core::Json roomShareBody(const QString &turnId, const QString &title, const core::Json &assetId, const core::Json &scene);
// The suggested file name of the saved picture. A turn id may come from the site, so path
// separators in it are replaced: the name can never point the save dialog elsewhere.
QString roomSharePictureName(const QString &turnId);

} // namespace room_screens
