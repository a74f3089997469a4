/*
 * Converts between QString and std::filesystem::path; realPath() goes through both directions, and
 * its canonical() step needs a path that exists and throws otherwise.
 */
#include "agent/base/local_paths.h"

#include <QFile>

namespace agent {

std::filesystem::path localPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromLocalPath(const std::filesystem::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString realPath(const QString &path)
{
    return fromLocalPath(std::filesystem::canonical(localPath(path)));
}

} // namespace agent
