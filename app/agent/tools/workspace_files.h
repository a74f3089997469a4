#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace agent {

// The file work of the agent's workspace tools, without confinement or approval (the gateway
// does those). File-system failures throw std::filesystem::filesystem_error.

// An absolute path with "." segments dropped and each ".." removing the segment before it (never
// above "/").
QString normalizeLexically(const QString &absolutePath);

// The content of a regular file, or nothing when it holds more than maxBytes. Only regular files
// are read, and never more than maxBytes + 1 bytes: a pipe or a device would block or never end.
// Throws core::ApiFailure "文件路径无效" for anything else than a regular file.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);

// Strict UTF-8; invalid input throws a file-system error naming the path.
QString decodeUtf8File(const QByteArray &bytes, const QString &path);

// Up to limit direct entries [{"name", "type"}] sorted by name, each kind taken without following
// links: "file" (devices included), "directory", "link", "unixDomainSock", "pipe", "notFound".
core::Json listDirectory(const QString &path, int limit);

// Writes content to a sibling named path + ".orvessa-" + a secure random number, flushes it to
// disk and renames it onto path; an existing file's permissions are kept. checkpoint runs after
// the flush and after the rename and may throw to stop; the sibling never stays behind.
void replaceFile(const QString &path, const QByteArray &content, const std::function<void()> &checkpoint);

} // namespace agent
