/*
 * Checks the text side of a site notice and then the widget that shows it. The first tests feed
 * tables to free functions that pick the announcement, shorten it to a summary and judge links
 * against the site address and a list of production domains. The view tests share a fixture that
 * puts one SiteNotice in a shown root widget. There setNotice renders the Markdown and numbers its
 * links, follow() activates one by its index, and the outcome appears either in the navigations
 * spy or in the launcher of the installed scopes.
 */
#include "site_shell/site_notice.h"
#include "site_shell/site_notice_text.h"
#include "site_shell_fixture.h"

#include <QSignalSpy>
#include <QTextCursor>

using core::Json;
using site_shell::NoticeLink;
using site_shell_test::u8;

namespace {

// The stock welcome line gives way to popup text, but only if that text is more than spaces.
// Results come back trimmed, a null announcement counts as missing, the number 2026 is read as
// text, and settings that are not an object give an empty string.
TEST(SiteNoticeTextTest, AnnouncementPrefersAWrittenNoticeOverTheWelcomeLine)
{
    const struct { const char *settings; const char *expected; } cases[] = {
        {R"({"siteAnnouncement": " 维护通知 ", "visitPopupContent": "弹窗"})", "维护通知"},
        {R"({"siteAnnouncement": "欢迎访问汐珀空间", "visitPopupContent": " 弹窗 "})", "弹窗"},
        {R"({"siteAnnouncement": "欢迎访问汐珀空间", "visitPopupContent": "  "})", "欢迎访问汐珀空间"},
        {R"({"siteAnnouncement": "欢迎访问汐珀空间"})", "欢迎访问汐珀空间"},
        {R"({"siteAnnouncement": null, "visitPopupContent": "弹窗"})", "弹窗"},
        {R"({"siteAnnouncement": 2026})", "2026"},
        {R"({})", ""},
        {R"([])", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::announcementContent(Json::parse(c.settings)), u8(c.expected)) << c.settings;
}

TEST(SiteNoticeTextTest, SummaryIsTheFirstBlockOnOneLine)
{
    // Each emoji takes two UTF-16 code units, so the 60 here are 120 units and left(100) keeps 50
    // whole ones. Together with the last row, where 60 letters shrink to 50, this pins the limit
    // to 50 characters rather than 50 units, so a cut never splits a surrogate pair.
    QString emoji;
    for (int i = 0; i < 60; ++i)
        emoji += u8("😀");
    // A line break inside the block turns into a space and runs of spaces shrink to one, while
    // list items are joined with nothing between them. Known short codes become emoji except
    // inside code, and unknown ones stay as typed.
    const struct { QString text; QString expected; } cases[] = {
        {u8("# 标题 *一*\n\n正文"), u8("标题 一")},
        {u8("第一行\n第二行   **粗体** `代码`\n\n第二段"), u8("第一行 第二行 粗体 代码")},
        {u8("\n\n   \n\t\n"), QString()},
        {QString(), QString()},
        {u8("> 引用 :smile: 与 :unknown: 和 `:smile:`"), u8("引用 😄 与 :unknown: 和 :smile:")},
        {u8("- [x] 已完成\n- 第二项"), u8("已完成第二项")},
        {u8("见 https://orvessa.example/plaza ~~旧~~"), u8("见 https://orvessa.example/plaza 旧")},
        {emoji, emoji.left(100)},
        {QString(60, u'a') + u8("\n\nb"), QString(50, u'a')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::noticeSummary(c.text), c.expected) << c.text.toStdString();
    // Only the first 20,000 code units are read: a heading past them never counts.
    EXPECT_EQ(site_shell::noticeSummary(QString(20000, u'\n') + u8("# 迟到")), QString());
}

TEST(SiteNoticeTextTest, LinksAreRefusedInternalOrExternal)
{
    const QString site = QStringLiteral("https://orvessa.example");
    const QStringList production = {QStringLiteral("orvessa.example")};
    // Relative links resolve against the site address, so "wiki/a" under /docs/ becomes
    // /docs/wiki/a. A production domain matches with or without www and over http or https, but a
    // port of 8443 on either side makes the link external. The staging host is not in the
    // production list, so its www form is external too. The nullopt rows are refused outright:
    // blank links, links starting with two slashes, backslashes, control characters, other
    // schemes, user names, and sites that are no usable address.
    const struct { const char *link; const char *site; std::optional<NoticeLink> expected; } cases[] = {
        {"/plaza?tab=new#top", "https://orvessa.example", NoticeLink{true, QUrl("https://orvessa.example/plaza?tab=new#top")}},
        {"  wiki/a  ", "https://orvessa.example/docs/", NoticeLink{true, QUrl("https://orvessa.example/docs/wiki/a")}},
        {"https://orvessa.example:443/x", "https://orvessa.example", NoticeLink{true, QUrl("https://orvessa.example:443/x")}},
        {"https://www.orvessa.example/x", "https://orvessa.example", NoticeLink{true, QUrl("https://www.orvessa.example/x")}},
        {"http://orvessa.example/x", "https://www.orvessa.example", NoticeLink{true, QUrl("http://orvessa.example/x")}},
        {"https://www.orvessa.example:8443/x", "https://orvessa.example", NoticeLink{false, QUrl("https://www.orvessa.example:8443/x")}},
        {"https://www.orvessa.example/x", "https://orvessa.example:8443", NoticeLink{false, QUrl("https://www.orvessa.example/x")}},
        {"https://www.staging.example/x", "https://staging.example", NoticeLink{false, QUrl("https://www.staging.example/x")}},
        {"https://other.example/x", "https://orvessa.example", NoticeLink{false, QUrl("https://other.example/x")}},
        {"http://127.0.0.1:9/x", "http://127.0.0.1:8080", NoticeLink{false, QUrl("http://127.0.0.1:9/x")}},
        {"", "https://orvessa.example", std::nullopt},
        {"   ", "https://orvessa.example", std::nullopt},
        {"//evil.example/x", "https://orvessa.example", std::nullopt},
        {"/a\\b", "https://orvessa.example", std::nullopt},
        {"/a\tb", "https://orvessa.example", std::nullopt},
        {"/a\x7f", "https://orvessa.example", std::nullopt},
        {"javascript:alert(1)", "https://orvessa.example", std::nullopt},
        {"ftp://orvessa.example/f", "https://orvessa.example", std::nullopt},
        {"mailto:a@orvessa.example", "https://orvessa.example", std::nullopt},
        {"https://user@orvessa.example/x", "https://orvessa.example", std::nullopt},
        {"/plaza", "not a site", std::nullopt},
        {"/plaza", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.link << " on " << c.site);
        const std::optional<NoticeLink> decision = site_shell::safeNoticeLink(QString::fromLatin1(c.link), QString::fromLatin1(c.site), production);
        // This has to stop the row on a mismatch, because the lines below dereference both
        // optionals after testing just one of them.
        ASSERT_EQ(decision.has_value(), c.expected.has_value());
        if (decision) {
            EXPECT_EQ(decision->internal, c.expected->internal);
            EXPECT_EQ(decision->uri, c.expected->uri);
        }
    }
    EXPECT_EQ(site_shell::noticeProductionDomains(), QStringList{"orvessa.example"});
    EXPECT_TRUE(site_shell::safeNoticeLink(QStringLiteral("https://www.orvessa.example/"), site)->internal)
        << "the build's own production domains by default";
}

class SiteNoticeViewTest : public ::testing::Test
{
protected:
    // Member order matters: notice is built with the address of root, and the spy connects to
    // notice. Destruction runs in reverse, so the scopes outlive the widgets they were installed
    // on.
    site_shell_test::SiteScopes scopes;
    QWidget root;
    site_shell::SiteNotice *notice = new site_shell::SiteNotice(&root);
    QSignalSpy navigations{notice, &site_shell::SiteNotice::navigationRequested};

    SiteNoticeViewTest()
    {
        scopes.installOn(&root);
        root.resize(480, 400);
        notice->setFixedWidth(460);
        root.show();
    }

    void follow(int index)
    {
        notice->activateLink(index);
        // Runs whatever the activation left in the event queue, so the checks after follow() see
        // its outcome.
        QCoreApplication::processEvents();
    }
};

TEST_F(SiteNoticeViewTest, LinksNavigateOpenOutsideOrDoNothing)
{
    notice->setNotice(u8("[内](/plaza?tab=new#top) [外](https://other.example/page?q=1) [坏](//evil.example)"
                         " [坏2](javascript:alert(1)) [空]() https://www.orvessa.example/wiki"),
                      QStringLiteral("https://orvessa.example"));
    // Refused and empty links keep their place in the numbering, and the bare address at the end
    // counts as a link, so indexes 2 to 4 are the refused ones and 5 is the bare address.
    ASSERT_EQ(notice->links().size(), 6);

    follow(0);
    // An internal link is announced without scheme and host but with its query and fragment.
    EXPECT_EQ(navigations.takeFirst().at(0).toString(), QStringLiteral("/plaza?tab=new#top"));
    follow(1);
    EXPECT_EQ(scopes.launcher->opened, QList<QUrl>{QUrl("https://other.example/page?q=1")});
    for (int refused : {2, 3, 4})
        follow(refused);
    follow(5);
    EXPECT_EQ(navigations.takeFirst().at(0).toString(), QStringLiteral("/wiki"));
    // takeFirst() removed the two expected signals, so an empty spy shows that the refused links
    // emitted nothing.
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_EQ(scopes.launcher->opened.size(), 1);
}

TEST_F(SiteNoticeViewTest, PicturesShowTheirTextAndNothingIsLoaded)
{
    notice->setNotice(u8("前 ![月光](https://other.example/a.png) 中 ![](https://other.example/b.png) 后\n第二行"
                         "\n\n[![链图](/c.png)](/gallery)"),
                      QStringLiteral("https://orvessa.example"));
    const QString text = notice->toPlainText();
    // A picture without alternative text leaves no double space behind. The line break stays a
    // line break here, whereas noticeSummary turns it into a space.
    EXPECT_TRUE(text.startsWith(u8("前 月光 中 后\n第二行"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u8("链图")));
    EXPECT_FALSE(notice->toHtml().contains(QStringLiteral("<img")));
    // The picture inside the link becomes the link's text; picture addresses are not counted as
    // links.
    ASSERT_EQ(notice->links().size(), 1);
    follow(0);
    EXPECT_EQ(navigations.takeFirst().at(0).toString(), QStringLiteral("/gallery"));
    EXPECT_FALSE(notice->loadResource(QTextDocument::ImageResource, QUrl("https://other.example/a.png")).isValid());
}

TEST_F(SiteNoticeViewTest, RendersTheGitHubExtensions)
{
    notice->setNotice(u8("~~旧~~ :tada:\n\n- [x] 完成\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n<div>raw</div>\n\n`:tada:`"),
                      QStringLiteral("https://orvessa.example"));
    // charFormat() describes the character before the cursor, so the cursor must first step over
    // the struck-out one.
    QTextCursor cursor(notice->document());
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_TRUE(cursor.charFormat().fontStrikeOut());
    const QString text = notice->toPlainText();
    EXPECT_TRUE(text.startsWith(u8("旧 🎉"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u8("☑ 完成")));
    EXPECT_TRUE(text.contains(u8(":tada:"))) << "code keeps its short code";
    EXPECT_FALSE(text.contains(QStringLiteral("raw"))) << "raw HTML is left out";
    EXPECT_TRUE(notice->toHtml().contains(QStringLiteral("<table")));
}

TEST_F(SiteNoticeViewTest, RendersOnlyTheFirstTwentyThousandUnitsAndFitsItsHeight)
{
    notice->setNotice(QStringLiteral("short"), QStringLiteral("https://orvessa.example"));
    // The height of one line is the yardstick: 20,000 letters wrapped at the fixed width must take
    // more than ten times as much, whatever the font.
    const int shortHeight = notice->height();
    notice->setNotice(QString(25000, u'a'), QStringLiteral("https://orvessa.example"));
    EXPECT_EQ(notice->toPlainText().trimmed(), QString(20000, u'a'));
    EXPECT_GT(notice->height(), shortHeight * 10);
}

} // namespace
