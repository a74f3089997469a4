#pragma once

#include <QString>

#include <filesystem>

namespace agent {

// File names cross into std::filesystem in the local 8-bit encoding, as QFile does.
std::filesystem::path localPath(const QString &path);
QString fromLocalPath(const std::filesystem::path &path);

// The real path (every symbolic link resolved); throws std::filesystem::filesystem_error.
QString realPath(const QString &path);

} // namespace agent
