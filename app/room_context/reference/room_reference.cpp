#include "room_context/reference/room_reference.h"

#include "core/failures.h"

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

QString keyText(std::string_view key)
{
    return core::fromUtf8(std::string(key));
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

core::Json RoomReference::map(std::string_view key)
{
    const core::Json &value = core::jsonMember(document(), key);
    if (value.is_null())
        return core::Json::object();
    if (!value.is_object())
        throw core::TypeError(QStringLiteral("reference data %1 is not an object").arg(keyText(key)));
    return value;
}

core::Json RoomReference::rows(std::string_view key)
{
    const core::Json &value = core::jsonMember(document(), key);
    if (value.is_null())
        return core::Json::array();
    if (!value.is_array())
        throw core::TypeError(QStringLiteral("reference data %1 is not a list").arg(keyText(key)));
    for (const core::Json &row : value) {
        if (!row.is_object())
            throw core::TypeError(QStringLiteral("reference data %1 holds a member that is not an object")
                                      .arg(keyText(key)));
    }
    return value;
}

} // namespace room_context
