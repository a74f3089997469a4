/*
 * Checks how core measures and cuts text in UTF-16 units, code points and UTF-8 bytes, and which
 * characters it trims.
 */
#include "core/text_measure.h"
#include "printers.h"

#include <gtest/gtest.h>

TEST(TextMeasure, CountsUnitsCodePointsAndBytes)
{
    // The three counts part outside ASCII: "😀a" has a surrogate pair plus one unit (3), two code
    // points, and 4 + 1 = 5 bytes. A lone surrogate still counts as one point and three bytes.
    const struct { QString text; qsizetype units, points, bytes; } cases[] = {
        {QString(), 0, 0, 0},
        {QStringLiteral("abc"), 3, 3, 3},
        {QStringLiteral("汐珀"), 2, 2, 6},
        {QStringLiteral("😀a"), 3, 2, 5},
        {QStringLiteral("é"), 1, 1, 2},
        {QString(QChar(0xD800)), 1, 1, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(core::utf16Length(c.text), c.units);
        EXPECT_EQ(core::codePointCount(c.text), c.points);
        EXPECT_EQ(core::utf8ByteCount(c.text), c.bytes);
    }
}

TEST(TextMeasure, CutsNeverSplitPairs)
{
    const QString text = QStringLiteral("a😀b");
    // The pair fills units 1 and 2, so a limit of 2 falls inside it and the cut backs up to "a".
    EXPECT_EQ(core::leftUtf16(text, 2), QStringLiteral("a"));
    EXPECT_EQ(core::leftUtf16(text, 3), QStringLiteral("a😀"));
    EXPECT_EQ(core::leftUtf16(text, 0), QString());
    EXPECT_EQ(core::leftCodePoints(text, 2), QStringLiteral("a😀"));
    EXPECT_EQ(core::leftCodePoints(text, 9), text);
}

TEST(TextMeasure, TrimsUnicodeWhiteSpace)
{
    EXPECT_EQ(core::trimmedWhiteSpace(QStringLiteral("\u3000\uFEFF a b\u00A0\n")), QStringLiteral("a b"));
    EXPECT_EQ(core::trimmedWhiteSpace(QStringLiteral(" \t ")), QString());
}
