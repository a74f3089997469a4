#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace asset_library {

// One file type the asset library accepts: its extension and the MIME type it is uploaded as.
struct AssetUploadType
{
    const char *extension;
    const char *mimeType;
};

// Every accepted type in the order that decides which extension a MIME type takes (the first
// match wins) and the order the file dialog offers them.
const QList<AssetUploadType> &assetUploadTypes();
// The MIME type of a file name by the text after its last "." (the whole name without one),
// "" when the type is not accepted.
QString assetMimeOf(const QString &fileName);
// The extensions offered to pick; with imagesOnly those of pictures only.
QStringList assetUploadExtensions(bool imagesOnly);

// One local file to upload. Nothing of it stays in memory between reads.
struct AssetUploadFile
{
    QString name;
    qint64 size = 0;
    // Milliseconds since the epoch; 0 when it cannot be read.
    qint64 lastModified = 0;
    // The bytes [start, end); reads the file again at every call.
    std::function<QCoro::Task<QByteArray>(qint64 start, qint64 end)> read;
    // Whether the file still has the size and modification time it had when it was picked.
    std::function<bool()> isUnchanged;

    QString mime() const { return assetMimeOf(name); }

    // The file a dialog picked. A path without a file name takes "upload." and the extension of
    // mimeType. Throws platform::Failure when the file's size cannot be read; reads run on a
    // worker.
    static AssetUploadFile fromXFile(const QString &path, const QString &mimeType = {});
};

} // namespace asset_library
