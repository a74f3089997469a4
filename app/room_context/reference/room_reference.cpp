#include "room_context/reference/room_reference.h"

#include "core/failures.h"

#include <QFile>

#include <atomic>

namespace room_context {
namespace {

QByteArray readDocument()
{
    QFile file(QStringLiteral(":/room_context/room_reference.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("room reference data missing from the application");
    return file.readAll();
}

std::atomic<bool> g_decoded = false;

core::Json load()
{
    core::Json document = core::parseJsonOrDiscarded(readDocument());
    if (!document.is_object())
        qFatal("room reference data is not a JSON object");
    g_decoded = true;
    return document;
}

// One top-level member, or null. Until something needs the whole document, only the member is
// decoded: start-up asks for the music rows alone.
core::Json member(std::string_view key)
{
    if (g_decoded)
        return core::jsonMember(RoomReference::document(), key);
    return decodeTopLevelMember(readDocument(), key);
}

QString keyText(std::string_view key)
{
    return core::fromUtf8(std::string(key));
}

} // namespace

core::Json decodeTopLevelMember(const QByteArray &json, std::string_view key)
{
    const auto only = [key](int depth, core::Json::parse_event_t event, core::Json &parsed) {
        return depth != 1 || event != core::Json::parse_event_t::key || parsed.get_ref<const std::string &>() == key;
    };
    core::Json document = core::parseJsonOrDiscarded(std::string_view(json.constData(), size_t(json.size())), only);
    if (!document.is_object())
        qFatal("room reference data is not a JSON object");
    const auto found = document.find(std::string(key));
    return found == document.end() ? core::Json() : std::move(*found);
}

const core::Json &RoomReference::document()
{
    static const core::Json document = load();
    return document;
}

core::Json RoomReference::part(std::string_view key)
{
    return member(key);
}

QString RoomReference::text(std::string_view key)
{
    return core::jsonText(document(), key);
}

core::Json RoomReference::map(std::string_view key)
{
    const core::Json value = member(key);
    if (value.is_null())
        return core::Json::object();
    if (!value.is_object())
        throw core::TypeError(QStringLiteral("reference data %1 is not an object").arg(keyText(key)));
    return value;
}

core::Json RoomReference::rows(std::string_view key)
{
    const core::Json value = member(key);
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
