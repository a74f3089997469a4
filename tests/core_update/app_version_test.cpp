/*
 * Checks version parsing, version ordering and the regular expressions of the update code, mostly
 * through tables of literal cases. Parsing is compared through a flattened text form, and ordering
 * by comparing every pair of an ascending list. The patterns are written out again here as
 * literals and run through the JavaScript-style regex class, so a pattern changed elsewhere has to
 * be changed here too.
 */
#include "core/js_regex.h"
#include "core/update/app_version.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace {

using core::AppVersion;

struct ParseCase
{
    const char *text;
    // "major.minor.patch|pre.release" as parsed, or nullptr when the text is refused.
    const char *parsed;
};

// Joins the core numbers and the pre-release parts with dots around a bar. A version without a
// pre-release ends in the bar: "v1.2.3+build.7" gives "1.2.3|", because build metadata appears in
// neither part.
QString describe(const AppVersion &version)
{
    return version.core().join(u'.') + u'|' + version.prerelease().join(u'.');
}

TEST(AppVersionTest, ParsesSemanticVersionsWithOptionalV)
{
    // Zero itself is a valid number, but a leading zero is refused in the core and in numeric
    // pre-release parts, as in "v1.2.3-01". The thirty-digit major must come back digit for digit,
    // which a 64-bit integer could not hold.
    const ParseCase cases[] = {
        {"v1.2.3", "1.2.3|"},
        {"1.2.3", "1.2.3|"},
        {"v0.6.40-beta.1", "0.6.40|beta.1"},
        {"v1.2.3-0", "1.2.3|0"},
        {"v1.2.3+build.7", "1.2.3|"},
        {"1.0.0-alpha-x.1+b", "1.0.0|alpha-x.1"},
        {"v123456789012345678901234567890.0.1", "123456789012345678901234567890.0.1|"},
        {"v01.2.3", nullptr},
        {"v1.02.3", nullptr},
        {"v1.2.3-01", nullptr},
        {"v1.2.3-beta.007", nullptr},
        {"V1.2.3", nullptr},
        {"vv1.2.3", nullptr},
        {"v1.2", nullptr},
        {"v1.2.3-", nullptr},
        {"v1.2.3-a..b", nullptr},
        {"v1.2.3+", nullptr},
        {"v1.2.3\n", nullptr},
        {" 1.2.3", nullptr},
        {"", nullptr},
    };
    for (const ParseCase &row : cases) {
        SCOPED_TRACE(row.text);
        const std::optional<AppVersion> version = AppVersion::parse(QString::fromUtf8(row.text));
        if (!row.parsed) {
            EXPECT_FALSE(version.has_value());
            continue;
        }
        // An ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(describe(*version), QString::fromUtf8(row.parsed));
        // text() returns the input unchanged, including the v and the build metadata that
        // describe() leaves out.
        EXPECT_EQ(version->text(), QString::fromUtf8(row.text));
    }
    // base() keeps the core alone, without v, pre-release or build metadata.
    EXPECT_EQ(AppVersion::parse(QStringLiteral("v1.2.3-beta.1+x"))->base(), QStringLiteral("1.2.3"));
}

TEST(AppVersionTest, RefusesTextsOverOneHundredTwentyEightCharacters)
{
    // The prefix has 6 characters, so 122 letters reach exactly 128 and 123 make 129, the first
    // length refused.
    const QString prefix = QStringLiteral("1.2.3-");
    EXPECT_TRUE(AppVersion::parse(prefix + QString(128 - prefix.size(), u'a')).has_value());
    EXPECT_FALSE(AppVersion::parse(prefix + QString(129 - prefix.size(), u'a')).has_value());
}

TEST(AppVersionTest, OrdersBySemanticVersioningPrecedence)
{
    // Neighbours pin one rule each: 2 before 10 by value and not as text, numbers before words,
    // "alpha" before the longer "alpha.1", and a pre-release before its release. The last major
    // has twenty digits and exceeds 64 bits.
    const char *ascending[] = {
        "0.9.99",        "1.0.0-0",      "1.0.0-2",      "1.0.0-10",    "1.0.0-alpha",  "1.0.0-alpha.1",
        "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
        "1.0.1",         "1.1.0",        "1.10.0",       "2.0.0",       "10.0.0",       "99999999999999999999.0.0",
    };
    const qsizetype count = std::size(ascending);
    // Compares all 18 x 18 pairs, so each pair is seen in both directions and each version against
    // itself. The position in the list gives the expected sign.
    for (qsizetype i = 0; i < count; ++i) {
        for (qsizetype j = 0; j < count; ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            const auto a = *AppVersion::parse(QString::fromLatin1(ascending[i]));
            const auto b = *AppVersion::parse(QString::fromLatin1(ascending[j]));
            const int order = a.compareTo(b);
            EXPECT_EQ(order < 0, i < j);
            EXPECT_EQ(order == 0, i == j);
            EXPECT_EQ(order > 0, i > j);
        }
    }
}

TEST(AppVersionTest, IgnoresBuildMetadataAndTheLeadingV)
{
    const auto plain = *AppVersion::parse(QStringLiteral("1.2.3"));
    // Both differences at once must still compare as 0, so a build such as "+build.7" is not
    // offered as newer than the same version without it.
    EXPECT_EQ(AppVersion::parse(QStringLiteral("v1.2.3+build.7"))->compareTo(plain), 0);
    EXPECT_EQ(AppVersion::parse(QStringLiteral("v1.2.3"))->compareTo(plain), 0);
    // Non-numeric identifiers compare by character code: upper case sorts before lower case.
    EXPECT_LT(AppVersion::parse(QStringLiteral("1.0.0-Beta"))->compareTo(*AppVersion::parse(QStringLiteral("1.0.0-alpha"))), 0);
}

// Every pattern of the update code, in ECMAScript syntax, against subjects that tell JavaScript
// semantics apart ("$" only at the very end, "\d" ASCII only).
TEST(UpdatePatternsTest, MatchLikeJavaScript)
{
    struct Case
    {
        const char *pattern;
        const char *subject;
        bool matches;
    };
    // The first group captures the three core numbers and the second the pre-release. Build
    // metadata is matched but not captured.
    const char *version = "^v?((?:0|[1-9]\\d*)\\.(?:0|[1-9]\\d*)\\.(?:0|[1-9]\\d*))"
                          "(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?(?:\\+[0-9A-Za-z.-]+)?$";
    // Stricter than the version pattern about the v, which is required, and without build
    // metadata, but it lets leading zeros through.
    const char *tag = "^v\\d+\\.\\d+\\.\\d+(?:-[0-9A-Za-z.-]+)?$";
    // Needs at least one digit after the zero, so "007" matches and a plain "0" does not.
    const char *leadingZero = "^0\\d+$";
    const char *digest = "^sha256:[0-9a-f]{64}$";
    // After the digest come a space and then a space or a star, so a tab in second place fails.
    // The dot does not match a carriage return in JavaScript, which is why crLine is refused.
    const char *checksumLine = "^([0-9a-fA-F]{64}) [ *](.+)$";
    // Neither character class holds a slash or a percent sign, so extra folders and escaped
    // characters are refused.
    const char *filePath = "^/releases/v[0-9A-Za-z.-]+/[0-9A-Za-z._-]+$";
    const char *releaseFile = "^orvessa-space-\\d+\\.\\d+\\.\\d+-(?:windows-x64-setup\\.exe|macos-universal\\.dmg"
                              "|linux-x64\\.deb|android-(?:arm64-v8a|x86_64)\\.apk|ios-arm64-unsigned\\.ipa)"
                              "(?:\\.part)?$";
    // These strings are named variables because the table stores their c_str() pointers;
    // temporaries would leave those pointers dangling.
    const std::string hex(64, 'a');
    const std::string upperHex(64, 'A');
    const std::string digestText = "sha256:" + hex;
    const std::string upperDigest = "sha256:" + upperHex;
    const std::string digestLine = digestText + "\n";
    const std::string line = hex + "  file.deb";
    const std::string starLine = upperHex + " *file.deb";
    const std::string tabLine = hex + " \tfile.deb";
    const std::string crLine = hex + "  file\r.deb";
    const Case cases[] = {
        {version, "v1.2.3-rc.1+b.2", true},
        {version, "1.2.3\n", false},
        {version, "1.2.٣", false},
        {tag, "v1.2.3-beta.1", true},
        {tag, "v1.2.3+7", false},
        {tag, "1.2.3", false},
        {tag, "v1.2.3\n", false},
        {leadingZero, "007", true},
        {leadingZero, "0", false},
        {leadingZero, "10", false},
        {digest, digestText.c_str(), true},
        {digest, upperDigest.c_str(), false},
        {digest, digestLine.c_str(), false},
        {checksumLine, line.c_str(), true},
        {checksumLine, starLine.c_str(), true},
        {checksumLine, tabLine.c_str(), false},
        {checksumLine, crLine.c_str(), false},
        {filePath, "/releases/v1.2.3-beta.1/orvessa-space-1.2.3-linux-x64.deb", true},
        {filePath, "/releases/1.2.3/file", false},
        {filePath, "/releases/v1.2.3/a/b", false},
        {filePath, "/releases/v1.2.3/", false},
        {filePath, "/releases/v1.2.3/a%20b", false},
        {releaseFile, "orvessa-space-1.0.0-windows-x64-setup.exe.part", true},
        {releaseFile, "orvessa-space-1.0.0-linux-x64.deb", true},
        {releaseFile, "orvessa-space-1.0.0-android-x86_64.apk", true},
        {releaseFile, "orvessa-space-1.0.0-linux-x64.deb.part.part", false},
        {releaseFile, "orvessa-space-1.0-linux-x64.deb", false},
        {releaseFile, "notes.txt", false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(row.pattern) + " on " + row.subject);
        const core::JsRegExp expression(QString::fromUtf8(row.pattern));
        // A pattern that does not compile stops the test here with its error text, instead of
        // passing the rows that expect no match.
        ASSERT_TRUE(expression.isValid()) << expression.errorString().toStdString();
        EXPECT_EQ(expression.test(QString::fromUtf8(row.subject)), row.matches);
    }
}

} // namespace
