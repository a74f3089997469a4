/*
 * Checks that an asset is read only when its key names a file inside the asset folder. The fixture
 * builds a small tree in a temporary folder and points ORVESSA_ASSET_ROOT at it. That variable is
 * shared by the whole process, so the earlier value is kept in a member and written back after the
 * test.
 */
#include "core/bundle_assets.h"

#include "printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An asset folder inside a temporary folder, with a file beside it that keys must not reach.
class BundleAssets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = qgetenv("ORVESSA_ASSET_ROOT");
        const QDir top(folder.path());
        top.mkpath(QStringLiteral("assets/live2d"));
        write(QStringLiteral("assets/live2d/model.json"), "{}");
        write(QStringLiteral("secret.txt"), "secret");
        // The link lies inside the folder but leads outside it, so a check of the key's text alone
        // would accept it.
        QFile::link(top.filePath(QStringLiteral("secret.txt")), top.filePath(QStringLiteral("assets/live2d/link.txt")));
        qputenv("ORVESSA_ASSET_ROOT", top.filePath(QStringLiteral("assets")).toLocal8Bit());
    }
    void TearDown() override { qputenv("ORVESSA_ASSET_ROOT", previous); }

    void write(const QString &relative, const QByteArray &bytes)
    {
        QFile file(QDir(folder.path()).filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder;
    QByteArray previous;
};

} // namespace

TEST_F(BundleAssets, ReadsOnlyKeysThatStayInsideTheFolder)
{
    EXPECT_EQ(core::readBundleAsset(QStringLiteral("assets/live2d/model.json")), QByteArray("{}"));
    // Some of these keys would reach the existing model.json once normalised, but only its exact
    // spelling is accepted.
    for (const char *key : {"assets/../secret.txt", "assets/live2d/../../secret.txt", "live2d/model.json",
                            "assets/live2d//model.json", "assets/./live2d/model.json", "assets\\live2d\\model.json",
                            "assets/", "assets/live2d/link.txt", "assets/live2d/missing.json"}) {
        try {
            core::readBundleAsset(QString::fromLatin1(key));
            ADD_FAILURE() << key << " was read";
        } catch (const core::AssetError &failure) {
            EXPECT_TRUE(failure.message().endsWith(QString::fromLatin1(key))) << failure.message().toStdString();
        }
    }
}
