/*
 * Points an environment variable at a temporary folder for the lifetime of an object, and fills
 * that folder with files a test writes or copies from the shipped assets. The variable belongs to
 * the whole process, so objects that overlap must end in reverse order of creation to restore the
 * right value.
 */
#include "temporary_assets.h"

#include "canvas_model_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <stdexcept>

namespace live2d_stage_test {

TemporaryAssets::TemporaryAssets() : m_previousRoot(qgetenv("ORVESSA_ASSET_ROOT"))
{
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder");
    qputenv("ORVESSA_ASSET_ROOT", m_folder.path().toLocal8Bit());
    // Every canvas model is drawn with it.
    copyShipped(QStringLiteral("shaders/live2d_tint.frag"));
}

TemporaryAssets::~TemporaryAssets()
{
    // An unset variable and an empty one both read as empty, so either ends up unset.
    if (m_previousRoot.isEmpty())
        qunsetenv("ORVESSA_ASSET_ROOT");
    else
        qputenv("ORVESSA_ASSET_ROOT", m_previousRoot);
}

void TemporaryAssets::write(const QString &relative, const QByteArray &bytes)
{
    const QString target = QDir(m_folder.path()).filePath(relative);
    // relative may name subfolders that do not exist yet, and open does not create them.
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + target.toStdString());
}

void TemporaryAssets::copyShipped(const QString &relative)
{
    QFile shipped(assetFile(relative));
    if (!shipped.open(QIODevice::ReadOnly))
        throw std::runtime_error("no shipped asset " + relative.toStdString());
    write(relative, shipped.readAll());
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

} // namespace live2d_stage_test
