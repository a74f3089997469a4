/*
 * Checks the site's text catalogues from the JSON lines they are parsed from to the messages a
 * reader sees. The shipped tests walk the real rows for missing languages, clashing keys and
 * differing parameters, and scan the application's sources for keys that no catalogue holds.
 * Smaller catalogues built by row() pin down the lookup order, the replacement of parameters and
 * the reverse search from a text to its key. The last tests compare the row parser with expected
 * rows and with Qt's own JSON reader.
 */
#include "core/appearance/site_catalogue.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "printers.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using core::SiteCatalogueRow;
using core::SiteCatalogues;

namespace {

// A language left out of the list gets no entry in texts at all, which differs from an empty text;
// the fallback and parser tests rely on that difference.
SiteCatalogueRow row(const char *key, std::initializer_list<std::pair<const char *, const char *>> texts)
{
    SiteCatalogueRow result{QString::fromUtf8(key), {}};
    for (const auto &[language, text] : texts)
        result.texts.insert(QString::fromUtf8(language), QString::fromUtf8(text));
    return result;
}

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Gives the distinct names only, so translations may reorder or repeat a parameter:
// "{count}/{count} left" yields just "count". Text in braces that is not an identifier, such as
// "{0}", is not taken as a parameter.
QSet<QString> parameterNames(const QString &text)
{
    QSet<QString> names;
    static const QRegularExpression parameter(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    for (const QRegularExpressionMatch &match : parameter.globalMatch(text))
        names.insert(match.captured(1));
    return names;
}

// The literal keys a source text asks for through siteTr or siteMessage. Keys ending in "."
// are prefixes completed at run time and cannot be checked here.
QStringList requestedKeys(const QString &source)
{
    // The first argument may hold one pair of brackets without nesting, as in widget(), and must
    // be followed by a comma. An optional wrapper such as QStringLiteral( or a u prefix may stand
    // before the quoted key. A literal containing a backslash does not match, and neither does a
    // variable. Being static, the pattern is compiled once for all scanned files.
    static const QRegularExpression call(QStringLiteral(
        R"(\bsite(?:Tr|Message)\s*\([^,;()]*(?:\([^()]*\))?[^,;()]*,\s*(?:QStringLiteral|QLatin1String|QString::fromUtf8|u)?\(?\s*"([^"\\]+)\")"));
    QStringList keys;
    for (const QRegularExpressionMatch &match : call.globalMatch(source)) {
        const QString key = match.captured(1);
        if (!key.endsWith(QLatin1Char('.')))
            keys.append(key);
    }
    return keys;
}

TEST(SiteCatalogueTest, ShippedRowsHaveEveryLanguageAndTheSameParameters)
{
    const SiteCatalogues &catalogues = SiteCatalogues::shipped();
    for (const QList<SiteCatalogueRow> *rows :
         {&catalogues.navigationRows(), &catalogues.generalRows(), &catalogues.featureRows()}) {
        // A new set for each catalogue means that only repeats within one catalogue fail here;
        // clashes between feature rows and the other two have a test of their own.
        QSet<QString> keys;
        for (const SiteCatalogueRow &entry : *rows) {
            EXPECT_FALSE(keys.contains(entry.key)) << entry.key.toStdString() << " occurs twice";
            keys.insert(entry.key);
            // A missing language reads as an empty string from value(), so absent, empty and blank
            // texts all fail the same check.
            for (const QString &language : core::siteLanguages())
                EXPECT_FALSE(entry.texts.value(language).trimmed().isEmpty())
                    << entry.key.toStdString() << " has no " << language.toStdString() << " text";
            // The Chinese text is the yardstick: a name dropped or misspelt in another language
            // would leave a raw placeholder on screen or lose a value.
            const QSet<QString> chinese = parameterNames(entry.texts.value(QStringLiteral("zh")));
            EXPECT_EQ(parameterNames(entry.texts.value(QStringLiteral("ja"))), chinese) << entry.key.toStdString();
            EXPECT_EQ(parameterNames(entry.texts.value(QStringLiteral("en"))), chinese) << entry.key.toStdString();
        }
    }
}

TEST(SiteCatalogueTest, ShippedCataloguesHoldEveryFamily)
{
    // Each family of the navigation catalogue is there; that every key has all three languages is
    // checked row by row above.
    const SiteCatalogues &catalogues = SiteCatalogues::shipped();
    QHash<QString, int> families;
    for (const SiteCatalogueRow &entry : catalogues.navigationRows()) {
        // Keys such as "nativeAuthResendSeconds" carry no dot, so they are gathered under "native"
        // by their prefix. A dotted key counts under its first part, so "nativeUi.x" goes to
        // "nativeUi" and not to "native". Any other key without a dot, such as "login", becomes a
        // family of its own.
        const QString family = entry.key.startsWith(QLatin1String("native")) && !entry.key.contains(QLatin1Char('.'))
                                   ? QStringLiteral("native")
                                   : entry.key.section(QLatin1Char('.'), 0, 0);
        ++families[family];
    }
    // A family nobody counted reads as 0 from value(), so it fails here instead of going
    // unnoticed.
    for (const char *family : {"navigation", "guide", "growth", "native", "sourceUi"})
        EXPECT_GE(families.value(QString::fromLatin1(family)), 1) << family;
    EXPECT_FALSE(catalogues.generalRows().isEmpty());

    QHash<QString, int> screens;
    for (const SiteCatalogueRow &entry : catalogues.featureRows())
        ++screens[entry.key.section(QLatin1Char('.'), 0, 0)];
    for (const char *screen : {"update", "chatroom", "userCenter", "plaza", "pixel", "stage", "hub", "header", "dock",
                               "guideChat", "userLevel", "download", "placeholder", "gallery", "galleryViewer", "privacy"})
        EXPECT_GE(screens.value(QString::fromLatin1(screen)), 1) << screen;
}

TEST(SiteCatalogueTest, FeatureKeysAreNotShadowedByAnotherCatalogue)
{
    // A feature key the navigation or general catalogue also held would read as that row.
    const SiteCatalogues &catalogues = SiteCatalogues::shipped();
    for (const SiteCatalogueRow &entry : catalogues.featureRows()) {
        EXPECT_TRUE(entry.key.contains(QLatin1Char('.'))) << entry.key.toStdString() << " has no screen prefix";
        // Looking in every language matters because a row in another catalogue may hold only some
        // of them, and a single one is enough to shadow the feature text for that reader.
        for (const QString &language : core::siteLanguages())
            EXPECT_FALSE(catalogues.navigationText(language, entry.key) || catalogues.generalText(language, entry.key))
                << entry.key.toStdString();
    }
}

TEST(SiteCatalogueTest, DerivedKeysAreTheSha1OfTheChineseText)
{
    int derived = 0;
    for (const SiteCatalogueRow &entry : SiteCatalogues::shipped().navigationRows()) {
        const QString prefix = entry.key.section(QLatin1Char('.'), 0, 0);
        // Only these two prefixes carry a hash in their keys; keys of other families are chosen by
        // hand and have nothing to recompute.
        if (prefix != QLatin1String("sourceUi") && prefix != QLatin1String("nativeUi"))
            continue;
        ++derived;
        QString hashed = entry.texts.value(QStringLiteral("zh"));
        // A line break is hashed as the two characters backslash and n, not as the newline byte,
        // so skipping this step would give another digest for any text of several lines.
        hashed.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const QByteArray digest = QCryptographicHash::hash(hashed.toUtf8(), QCryptographicHash::Sha1).toHex();
        // The key is the prefix, a dot and the first 12 hex digits of the digest, as in
        // "sourceUi.c28638110376" for "留言操作". Editing the Chinese text therefore changes the key,
        // and every place that names the old key has to follow.
        EXPECT_EQ(entry.key, prefix + QLatin1Char('.') + QString::fromLatin1(digest.left(12)));
    }
    // Without a single derived row the loop would check nothing and still pass.
    EXPECT_GT(derived, 0);
}

TEST(SiteCatalogueTest, TellingRowsReadAsShipped)
{
    struct Case
    {
        const char *key, *zh, *ja, *en;
    };
    const Case cases[] = {
        {"brand", "汐珀空间", "汐琥空間", "Orvessa Vizid"},
        {"login", "登录", "ログイン", "Sign in"},
        {"language", "语言", "言語", "Language"},
        {"switchToJapanese", "切换为日语", "日本語に切り替え", "Switch to Japanese"},
        {"navigation.search", "搜索汐珀空间", "汐琥空間を検索", "Search Orvessa"},
        {"growth.days", "天", "日", "days"},
        {"nativeAuthResendSeconds", "{count}s 后重发", "{count}秒後に再送", "Resend in {count}s"},
        {"nativeAssetPagination", "{total} 项 · 第 {page} / {pages} 页", "{total}件 · {page} / {pages}ページ",
         "{total} items · Page {page} / {pages}"},
        {"sourceUi.c28638110376", "留言操作", "メッセージの操作", "Message actions"},
        // Feature rows keep line breaks and parameters, and a language may read as the Chinese.
        {"hub.title", "给日常\n留一点月光。", "日々に、\n月明かりを。", "A little light,\na little closer."},
        {"hub.seasonAutumn", "秋月来信", "秋月来信", "AUTUMN"},
        {"userLevel.label", "等级 {level}，{name}", "レベル {level}、{name}", "Level {level}, {name}"},
        {"download.closedTest", "参与 Google Play 封闭测试 · 报名与加入教程", "参与 Google Play 封闭测试 · 报名与加入教程",
         "Join the Google Play closed test"},
        {"gallery.count", "共 {count} 张图片", "{count} 枚の画像", "{count} images"},
        {"gallery.categoryScreenshot", "截图", "スクリーンショット", "Screenshots"},
        {"galleryViewer.markdownCopied", "Markdown 已复制", "Markdown をコピーしました", "Markdown copied"},
        // The privacy screen has no Japanese of its own: a Japanese reader sees the English.
        {"privacy.requestDeletion", "申请注销账号", "Request account deletion", "Request account deletion"},
    };
    // These go through the free function, so they cover the shipped data and the lookup together.
    // A text edited in the data files has to be edited here too.
    for (const Case &c : cases) {
        EXPECT_EQ(core::siteMessage(QStringLiteral("zh"), u8(c.key)), u8(c.zh)) << c.key;
        EXPECT_EQ(core::siteMessage(QStringLiteral("ja"), u8(c.key)), u8(c.ja)) << c.key;
        EXPECT_EQ(core::siteMessage(QStringLiteral("en"), u8(c.key)), u8(c.en)) << c.key;
    }
}

TEST(SiteCatalogueTest, KeyScannerFindsLiteralKeysOnly)
{
    // The sample mixes calls that must be found with two that must not: the literal ending in "."
    // is only the start of a key, and the plain variable has no literal at all. The unknown key is
    // reported as well, because the scanner does not consult any catalogue.
    const QString source = u8(R"(
        label->setText(siteTr(this, QStringLiteral("login")));
        siteTr(widget(), u"nativeLive2dRetry"_s, {.fallback = x});
        siteMessage(language, "growth.days");
        siteTr(this, QStringLiteral("growth.levels.") + QString::number(level));
        siteTr(this, key);
        siteTr(this, QStringLiteral("missingKeyForTheScanner"));
    )");
    EXPECT_EQ(requestedKeys(source), (QStringList{QStringLiteral("login"), QStringLiteral("nativeLive2dRetry"),
                                                   QStringLiteral("growth.days"),
                                                   QStringLiteral("missingKeyForTheScanner")}));
}

TEST(SiteCatalogueTest, EveryKeyTheApplicationAsksForExistsInAllThreeLanguages)
{
    const SiteCatalogues &catalogues = SiteCatalogues::shipped();
    // The source directory is a string literal supplied by the build, joined to "/app" at compile
    // time, so the test needs the source tree to be present when it runs.
    QDirIterator files(QStringLiteral(ORVESSA_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++scanned;
        for (const QString &key : requestedKeys(QString::fromUtf8(file.readAll()))) {
            for (const QString &language : core::siteLanguages()) {
                // One catalogue holding the language is enough, but each language is asked for
                // separately: a key that would merely fall back to Chinese for an English reader
                // counts as missing here.
                EXPECT_TRUE(catalogues.navigationText(language, key) || catalogues.generalText(language, key)
                            || catalogues.featureText(language, key))
                    << file.fileName().toStdString() << " asks for " << key.toStdString() << " which has no "
                    << language.toStdString() << " text";
            }
        }
    }
    // A wrong directory gives an iterator with no files, and then every check above would be
    // skipped in silence.
    EXPECT_GT(scanned, 0);
}

// Gives the message tests a small set with deliberate gaps: "count" and "generalOnly" have no
// Japanese, and no feature rows are passed.
class SiteMessageTest : public ::testing::Test
{
protected:
    // "onlyChinese" exists only in Chinese; "shared" lives in both catalogues.
    SiteCatalogues catalogues{
        {row("shared", {{"zh", "导航"}, {"ja", "ナビ"}, {"en", "Nav"}}),
         row("onlyChinese", {{"zh", "只有中文"}}),
         row("count", {{"zh", "{count} 条"}, {"en", "{count} items"}})},
        {row("shared", {{"zh", "通用"}, {"ja", "一般"}, {"en", "General"}}),
         row("generalOnly", {{"zh", "通用行"}, {"en", "General row"}})}};
};

TEST_F(SiteMessageTest, LooksUpNavigationThenGeneralThenChineseThenFallbackThenKey)
{
    const QString en = QStringLiteral("en");
    EXPECT_EQ(catalogues.message(en, QStringLiteral("shared")), QStringLiteral("Nav"));
    EXPECT_EQ(catalogues.message(en, QStringLiteral("generalOnly")), QStringLiteral("General row"));
    // The row exists but has no English, and the general catalogue has no such key, so the Chinese
    // text is used before any fallback.
    EXPECT_EQ(catalogues.message(en, QStringLiteral("onlyChinese")), u8("只有中文"));
    // The Chinese step covers the general catalogue as well: this key has no Japanese and no
    // navigation row.
    EXPECT_EQ(catalogues.message(QStringLiteral("ja"), QStringLiteral("generalOnly")), u8("通用行"));
    EXPECT_EQ(catalogues.message(en, QStringLiteral("nowhere"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(catalogues.message(en, QStringLiteral("nowhere")), QStringLiteral("nowhere"));
    // An empty fallback that was passed on purpose is returned as it is; only an omitted one lets
    // the key itself be shown.
    EXPECT_EQ(catalogues.message(en, QStringLiteral("nowhere"), QString()), QString());
    // A language no catalogue has falls to Chinese.
    EXPECT_EQ(catalogues.message(QStringLiteral("fr"), QStringLiteral("shared")), u8("导航"));
}

TEST_F(SiteMessageTest, ReplacesParametersWhereverTheTextCameFrom)
{
    const QString en = QStringLiteral("en");
    EXPECT_EQ(catalogues.message(en, QStringLiteral("count"), std::nullopt, {{QStringLiteral("count"), 3}}),
              QStringLiteral("3 items"));
    // A placeholder without a matching parameter stays in the text, braces included, and a
    // parameter without a placeholder is ignored.
    EXPECT_EQ(catalogues.message(en, QStringLiteral("count"), std::nullopt, {{QStringLiteral("other"), 3}}),
              QStringLiteral("{count} items"));
    EXPECT_EQ(catalogues.message(en, QStringLiteral("nowhere"), QStringLiteral("{count}/{count} left"),
                                 {{QStringLiteral("count"), 2}}),
              QStringLiteral("2/2 left"));
    // The key stands in for the missing text before parameters are applied, so even a key
    // containing "{a}" has it replaced.
    EXPECT_EQ(catalogues.message(en, QStringLiteral("{a}"), std::nullopt, {{QStringLiteral("a"), QStringLiteral("key")}}),
              QStringLiteral("key"));
    // Parameters apply in order, so an earlier value can bring a later name.
    EXPECT_EQ(catalogues.message(en, QStringLiteral("nowhere"), QStringLiteral("{a}"),
                                 {{QStringLiteral("a"), QStringLiteral("{b}")}, {QStringLiteral("b"), QStringLiteral("z")}}),
              QStringLiteral("z"));
}

TEST_F(SiteMessageTest, ShippedPaginationFillsItsParameters)
{
    // Parameters are matched with their braces, so filling "{page}" with 2 leaves "{pages}" intact
    // for the 3.
    EXPECT_EQ(core::siteMessage(QStringLiteral("zh"), QStringLiteral("nativeAssetPagination"), std::nullopt,
                                {{QStringLiteral("total"), 30}, {QStringLiteral("page"), 2}, {QStringLiteral("pages"), 3}}),
              u8("30 项 · 第 2 / 3 页"));
}

TEST(SiteReverseIndexTest, LaterCatalogueLanguageAndRowWin)
{
    // "Same" stands in all four rows: as English in navFirst and navThird, and as Japanese in
    // navSecond and general. That lets one lookup test the order of catalogues, languages and rows
    // at once.
    const SiteCatalogues catalogues{
        {row("navFirst", {{"zh", "同"}, {"ja", "日本"}, {"en", "Same"}}),
         row("navSecond", {{"zh", "二"}, {"ja", "Same"}, {"en", "Two"}}),
         row("navThird", {{"zh", "三"}, {"ja", "三つ"}, {"en", "Same"}})},
        {row("general", {{"zh", "同"}, {"ja", "Same"}, {"en", "Only general"}})}};
    // English beats Japanese; among English rows the later one wins.
    EXPECT_EQ(catalogues.sourceKey(QStringLiteral("Same")), QStringLiteral("navThird"));
    // The navigation catalogue beats the general one.
    EXPECT_EQ(catalogues.sourceKey(u8("同")), QStringLiteral("navFirst"));
    // The navigation catalogue has no such wording, so the general row is reached; a text that
    // nobody holds gives an empty key.
    EXPECT_EQ(catalogues.sourceKey(QStringLiteral("Only general")), QStringLiteral("general"));
    EXPECT_EQ(catalogues.sourceKey(QStringLiteral("absent")), QString());
}

TEST(SiteReverseIndexTest, FeatureRowsAreFoundByKeyOnly)
{
    // Two screens read the same Chinese differently; translating by wording must keep the
    // catalogue's own row and never pick a screen's.
    const SiteCatalogues catalogues{
        {row("clear", {{"zh", "清除"}, {"ja", "クリア"}, {"en", "Clear"}})},
        {},
        {row("plaza.clear", {{"zh", "清除"}, {"ja", "消去"}, {"en", "Wipe"}}),
         row("pixel.only", {{"zh", "只在功能里"}, {"ja", "機能だけ"}, {"en", "Feature only"}})}};
    EXPECT_EQ(catalogues.sourceKey(u8("清除")), QStringLiteral("clear"));
    // "Wipe" exists only in a feature row, so a search by wording must come back empty although
    // the key lookup below does reach that row.
    EXPECT_EQ(catalogues.sourceKey(QStringLiteral("Wipe")), QString());
    EXPECT_EQ(catalogues.sourceKey(u8("只在功能里")), QString());
    EXPECT_EQ(catalogues.message(QStringLiteral("ja"), QStringLiteral("plaza.clear")), u8("消去"));
    // The step from an unknown language to Chinese applies to feature rows too.
    EXPECT_EQ(catalogues.message(QStringLiteral("fr"), QStringLiteral("pixel.only")), u8("只在功能里"));
    EXPECT_EQ(catalogues.message(QStringLiteral("en"), QStringLiteral("pixel.missing"), QStringLiteral("x")),
              QStringLiteral("x"));
}

TEST(SiteCatalogueParseTest, RejectsMalformedLinesAndKeepsMissingLanguagesMissing)
{
    // The blank line after the row is skipped and yields no row of its own.
    const QList<SiteCatalogueRow> rows =
        core::parseCatalogueRows(u8("{\"key\": \"a\", \"zh\": \"甲\", \"en\": \"A\"}\n\n").toUtf8());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].texts.value(QStringLiteral("zh")), u8("甲"));
    // The absent language must not turn into an empty entry, since an entry would look like a
    // real, blank translation.
    EXPECT_FALSE(rows[0].texts.contains(QStringLiteral("ja")));
    EXPECT_THROW(core::parseCatalogueRows("{\"key\": \"a\"\n"), core::FormatError);
    EXPECT_THROW(core::parseCatalogueRows("{\"zh\": \"no key\"}\n"), core::FormatError);
}

// Rows as JSON has them, whether written the catalogues' plain way or not: escapes, spacing,
// members of other kinds, repeated names, a byte-order mark, numbered escapes.
TEST(SiteCatalogueParseTest, ReadsEveryWayOfWritingARow)
{
    struct Case
    {
        const char *line;
        SiteCatalogueRow expected;
    };
    const Case cases[] = {
        {R"({"key":"a","zh":"甲","ja":"乙","en":"A"})", row("a", {{"zh", "甲"}, {"ja", "乙"}, {"en", "A"}})},
        {" \t{ \"en\" : \"x\" , \"key\" : \"b\" }\r", row("b", {{"en", "x"}})},
        {R"({"key":"c","en":"say \"hi\"\\ \/ \n\t\b\f\r"})", row("c", {{"en", "say \"hi\"\\ / \n\t\b\f\r"}})},
        {R"({"key":"d","en":"\u00e9\ud83d\ude00","zh":""})", row("d", {{"en", "é😀"}, {"zh", ""}})},
        {R"({"key":"e","ja":7,"en":null,"note":{"zh":"x"},"zh":"丙"})", row("e", {{"zh", "丙"}})},
        {R"({"key":"f","fr":"Bonjour","en":"Hello"})", row("f", {{"en", "Hello"}})},
        {"\xEF\xBB\xBF{\"key\":\"g\",\"en\":\"G\"}", row("g", {{"en", "G"}})},
        {R"({"key":"h","en":"one","en":"two"})", row("h", {{"en", "two"}})},
    };
    for (const Case &c : cases) {
        const QList<SiteCatalogueRow> rows = core::parseCatalogueRows(QByteArray(c.line) + "\n");
        ASSERT_EQ(rows.size(), 1) << c.line;
        EXPECT_EQ(rows[0].key, c.expected.key) << c.line;
        // Whole maps are compared, so a language the parser wrongly added fails just as a lost one
        // does.
        EXPECT_EQ(rows[0].texts, c.expected.texts) << c.line;
    }
    // In turn: text after the object, a trailing comma, a missing comma, an unclosed string, a
    // UTF-8 lead byte without its continuation, a key that is a number, and an array in place of
    // an object. Each must throw instead of returning a partial row.
    for (const char *bad : {R"({"key":"a","en":"x"} x)", R"({"key":"a","en":"x",})", R"({"key":"a" "en":"x"})",
                            R"({"key":"a","en":"x)", "{\"key\":\"a\",\"en\":\"\xC3\"}", R"({"key":1})", "[]"})
        EXPECT_THROW(core::parseCatalogueRows(bad), core::FormatError) << bad;
}

// Every shipped row reads as Qt's JSON reader reads it.
TEST(SiteCatalogueParseTest, ShippedRowsReadAsQtsReaderReadsThem)
{
    SiteCatalogues::shipped();
    for (const char *name : {"navigation", "source_texts", "general", "feature_texts"}) {
        QFile file(QStringLiteral(":/core/appearance/data/%1.jsonl").arg(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        int lines = 0;
        // JSON strings cannot contain a raw newline, so splitting on it never cuts a row in two.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            ++lines;
            // If Qt cannot read the line, the object is empty and its key reads as an empty
            // string, so the disagreement shows up in the key comparison.
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const QList<SiteCatalogueRow> rows = core::parseCatalogueRows(line);
            ASSERT_EQ(rows.size(), 1) << line.toStdString();
            EXPECT_EQ(rows[0].key, object.value(QLatin1String("key")).toString()) << line.toStdString();
            QMap<QString, QString> texts;
            for (const QString &language : core::siteLanguages()) {
                // Copying only real strings mirrors the parser's rule and keeps absent languages
                // out of the expected map.
                if (object.value(language).isString())
                    texts.insert(language, object.value(language).toString());
            }
            EXPECT_EQ(rows[0].texts, texts) << line.toStdString();
        }
        // Guards against a file that opens but is nearly empty, for which the comparisons above
        // would pass with little or nothing checked.
        EXPECT_GT(lines, 100) << name;
    }
}

} // namespace
