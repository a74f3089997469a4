#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace providers {

// The body of one file upload to DeepSeek's application service and its content type.
struct DeepseekUploadBody
{
    QByteArray contentType;
    QByteArray bytes;
};

// {"file": {"name", "type", "data" (standard Base64)}, "purpose"} for the site's proxy and its
// official service; "purpose" only when given.
DeepseekUploadBody deepseekJsonUpload(const QByteArray &bytes, const QString &name, const QString &mediaType,
                                      const std::optional<QString> &purpose);

// A multipart form for the service itself: the part "file" carrying the name, always typed
// "application/octet-stream", and the text field "purpose" when given. boundary must not occur in
// the file (a random one is chosen by the caller).
DeepseekUploadBody deepseekMultipartUpload(const QByteArray &bytes, const QString &name,
                                           const std::optional<QString> &purpose, const QByteArray &boundary);

// The file name as the inside of a quoted Content-Disposition parameter: the name comes from the
// user's disk, so CR, LF and NUL are dropped (they would end the header) and quotes and
// backslashes are escaped.
QByteArray dispositionFileName(const QString &name);

} // namespace providers
