#include "core/picture_ahead.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QImage picture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(PictureAhead, ReadsScaledDownOnlyWhenTaller)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(picture(QSize(40, 20), Qt::red).save(file));
    const struct
    {
        int maxHeight;
        QSize size;
    } rows[] = {{0, QSize(40, 20)}, {30, QSize(40, 20)}, {20, QSize(40, 20)}, {10, QSize(20, 10)}, {3, QSize(6, 3)}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.maxHeight);
        EXPECT_EQ(core::readPicture(file, row.maxHeight).size(), row.size);
    }
    EXPECT_TRUE(core::readPicture(folder.filePath(QStringLiteral("missing.png"))).isNull());
}

// The picture decoded ahead is the one the file held then; once taken, the next use reads the
// file as it is now.
TEST(PictureAhead, DecodedAheadIsHandedOutOnce)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("art.png"));
    ASSERT_TRUE(picture(QSize(40, 20), Qt::red).save(file));
    core::decodeAhead(file, 10);
    core::decodeAhead(file, 10);
    const QImage ahead = core::takeDecoded(file, 10);
    ASSERT_EQ(ahead.size(), QSize(20, 10));
    EXPECT_EQ(ahead.pixelColor(5, 5), QColor(Qt::red));

    ASSERT_TRUE(picture(QSize(40, 20), Qt::blue).save(file));
    EXPECT_EQ(core::takeDecoded(file, 10).pixelColor(5, 5), QColor(Qt::blue));
    // Another height is another picture: nothing was decoded ahead for it.
    core::decodeAhead(file, 10);
    EXPECT_EQ(core::takeDecoded(file, 0).size(), QSize(40, 20));
    EXPECT_EQ(core::takeDecoded(file, 10).size(), QSize(20, 10));

    // A picture forgotten before its use is not handed out later.
    core::decodeAhead(file, 10);
    core::forgetDecoded(file, 10);
    ASSERT_TRUE(picture(QSize(40, 20), Qt::green).save(file));
    EXPECT_EQ(core::takeDecoded(file, 10).pixelColor(5, 5), QColor(Qt::green));
}

} // namespace
