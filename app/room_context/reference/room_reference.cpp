/*
 * Serves the JSON reference data embedded in the application, either from the fully decoded
 * document or one member at a time. document() decodes everything once and keeps it; until that
 * has happened, member() uses a separate index to cut a single member's bytes out of the raw text.
 * g_decoded tells the two paths apart, and part, map and rows go through member(). Missing
 * resources or a mismatched index end the process, while a member of the wrong shape makes map and
 * rows throw.
 */
#include "room_context/reference/room_reference.h"

#include "core/failures.h"

#include <QFile>

#include <atomic>

namespace room_context {
namespace {

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("room reference data missing from the application");
    return file.readAll();
}

QByteArray readDocument()
{
    return readResource(QStringLiteral(":/room_context/room_reference.json"));
}

// Set once the document has parsed, and read from any thread. A thread that sees true before
// load() has returned simply waits in document() for the static to be ready.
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
// decoded: start-up asks for the music rows alone, which scanning the whole document for took
// longer than the rows' own decoding.
core::Json member(std::string_view key)
{
    if (g_decoded)
        return core::jsonMember(RoomReference::document(), key);
    static const core::Json index =
        core::parseJsonOrDiscarded(readResource(QStringLiteral(":/room_context/room_reference_index.json")));
    // Only the index is kept: until the whole document is decoded, each call reads the resource
    // and parses the member again.
    return indexedMember(readDocument(), index, key);
}

QString keyText(std::string_view key)
{
    return core::fromUtf8(std::string(key));
}

} // namespace

core::Json indexedMember(const QByteArray &document, const core::Json &index, std::string_view key)
{
    if (!index.is_object())
        qFatal("room reference index is not a JSON object");
    const auto span = index.find(std::string(key));
    // A key the index lacks gives null, which map and rows turn into an empty container.
    if (span == index.end())
        return core::Json();
    const qint64 offset = span->at(0).get<qint64>(), length = span->at(1).get<qint64>();
    // The numbers count bytes, not characters: [120, 45] covers bytes 120 to 164 and needs a
    // document of at least 165 bytes.
    if (offset < 0 || length < 0 || offset + length > document.size())
        qFatal("room reference index does not match the data");
    core::Json value = core::parseJsonOrDiscarded(std::string_view(document.constData() + offset, size_t(length)));
    if (value.is_discarded())
        qFatal("room reference index does not match the data");
    return value;
}

const core::Json &RoomReference::document()
{
    // Initialising a local static is thread-safe, so simultaneous first callers share one decoding
    // and the reference stays valid until the program exits.
    static const core::Json document = load();
    return document;
}

core::Json RoomReference::part(std::string_view key)
{
    return member(key);
}

QString RoomReference::text(std::string_view key)
{
    // Unlike part, map and rows, this decodes the whole document at first use; later member()
    // calls then profit from it.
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
    // Checks every row before returning, so callers can treat each one as an object; one bad row
    // rejects the whole list.
    for (const core::Json &row : value) {
        if (!row.is_object())
            throw core::TypeError(QStringLiteral("reference data %1 holds a member that is not an object")
                                      .arg(keyText(key)));
    }
    return value;
}

} // namespace room_context
