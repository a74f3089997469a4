/*
 * Converts the share state of a turn to the JSON text kept as its draft and back, and builds the
 * request bodies and the picture name used when a share is published or saved. The functions keep
 * no state, so whatever they need comes in as arguments. Encoding and decoding must agree on the
 * three member names.
 */
#include "room_screens/actions/room_share_record.h"

#include "core/failures.h"

namespace room_screens {

QString roomShareDraftKey(const QString &owner, const QString &turnId)
{
    return owner + QStringLiteral(".share.") + turnId;
}

QString encodeRoomShareRecord(const RoomShareRecord &record)
{
    core::Json json = core::Json::object();
    json["shareKey"] = core::toUtf8(record.shareKey);
    json["link"] = core::toUtf8(record.link);
    // Trimming makes the round trip lossy: a title " Hi " is read back as "Hi", so the decoded
    // record then differs from the encoded one under ==.
    json["title"] = core::toUtf8(record.title.trimmed());
    return core::jsonDumpText(json);
}

RoomShareRecord decodeRoomShareRecord(const QString &text)
{
    const core::Json json = core::parseJson(core::toUtf8(text), QStringLiteral("上次分享记录读取失败，可重新创建链接"));
    RoomShareRecord record;
    if (!json.is_object())
        return record;
    record.shareKey = core::jsonScalarText(core::jsonMember(json, "shareKey"));
    record.link = core::jsonScalarText(core::jsonMember(json, "link"));
    const core::Json &title = core::jsonMember(json, "title");
    // Assigned only when present, because the record already carries the default title and a
    // missing member must not replace it.
    if (!title.is_null())
        record.title = core::jsonScalarText(title);
    return record;
}

core::Json roomShareAssetBody(const QByteArray &png, const QString &turnId, const QString &title)
{
    core::Json body = core::Json::object();
    // Base64 makes the picture a third larger in the body: 300 bytes of PNG become 400 characters.
    body["dataUrl"] = "data:image/png;base64," + png.toBase64().toStdString();
    body["fileName"] = core::toUtf8(QStringLiteral("room-") + turnId + QStringLiteral(".png"));
    body["mimeType"] = "image/png";
    body["alt"] = core::toUtf8(title);
    body["storage"] = "auto";
    body["collection"] = "share-card";
    return body;
}

core::Json roomShareBody(const QString &turnId, const QString &title, const core::Json &assetId, const core::Json &scene)
{
    core::Json body = core::Json::object();
    body["turnId"] = core::toUtf8(turnId);
    body["title"] = core::toUtf8(title);
    body["ogImageAssetId"] = assetId;
    body["scene"] = scene;
    return body;
}

QString roomSharePictureName(const QString &turnId)
{
    QString id = turnId;
    // Turn id "a/b\c" gives "orvessa-a_b_c.png".
    id.replace(u'/', u'_').replace(u'\\', u'_');
    return QStringLiteral("orvessa-") + id + QStringLiteral(".png");
}

} // namespace room_screens
