#include "room_context/reference/room_reference.h"

#include <QFile>

namespace room_context {
namespace {

core::Json load()
{
    QFile file(QStringLiteral(":/room_context/room_reference.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("room reference data missing from the application");
    core::Json document = core::Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object())
        qFatal("room reference data is not a JSON object");
    return document;
}

} // namespace

const core::Json &RoomReference::document()
{
    static const core::Json document = load();
    return document;
}

core::Json RoomReference::part(std::string_view key)
{
    return core::jsonMember(document(), key);
}

QString RoomReference::text(std::string_view key)
{
    return core::jsonText(document(), key);
}

} // namespace room_context
