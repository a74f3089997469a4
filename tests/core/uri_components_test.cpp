/*
 * Checks both directions of URI text handling: escaping a string for use as a component or as a
 * query value, and splitting a query back into decoded pairs. The two escaping functions run over
 * the same inputs, so each row shows where their rules differ.
 */
#include "core/uri_components.h"
#include "printers.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(UriComponents, EscapeEverythingOutsideTheirUnreservedSets)
{
    struct Case
    {
        QString text;
        QString component;
        QString query;
    };
    // Both leave letters, digits and "-_.~" alone, but the query form also escapes "!*'()" and
    // writes a space as "+" instead of "%20". A real plus is "%2B" in both. Other characters are
    // escaped byte by byte from UTF-8, so "绮" gives three escapes.
    const Case cases[] = {
        {QStringLiteral("AZaz09-_.!~*'()"), QStringLiteral("AZaz09-_.!~*'()"), QStringLiteral("AZaz09-_.%21~%2A%27%28%29")},
        {QStringLiteral("a b+c"), QStringLiteral("a%20b%2Bc"), QStringLiteral("a+b%2Bc")},
        {QStringLiteral("k/?#&=:@%"), QStringLiteral("k%2F%3F%23%26%3D%3A%40%25"), QStringLiteral("k%2F%3F%23%26%3D%3A%40%25")},
        {QStringLiteral("绮"), QStringLiteral("%E7%BB%AE"), QStringLiteral("%E7%BB%AE")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("%F0%9F%98%80"), QStringLiteral("%F0%9F%98%80")},
        {QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(core::uriComponent(c.text), c.component);
        EXPECT_EQ(core::queryComponent(c.text), c.query);
    }
}

TEST(UriComponents, QueryParametersKeepEveryValueInOrder)
{
    // A bare "+" reads as a space while "%2B" stays a plus, so plus signs have to be replaced
    // before the percent escapes are decoded.
    const QUrl address(QStringLiteral("https://site.example/p?a=1&b=x+y&a=2&c&d=%2B%26&e=%E7%BB%AE"));
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("x y")},
        {QStringLiteral("a"), QStringLiteral("2")}, {QStringLiteral("c"), QString()},
        {QStringLiteral("d"), QStringLiteral("+&")}, {QStringLiteral("e"), QStringLiteral("绮")},
    };
    EXPECT_EQ(core::queryParameters(address), expected);
    EXPECT_EQ(core::lastQueryValue(address, QStringLiteral("a")), QStringLiteral("2"));
    EXPECT_EQ(core::lastQueryValue(address, QStringLiteral("c")), QString());
    // An absent name gives nullopt, which would not compare equal to QString(); the check on "c"
    // above therefore also proves that a name without "=" was found, with an empty value.
    EXPECT_EQ(core::lastQueryValue(address, QStringLiteral("z")), std::nullopt);
    EXPECT_TRUE(core::queryParameters(QUrl(QStringLiteral("https://site.example/p"))).isEmpty());
}
