/*
 * Takes one text holder through append, read and replace, and checks that the pieces are joined
 * correctly after each change. The steps share one object, so each expected text depends on the
 * steps before it.
 */
#include "room_engine/stream_text.h"

#include "printers.h"

#include <gtest/gtest.h>

using room_engine::StreamText;

TEST(StreamText, JoinsPiecesOnlyWhenReadAfterAChange)
{
    StreamText text;
    EXPECT_EQ(text.text(), QString());
    text.append(QStringLiteral("你好"));
    text.append(QStringLiteral("，"));
    text.append(QStringLiteral("世界"));
    const QString &first = text.text();
    EXPECT_EQ(first, QStringLiteral("你好，世界"));
    // Read again without a change: the same joined text, not a new one.
    EXPECT_EQ(text.text().constData(), first.constData());

    text.append(QStringLiteral("！"));
    EXPECT_EQ(text.text(), QStringLiteral("你好，世界！"));
    text.append(QString());
    EXPECT_EQ(text.text(), QStringLiteral("你好，世界！"));

    text.setText(QStringLiteral("重来"));
    EXPECT_EQ(text.text(), QStringLiteral("重来"));
    text.append(QStringLiteral("一次"));
    EXPECT_EQ(text.text(), QStringLiteral("重来一次"));
    // An empty text must also drop the earlier pieces, or the next append would read 重来一次新.
    text.setText({});
    EXPECT_EQ(text.text(), QString());
    text.append(QStringLiteral("新"));
    EXPECT_EQ(text.text(), QStringLiteral("新"));
}
