/*
 * Covers the profile side of the page: the nickname rules, saving and discarding edits, the avatar
 * from chosen file to uploaded PNG, and the growth and statistics figures. The avatar tests build
 * their own pictures from random pixels, because those barely compress and so make the PNG size
 * predictable. Tests that need another profile change the fixture's JSON and register it again
 * before the page loads it. The growth rules and the shrinking are also checked directly, without
 * a page.
 */
#include "user_center_fixture.h"

#include "account/avatar_shrink.h"
#include "account/user_center_rules.h"
#include "core/appearance/site_catalogue.h"
#include "scripted_file_dialogs.h"

#include <QBuffer>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace account_test {

namespace {

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, which is then returned as the finished file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    // The fixed seed gives the same picture, and so the same PNG size, on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // RGBA8888 uses four bytes a pixel, so one 32-bit number fills one pixel.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    return image;
}

} // namespace

TEST_F(UserCenterTest, NicknameFallsBackToTheUsernameAndFollowsItsRules)
{
    // The field is removed, not emptied, and the answer has to be registered again before open()
    // fetches it.
    profile.erase("nickname");
    serveProfile();
    open();
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("account-nickname"))->text(), QStringLiteral("mira"));
    // The username filled in as a fallback is not an edit: nothing may be offered for saving yet.
    EXPECT_FALSE(state().profileDirty());
    EXPECT_FALSE(shown(QStringLiteral("account-save-profile"))->isEnabled());

    const QString cjk = QString(32, QChar(0x6708));
    QString emoji;
    // This character lies outside the basic plane and takes two QChars, so 32 of them make a
    // string of length 64. It must still pass, as the limit counts characters and not QChars.
    for (int i = 0; i < 32; ++i)
        emoji += QString::fromUcs4(U"\U0001F319");
    // 33 letters are one too many, and blanks alone leave nothing after trimming. U+202E, which
    // reverses the text direction, is refused inside a name. Outer spaces do no harm, because they
    // are trimmed.
    const std::pair<QString, bool> cases[] = {
        {QString(33, QLatin1Char('a')), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("Mi") + QChar(0x202E) + QStringLiteral("ra"), false},
        {cjk, true},
        {emoji, true},
        {QStringLiteral("  Luna  "), true},
    };
    for (const auto &[nickname, allowed] : cases) {
        replaceText(QStringLiteral("account-nickname"), nickname);
        // The save button is the only sign of the verdict that the test reads.
        EXPECT_EQ(shown(QStringLiteral("account-save-profile"))->isEnabled(), allowed) << nickname.toStdString();
    }
}

TEST_F(UserCenterTest, ProfileSaveSendsTheBioAsTypedAndTheNicknameTrimmed)
{
    open();
    EXPECT_EQ(banner(QStringLiteral("account-profile-status")), QString());
    replaceText(QStringLiteral("account-nickname"), QStringLiteral("  Mira Moon  "));
    auto *bio = shown<QPlainTextEdit>(QStringLiteral("account-bio"));
    // The saved bio is "hello". The added spaces count as a change, since a bio is compared and
    // sent exactly as typed.
    bio->setPlainText(QStringLiteral(" hello "));
    EXPECT_TRUE(state().profileDirty());
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-profile-status"))->text(), QStringLiteral("有尚未保存的修改"));

    serve("PUT", "/api/user/profile", Json::object());
    profile["bio"] = " hello ";
    click(QStringLiteral("account-save-profile"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(sent("/api/user/profile").size() >= 1, true);
    QList<test_support::RecordedRequest> puts;
    // The page also reads its profile from this path, so the GETs have to be sorted out before the
    // saves are counted.
    for (const test_support::RecordedRequest &request : sent("/api/user/profile")) {
        if (request.method == "PUT")
            puts << request;
    }
    ASSERT_EQ(puts.size(), 1);
    // Compares the whole body: the nickname has lost its outer spaces, the bio has kept them, and
    // no other field is sent.
    EXPECT_EQ(bodyOf(puts[0]), (Json{{"bio", " hello "}, {"nickname", "Mira Moon"}}));
    EXPECT_EQ(state().notice(), QStringLiteral("个人资料已保存"));

    // A refused save keeps the edits.
    app.site.respondFor("7", "PUT", "/api/user/profile", test_support::FakeSite::failure(400, QStringLiteral("昵称不可用")));
    bio->setPlainText(QStringLiteral("second"));
    click(QStringLiteral("account-save-profile"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state().error(), QStringLiteral("昵称不可用"));
    // Neither the widget nor the state may fall back to the saved value after a refusal, or the
    // user would have to type it again.
    EXPECT_EQ(bio->toPlainText(), QStringLiteral("second"));
    EXPECT_TRUE(state().profileDirty());
    // The discard button puts the saved values back.
    click(QStringLiteral("account-reset-profile"));
    EXPECT_EQ(bio->toPlainText(), QStringLiteral("hello"));
}

TEST(AvatarShrinkTest, FitsWithin420AndShrinksByAFifthUntilThePngFits)
{
    // Scaled by 420 / 4000, this becomes 420 × 105.
    const QByteArray noisy = pngOf(noise(4000, 1000));
    const account::AvatarShrink fitted = account::shrinkAvatar(noisy);
    ASSERT_EQ(fitted.error, QString());
    // The list holds each size that was encoded. A single entry means the first one fitted: 420 ×
    // 105 × 4 is 176,400 bytes before compression, well under 256 KiB.
    EXPECT_EQ(fitted.tried, QList<QSize>{QSize(420, 105)});
    EXPECT_EQ(QImage::fromData(fitted.png, "PNG").size(), QSize(420, 105));
    EXPECT_LE(fitted.png.size(), account::AvatarShrink::kMaxPngBytes);

    // A limit no PNG of it meets walks the sizes down until they stop shrinking (2 × 2) and gives up.
    const account::AvatarShrink tooLarge = account::shrinkAvatar(noisy, 1);
    // mid() gives a shorter list without complaint, so the length is asserted first.
    ASSERT_GE(tooLarge.tried.size(), 4);
    // Each side is multiplied by 0.8 and rounded: 336 becomes 268.8, so 269, and 84 becomes 67.2,
    // so 67. At 2 the result is 1.6, which rounds back to 2, so the size no longer changes and the
    // loop has to end there.
    EXPECT_EQ(tooLarge.tried.mid(0, 4), (QList<QSize>{QSize(420, 105), QSize(336, 84), QSize(269, 67), QSize(215, 54)}));
    EXPECT_EQ(tooLarge.tried.constLast(), QSize(2, 2));
    EXPECT_EQ(tooLarge.error, QStringLiteral("图片无法解码"));

    const account::AvatarShrink small = account::shrinkAvatar(pngOf(noise(100, 50)));
    // A picture already within 420 keeps its size; it is never enlarged.
    EXPECT_EQ(small.tried, QList<QSize>{QSize(100, 50)});
    EXPECT_FALSE(account::shrinkAvatar(QByteArray("not a picture")).error.isEmpty());
}

TEST_F(UserCenterTest, AvatarUploadRefusesLargeFilesAndRefreshesTheAccountAfterwards)
{
    auto dialogs = std::make_shared<test_support::ScriptedFileDialogs>();
    // Replaces the system's file dialog, which would wait for a user. The answer set on it is the
    // path that the next click receives.
    app.root()->context().services.fileDialogs = dialogs;
    QTemporaryDir folder;
    open();
    // A list tab is chosen on purpose, for the reload check at the end.
    state().selectTab(QStringLiteral("bookmarks"));
    ASSERT_TRUE(waitIdle());

    QFile large(folder.filePath(QStringLiteral("large.png")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte over the limit. The file holds no picture at all, so the size message shows that
    // the size is checked before any decoding.
    ASSERT_TRUE(large.resize(account::AvatarShrink::kMaxFileBytes + 1));
    large.close();
    dialogs->answer = large.fileName();
    click(QStringLiteral("account-upload-avatar"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state().error().isEmpty(); }, 3000));
    EXPECT_EQ(state().error(), QStringLiteral("请选择小于 20 MB 的图片"));
    ASSERT_EQ(dialogs->requests.size(), 1);
    EXPECT_EQ(dialogs->requests[0].filters[0].label, QStringLiteral("头像图片"));
    EXPECT_EQ(dialogs->requests[0].filters[0].extensions,
              (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")}));

    QFile picture(folder.filePath(QStringLiteral("face.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // Fits to 420 × 210, which is 352,800 bytes of noise and over the limit of 262,144. A fifth
    // less gives 336 × 168, or 225,792 bytes, which goes through.
    picture.write(pngOf(noise(800, 400)));
    picture.close();
    dialogs->answer = picture.fileName();
    serve("POST", "/api/user/avatar", Json::object());
    // Registered before the upload, so the reload that follows it finds the new address.
    profile["avatar"] = "/uploads/new-face.png";
    serveProfile();
    const qsizetype loads = sent("/api/user/profile").size();
    click(QStringLiteral("account-upload-avatar"));
    // Reading and shrinking the picture come before the request, so the test waits for the request
    // itself and only then for idle.
    ASSERT_TRUE(QTest::qWaitFor([this] { return sent("/api/user/avatar").size() == 1; }, 5000));
    ASSERT_TRUE(waitIdle());
    const Json body = bodyOf(sent("/api/user/avatar")[0]);
    const QString avatar = core::jsonText(body, "avatar");
    ASSERT_TRUE(avatar.startsWith(QStringLiteral("data:image/png;base64,")));
    // The prefix "data:image/png;base64," is 22 characters long; what follows is the encoded
    // picture.
    const QImage sentPicture = QImage::fromData(QByteArray::fromBase64(avatar.mid(22).toLatin1()), "PNG");
    // 420 × 210 of noise is over 256 KiB as PNG: the next size, a fifth smaller, went.
    EXPECT_EQ(sentPicture.size(), QSize(336, 168));
    EXPECT_EQ(state().notice(), QStringLiteral("头像已更新"));
    // On a list tab the account loads again, so the header picks up the new picture.
    EXPECT_EQ(sent("/api/user/profile").size(), loads + 1);
    EXPECT_EQ(app.room().account()->avatar, QStringLiteral("/uploads/new-face.png"));
}

TEST(UserCenterRulesTest, GrowthLevelsProgressAndLines)
{
    // Looks the texts up in Chinese, so the expected lines can be written out in the table.
    const auto copy = [](const QString &key) { return core::siteMessage(QStringLiteral("zh"), QStringLiteral("userCenter.") + key); };
    struct Case
    {
        Json growth;
        int level;
        double progress;
        const char *line;
    };
    // Level 12 is cut to 9, the highest, and text that is no number gives 1. A level in the
    // summary wins over the level object: "4" beats 2. Percentages become fractions capped at 1,
    // so 150 gives 1, "25" gives 0.25 and "x" gives 0. A missing progressXp counts as 0, a level
    // of 3.9 is cut to 3, and without a requiredXp the line shows the total instead.
    const Case cases[] = {
        {Json{{"level", 12}}, 9, 0, "已到最高等级"},
        {Json{{"level", "abc"}}, 1, 0, "每天一点相伴，慢慢积累。"},
        {Json{{"summary", Json{{"level", "4"}}}, {"level", Json{{"level", 2}, {"progressPercent", 150}}}}, 4, 1, "每天一点相伴，慢慢积累。"},
        {Json{{"level", Json{{"level", 2}, {"progressPercent", "x"}, {"requiredXp", 50}}}}, 2, 0, "0 / 50 经验"},
        {Json{{"level", Json{{"level", 3.9}, {"progressPercent", "25"}, {"progressXp", 5}, {"requiredXp", nullptr}, {"totalXp", 80}}}},
         3, 0.25, "80 经验"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.growth.dump());
        EXPECT_EQ(account::growthLevel(c.growth), c.level);
        EXPECT_DOUBLE_EQ(account::growthProgress(c.growth), c.progress);
        EXPECT_EQ(account::growthLine(c.growth, copy), QString::fromUtf8(c.line));
    }
}

TEST_F(UserCenterTest, StatisticsCountTheLoadedListsAndAdministratorsGetTheirShortcuts)
{
    // The views add up to 3 + 7 + 0 = 10: a number sent as text counts, and text that is no number
    // adds nothing.
    serve("GET", "/api/user/articles/live/",
          Json::array({Json{{"id", 1}, {"view_count", 3}}, Json{{"id", 2}, {"view_count", "7"}},
                       Json{{"id", 3}, {"view_count", "x"}}}));
    serve("GET", "/api/user/bookmarks", Json::array({Json{{"id", 1}}}));
    open();
    const account::UserCenterStatistics figures =
        account::userCenterStatistics(state().rows(QStringLiteral("articles")), state().rows(QStringLiteral("bookmarks")));
    EXPECT_EQ(figures.articles, 3);
    EXPECT_EQ(figures.views, 10);
    EXPECT_EQ(figures.bookmarks, 1);
    EXPECT_TRUE(banner(QStringLiteral("account-statistics")).contains(QStringLiteral("10")));
    // The account has no admin role, so the shortcuts are missing altogether.
    EXPECT_EQ(shown<QWidget>(QStringLiteral("account-admin")), nullptr);
    // The growth card shows the level object's line.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-growth-line"))->text(), QStringLiteral("12 / 30 经验"));

    // The old page goes first, so that it does not react to the sign-out and the new sign-in.
    page.reset();
    test_support::waitFor(app.room().logout());
    // The role comes with the account; the profile answer below does not carry one.
    app.site.addAccount(Json{{"id", "9"}, {"username", "root"}, {"role", "admin"}}, "admin-pass");
    // Only the profile is registered for account 9. The growth answer from SetUp() belongs to
    // account 7.
    serve("GET", "/api/user/profile", Json{{"id", "9"}, {"username", "root"}}, QStringLiteral("9"));
    signIn("root", "admin-pass");
    open();
    ASSERT_NE(shown<QWidget>(QStringLiteral("account-admin")), nullptr);
    click(QStringLiteral("account-admin-terminal"));
    EXPECT_EQ(navigations.constLast(), QStringLiteral("/terminal"));
    // Growth failed for this account: the card says so and the hero has no badge.
    EXPECT_NE(shown<QWidget>(QStringLiteral("account-growth-unavailable")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("account-growth-link")), nullptr);
}

} // namespace account_test
