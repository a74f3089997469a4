#pragma once

// Writing the generated pictures, shared by the picture tools.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTextStream>

// Writes image as WebP at path below root, making the folders, and logs the path or the failure.
inline bool saveWebp(const QImage &image, const QString &root, const QString &path, int quality, QTextStream &log)
{
    const QString file = QDir(root).filePath(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!image.save(file, "WEBP", quality)) {
        log << "could not write " << file << '\n';
        return false;
    }
    log << path << '\n';
    return true;
}
