/*
 * Builds the two forms in which a file is uploaded: a JSON object with the file in Base64, or a
 * multipart form with its raw bytes. Both return the body with the content type that must go
 * along, since the multipart type names the boundary used inside.
 */
#include "providers/deepseek_upload_body.h"

#include "core/json.h"

namespace providers {

DeepseekUploadBody deepseekJsonUpload(const QByteArray &bytes, const QString &name, const QString &mediaType,
                                      const std::optional<QString> &purpose)
{
    // Base64 turns 3 bytes into 4 characters, so a file of 8,388,608 bytes becomes 11,184,812
    // characters.
    core::Json body{{"file", {{"name", core::toUtf8(name)},
                              {"type", core::toUtf8(mediaType)},
                              {"data", bytes.toBase64().toStdString()}}}};
    if (purpose)
        body["purpose"] = core::toUtf8(*purpose);
    return {"application/json", QByteArray::fromStdString(core::jsonDump(body))};
}

DeepseekUploadBody deepseekMultipartUpload(const QByteArray &bytes, const QString &name,
                                           const std::optional<QString> &purpose, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary + "\r\n";
    QByteArray body;
    body.reserve(bytes.size() + 512);
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + dispositionFileName(name) + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    // This line break belongs to the delimiter that follows, not to the file.
    body += "\r\n";
    if (purpose) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"purpose\"\r\n\r\n";
        body += purpose->toUtf8();
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, body};
}

QByteArray dispositionFileName(const QString &name)
{
    QByteArray escaped;
    // Single bytes can be compared because UTF-8 has no ASCII values inside longer characters;
    // a"b.txt comes out as a\"b.txt.
    for (const char byte : name.toUtf8()) {
        if (byte == '\r' || byte == '\n' || byte == '\0')
            continue;
        if (byte == '"' || byte == '\\')
            escaped += '\\';
        escaped += byte;
    }
    return escaped;
}

} // namespace providers
