/*
 * Checks the site archive's lookups and its single decoding on small fixture documents, then the
 * shipped archive's own content, and last the wiki's route, search and column rules. SiteArchive
 * is reached through static calls, so its document is shared by the tests in this program. A
 * fixture therefore swaps the document in its constructor and gives it back in its destructor, and
 * the test of the shipped archive relies on that.
 */
#include "core/bundle_assets.h"
#include "printers.h"
#include "site_pages/wiki_rules.h"
#include "site_shell/frame/site_archive.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using site_shell::SiteArchive;

namespace {

// Puts a small archive in place of the shipped one for the test's length.
class FixtureArchive
{
public:
    // The document is handed over as serialised bytes, so a fixture passes through the archive's
    // own decoding just as the shipped file does.
    explicit FixtureArchive(const Json &document)
    {
        SiteArchive::useDocumentForTesting(QByteArray::fromStdString(document.dump()));
    }
    // An empty document brings the shipped one back. It does not restore an earlier fixture, so
    // two must not be nested.
    ~FixtureArchive() { SiteArchive::useDocumentForTesting({}); }
};

// A null kind leaves the key out altogether, which gives the tests an entry with no kind at all.
Json entry(const char *kind, const char *slug, const char *title)
{
    Json item = Json{{"slug", slug}, {"title", title}};
    if (kind)
        item["kind"] = kind;
    return item;
}

} // namespace

TEST(SiteArchiveTest, EntriesAreFoundExactlyAndTheFirstOfTwoWins)
{
    FixtureArchive archive(Json{{"wiki", Json{{"entries", Json::array({entry("character", "mira", "Mira"), 7, entry("term", "lamp", "Lamp"),
                                                                         entry("term", "lamp", "Second lamp"), entry(nullptr, "loose", "Loose")})}}},
                                {"reality", "not an object"}});
    // Five items go in and four come out: the bare 7 is dropped, while the second lamp stays in
    // the list even though lookup returns the first.
    ASSERT_EQ(SiteArchive::entries().size(), 4u);
    ASSERT_NE(SiteArchive::entry(QStringLiteral("character"), QStringLiteral("mira")), nullptr);
    // Kind and slug must both match, with no folding of case and no trimming.
    EXPECT_EQ(SiteArchive::entry(QStringLiteral("term"), QStringLiteral("mira")), nullptr);
    EXPECT_EQ(SiteArchive::entry(QStringLiteral("character"), QStringLiteral("Mira")), nullptr);
    EXPECT_EQ(SiteArchive::entry(QStringLiteral("character"), QStringLiteral("mira ")), nullptr);
    const Json *lamp = SiteArchive::entry(QStringLiteral("term"), QStringLiteral("lamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(core::jsonText(*lamp, "title"), QStringLiteral("Lamp"));
    EXPECT_EQ(SiteArchive::entryPath(*SiteArchive::entry(QStringLiteral("character"), QStringLiteral("mira"))), QStringLiteral("/wiki/characters/mira"));
    EXPECT_EQ(SiteArchive::entryPath(*lamp), QStringLiteral("/wiki/terms/lamp"));
    // The last entry has no kind and the next line's kind is unknown. Both fall back to the terms
    // path.
    EXPECT_EQ(SiteArchive::entryPath(*SiteArchive::entries().back()), QStringLiteral("/wiki/terms/loose"));
    EXPECT_EQ(SiteArchive::entryPath(Json{{"kind", "song"}, {"slug", "x"}}), QStringLiteral("/wiki/terms/x"));
    // The fixture's "reality" is a string, and it must read as an empty object so that callers can
    // index it without checking the type.
    EXPECT_TRUE(SiteArchive::reality().is_object());
    EXPECT_TRUE(SiteArchive::reality().empty());
}

TEST(SiteArchiveTest, TheDocumentDecodesOnceAndPictureNamesDecodeNothing)
{
    FixtureArchive archive(Json{{"wiki", Json{{"verifiedAt", "2026-01-01"}}}});
    // Taken as a starting value, because the counter may already have moved in earlier tests. Only
    // the difference matters.
    const int before = SiteArchive::decodeCount();
    // The slash after "wiki" becomes an underscore and the leading slash goes. This works on the
    // name alone, so the counter must stand still.
    EXPECT_EQ(SiteArchive::imageAsset(QStringLiteral("/assets/images/wiki/x.webp")), QStringLiteral("assets/images/wiki_x.webp"));
    EXPECT_EQ(SiteArchive::decodeCount(), before);
    // The first access to the content, and the one that decodes. The calls after it, including the
    // lookup that finds nothing, reuse the result, which makes the total before + 1.
    EXPECT_EQ(core::jsonText(SiteArchive::wiki(), "verifiedAt"), QStringLiteral("2026-01-01"));
    EXPECT_TRUE(SiteArchive::entries().empty());
    (void)SiteArchive::reality();
    (void)SiteArchive::data();
    EXPECT_EQ(SiteArchive::entry(QStringLiteral("term"), QStringLiteral("x")), nullptr);
    EXPECT_EQ(SiteArchive::decodeCount(), before + 1);
}

TEST(SiteArchiveTest, TheShippedArchiveIsComplete)
{
    const Json &wiki = SiteArchive::wiki();
    ASSERT_FALSE(wiki.empty());
    // Every wiki picture it names ships with the application.
    const QString text = QString::fromStdString(SiteArchive::data().dump());
    static const QRegularExpression paths(QStringLiteral(R"(/assets/images/wiki/[A-Za-z0-9_./-]+)"));
    QStringList pictures;
    for (auto it = paths.globalMatch(text); it.hasNext();)
        pictures << it.next().captured(0);
    // Added by hand, so this picture is checked whether or not the archive names it.
    pictures << QStringLiteral("/assets/images/wiki/wiki-hero-original.webp");
    // Guards the loop below, which would pass without checking much if the pattern stopped
    // matching.
    ASSERT_GT(pictures.size(), 10);
    for (const QString &path : pictures) {
        const std::optional<QString> asset = SiteArchive::imageAsset(path);
        ASSERT_TRUE(asset) << path.toStdString();
        // QImage is null for a missing file and also for one it cannot decode, so this needs Qt's
        // WebP support at run time.
        EXPECT_FALSE(QImage(core::bundleAssetPath(*asset)).isNull()) << asset->toStdString();
    }
    // Every quick entry opens an entry that exists.
    for (const Json &quick : wiki["quickEntries"]) {
        const site_pages::WikiRoute route = site_pages::WikiRoute::parse(core::jsonText(quick, "route"));
        EXPECT_NE(route.entry(), nullptr) << quick["route"].get<std::string>();
    }
    // The eight sections in order, and both languages of the reality part beside the Chinese.
    QStringList sections;
    for (const Json &item : wiki["tocEntries"])
        sections << core::jsonText(item, "id");
    EXPECT_EQ(sections, (QStringList{"overview", "story", "characters", "world", "music", "staff-cast", "release", "references"}));
    const Json &reality = SiteArchive::reality();
    // English has as many attributions as the Chinese list and Japanese one fewer, hence the + 1
    // on the next line.
    EXPECT_EQ(reality["attributions"].size(), reality["localized"]["en"]["attributions"].size());
    EXPECT_EQ(reality["attributions"].size(), reality["localized"]["ja"]["attributions"].size() + 1);
}

TEST(WikiRulesTest, RoutesSearchAndColumns)
{
    struct Row
    {
        const char *route;
        bool isEntry;
        const char *kind;
        const char *slug;
        const char *fragment;
    };
    // An unknown folder such as "other" counts as a term. A path of the wrong depth, "/wiki/x" or
    // "/wiki/terms/a/b", is still an entry route but with empty kind and slug, so it is not
    // mistaken for the index. Slugs are percent-decoded: %E7%81%AF becomes 灯.
    const Row rows[] = {
        {"/wiki", false, "", "", ""},
        {"/wiki#song-afterglow", false, "", "", "song-afterglow"},
        {"/wiki/characters/akari", true, "character", "akari", ""},
        {"/wiki/terms/salt-archive", true, "term", "salt-archive", ""},
        {"/wiki/other/tide-lantern", true, "term", "tide-lantern", ""},
        {"/wiki/x", true, "", "", ""},
        {"/wiki/terms/a/b", true, "", "", ""},
        {"/wiki/terms/%E7%81%AF", true, "term", "灯", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.route);
        const site_pages::WikiRoute route = site_pages::WikiRoute::parse(QString::fromUtf8(row.route));
        EXPECT_EQ(route.isEntry, row.isEntry);
        EXPECT_EQ(route.kind, QString::fromUtf8(row.kind));
        EXPECT_EQ(route.slug, QString::fromUtf8(row.slug));
        EXPECT_EQ(route.fragment, QString::fromUtf8(row.fragment));
    }

    // Eight objects and one string. Several objects lack meta and keywords, so the search has to
    // cope with absent fields as well as with an item that is no object.
    const Json quick = Json::array({Json{{"label", "Alpha"}, {"meta", "角色"}, {"keywords", Json::array({"lamp", "港"})}},
                                    Json{{"label", "Beta"}, {"meta", "术语"}, {"keywords", Json::array({"Lamp post"})}}, Json{{"label", "C"}},
                                    Json{{"label", "D"}}, Json{{"label", "E"}}, Json{{"label", "F"}}, Json{{"label", "G"}},
                                    Json{{"label", "H"}}, "not an entry"});
    // The search returns pointers to the items, so the array searched must outlive them.
    const auto labels = [](const std::vector<const Json *> &found) {
        QStringList shown;
        for (const Json *item : found)
            shown << core::jsonText(*item, "label");
        return shown;
    };
    // A query of blanks counts as none and shows the first entries, seven of the eight here.
    EXPECT_EQ(labels(site_pages::wikiSearch(quick, QStringLiteral("   "))).size(), 7);
    // Case is ignored on both sides: "LAMP" finds the keyword "lamp" in Alpha and "Lamp post" in
    // Beta.
    EXPECT_EQ(labels(site_pages::wikiSearch(quick, QStringLiteral("LAMP"))), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(labels(site_pages::wikiSearch(quick, QStringLiteral("lamp"))), labels(site_pages::wikiSearch(quick, QStringLiteral("LAMP"))));
    // Label, meta and keywords joined by spaces: "角色 lamp" spans two of them.
    EXPECT_EQ(labels(site_pages::wikiSearch(quick, QStringLiteral("角色 lamp"))), QStringList{"Alpha"});
    EXPECT_TRUE(site_pages::wikiSearch(quick, QStringLiteral("nothing")).empty());
    Json many = Json::array();
    for (int i = 0; i < 9; ++i)
        many.push_back(Json{{"label", "same"}});
    // A real query is cut at five hits, fewer than the seven shown for a blank one.
    EXPECT_EQ(site_pages::wikiSearch(many, QStringLiteral("same")).size(), 5u);

    // The figures fit one column for each full 330 pixels, held between one and three: 329 still
    // gets one, and 2000, with room for six, gets three.
    EXPECT_EQ(site_pages::wikiGridColumns(329), 1);
    EXPECT_EQ(site_pages::wikiGridColumns(660), 2);
    EXPECT_EQ(site_pages::wikiGridColumns(990), 3);
    EXPECT_EQ(site_pages::wikiGridColumns(2000), 3);
}

} // namespace site_pages_test
