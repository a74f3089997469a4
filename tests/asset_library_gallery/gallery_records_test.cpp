/*
 * Checks the helpers that turn a gallery asset's JSON into image addresses, a title, tags, an
 * uploader name, an avatar address and request headers. They are plain calls on a record and,
 * where needed, a site address, so most tests are tables of input and expected output. The records
 * deliberately contain blank, mistyped and unusable fields, to pin down which field wins and what
 * is left when none will do.
 */
#include "asset_library/gallery/gallery_records.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace asset_library_gallery_test {
namespace {

using core::Json;
// The explicit port matters: the header checks below use another port on the same host as a
// foreign origin.
const QString kSite = QStringLiteral("http://127.0.0.1:8080");

TEST(GalleryRecords, ImageUrlsPreferUsableAddressesResolvedAgainstTheSite)
{
    struct Case
    {
        Json asset;
        bool preview;
        QStringList urls;
    };
    // With preview set, the preview address comes first and the full one follows as a fallback;
    // without it, only the full one is listed. Unusable entries are skipped, so an ftp access_url
    // gives way to "b.png", which is resolved against the site. A number is read as text: 42
    // becomes "/42".
    const Case cases[] = {
        {Json{{"preview_url", "/p.jpg"}, {"access_url", "/a.jpg"}}, true,
         {QStringLiteral("http://127.0.0.1:8080/p.jpg"), QStringLiteral("http://127.0.0.1:8080/a.jpg")}},
        {Json{{"preview_url", "/p.jpg"}, {"access_url", "/a.jpg"}}, false, {QStringLiteral("http://127.0.0.1:8080/a.jpg")}},
        // Only a preview: it is the full address too, listed once.
        {Json{{"preview_url", " https://cdn.example/p.jpg "}}, true, {QStringLiteral("https://cdn.example/p.jpg")}},
        {Json{{"preview_url", "https://cdn.example/p.jpg"}}, false, {QStringLiteral("https://cdn.example/p.jpg")}},
        {Json{{"access_url", "ftp://x/a.jpg"}, {"display_url", nullptr}, {"url", "  "}, {"markdown_url", "javascript:alert(1)"}},
         true, {}},
        {Json{{"access_url", "ftp://x/a.jpg"}, {"url", "b.png"}}, false, {QStringLiteral("http://127.0.0.1:8080/b.png")}},
        {Json{{"display_url", 42}}, false, {QStringLiteral("http://127.0.0.1:8080/42")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.asset));
        EXPECT_EQ(asset_library::galleryImageUrls(c.asset, kSite, c.preview), c.urls);
    }
    // A relative address has nothing to be resolved against when the site address is invalid, so
    // the list is empty.
    EXPECT_TRUE(asset_library::galleryImageUrls(Json{{"url", "/a.jpg"}}, QStringLiteral("not a site"), false).isEmpty());
}

TEST(GalleryRecords, TitleTagsAndUploader)
{
    struct TitleCase
    {
        Json asset;
        const char *title;
    };
    // Only a picture extension is cut, in either letter case and only once: "a.png.webp" keeps its
    // "a.png", and "notes.txt" stays whole. Without metadata the last part of storage_key is used.
    for (const TitleCase &c : {TitleCase{Json{{"metadata", Json{{"title", "sunset.JPEG"}}}}, "sunset"},
                               TitleCase{Json{{"metadata", Json{{"fileName", "notes.txt"}}}}, "notes.txt"},
                               TitleCase{Json{{"metadata", Json{{"title", "a.png.webp"}}}}, "a.png"},
                               TitleCase{Json{{"storage_key", "x/shot.HEIC"}}, "shot"}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(asset_library::galleryImageTitle(c.asset), QString::fromUtf8(c.title));
    }

    const Json eight{{"metadata", Json{{"tags", Json::array({"a", 2, "c", "d", "e", "f", "g", "h"})}}}};
    // The number 2 is dropped before the limit of six is applied. Counting first would stop at "f"
    // and give five tags. The parentheses keep the macro from splitting the braced list at its
    // commas.
    EXPECT_EQ(asset_library::galleryTags(eight), (QStringList{"a", "c", "d", "e", "f", "g"}));
    EXPECT_TRUE(asset_library::galleryTags(Json{{"metadata", Json{{"tags", "a"}}}}).isEmpty());
    EXPECT_TRUE(asset_library::galleryTags(Json{{"tags", Json::array({"a"})}}).isEmpty());

    struct NameCase
    {
        Json asset;
        const char *name;
    };
    // Names are trimmed, and a blank nickname counts as missing, so the username follows, then
    // owner, and at last a fixed text.
    for (const NameCase &c : {NameCase{Json{{"owner_nickname", " 月 "}, {"owner_username", "moon"}}, "月"},
                              NameCase{Json{{"owner_nickname", "  "}, {"owner_username", "moon"}}, "moon"},
                              NameCase{Json{{"owner", "Archivist"}}, "Archivist"},
                              NameCase{Json::object(), "站点归档"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asset_library::galleryUploaderName(c.asset), QString::fromUtf8(c.name));
    }
}

TEST(GalleryRecords, UploaderAvatarAndMediaHeaders)
{
    struct Case
    {
        Json asset;
        const char *avatar;
    };
    // An https avatar address is used as given, after trimming. Otherwise the site's own path is
    // built, which needs owner_has_avatar to be a real true and a username that isn't blank; "yes"
    // gives an empty result. The name is percent-encoded, so the space in "月 moon" becomes %20,
    // and the update time is added as the v query.
    const Case cases[] = {
        {Json{{"owner_avatar_url", " https://cdn.example/a.png "}}, "https://cdn.example/a.png"},
        {Json{{"owner_avatar_url", "http://cdn.example/a.png"}, {"owner_has_avatar", true}, {"owner_username", "月 moon"}},
         "http://127.0.0.1:8080/api/user/public/%E6%9C%88%20moon/avatar"},
        {Json{{"owner_has_avatar", true}, {"owner_username", "moon"}, {"owner_avatar_updated_at", "2024-05-01T00:00:00Z"}},
         "http://127.0.0.1:8080/api/user/public/moon/avatar?v=2024-05-01T00%3A00%3A00Z"},
        {Json{{"owner_has_avatar", "yes"}, {"owner_username", "moon"}}, ""},
        {Json{{"owner_has_avatar", true}, {"owner_username", "  "}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.asset));
        EXPECT_EQ(asset_library::galleryUploaderAvatar(c.asset, kSite), QString::fromUtf8(c.avatar));
    }

    const std::optional<QString> cookie = QStringLiteral("orvessa_session=s");
    const auto headers = [&](const char *url, std::optional<QString> withCookie) {
        return asset_library::galleryMediaHeaders(QString::fromUtf8(url), kSite, withCookie);
    };
    // The cookie goes out only when scheme, host and port all match the site; a relative address
    // counts as the site. Any other case gives nullopt and not an empty map.
    EXPECT_EQ(headers("/files/1", cookie), (QMap<QString, QString>{{QStringLiteral("Cookie"), *cookie}}));
    EXPECT_EQ(headers("http://127.0.0.1:8080/files/1", cookie), (QMap<QString, QString>{{QStringLiteral("Cookie"), *cookie}}));
    EXPECT_EQ(headers("http://127.0.0.1:8081/files/1", cookie), std::nullopt);
    EXPECT_EQ(headers("https://127.0.0.1:8080/files/1", cookie), std::nullopt);
    EXPECT_EQ(headers("/files/1", std::nullopt), std::nullopt);
}

} // namespace
} // namespace asset_library_gallery_test
