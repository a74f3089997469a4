#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace live2d_stage_test {

// An asset folder of the test's own, in force (through ORVESSA_ASSET_ROOT) while it lives.
class TemporaryAssets
{
public:
    TemporaryAssets();
    ~TemporaryAssets();
    TemporaryAssets(const TemporaryAssets &) = delete;
    TemporaryAssets &operator=(const TemporaryAssets &) = delete;

    // relative to the folder, "live2d/character.model3.json".
    void write(const QString &relative, const QByteArray &bytes);
    // A copy of the shipped asset at the same place.
    void copyShipped(const QString &relative);
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previousRoot;
};

// A PNG of width x height in one colour.
QByteArray pngBytes(int width, int height);

} // namespace live2d_stage_test
