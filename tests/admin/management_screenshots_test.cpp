/*
 * Walks the real window through the management panels and saves a picture of each at two widths.
 * For each account the fake site's replies are scripted first, then the test signs in, opens a
 * route and calls shoot. The automatic check on a picture is coarse: it must not be blank and must
 * be saved, while its looks are left to whoever opens the PNG.
 */
#include "image_colours.h"
#include "management_fixture.h"

#include "site_shell/native_site_shell.h"

#include <QGuiApplication>
#include <QImage>

namespace admin_test {

// "/admin" as a moderator, the terminal's sign-in, an administrator on users and on settings,
// and the mail panel, wide and narrow, in the real window on a virtual X server; the PNGs stay in
// the build folder.
class ManagementScreenshots : public ManagementFixture
{
protected:
    // Saves one PNG per width, so "mail" gives management-mail-1280.png and
    // management-mail-600.png. The wait after each resize gives the layout time to settle before
    // the grab. The window goes back to 1280 at the end, so that the next panel opens wide.
    void shoot(const char *name)
    {
        for (const int width : {1280, 600}) {
            app.window->resize(width, 820);
            QTest::qWait(600);
            const QImage image = app.window->grab().toImage();
            // More than 100 pixels must differ from the background, which catches a window that
            // painted nothing.
            EXPECT_GT(test_support::pixelsOffBackground(image), 100) << name;
            const QString file = QStringLiteral(MANAGEMENT_SCREENSHOT_DIR "/management-%1-%2.png").arg(QString::fromLatin1(name)).arg(width);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        app.window->resize(1280, 820);
    }
};

TEST_F(ManagementScreenshots, PanelsWideAndNarrow)
{
    // Under another platform plugin the test is skipped, not failed, so an ordinary run of the
    // suite is unaffected.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the management_screenshots entry, under xvfb-run";
    app.site.respondFor(QString(), "GET", "/api/moderation/summary",
                        FakeSite::ok(Json{{"articles", {{"all", 12}}}, {"messages", 40}, {"gallery", 8}, {"attachments", 3},
                                          {"pendingMessages", 2}, {"todayViews", 31}}));
    // One published article and one pinned draft, so that the picture covers both kinds of row.
    app.site.respondFor(QString(), "GET", "/api/moderation/articles",
                        FakeSite::ok(Json::array({Json{{"id", 12}, {"title", "春日灯会"}, {"status", "published"}, {"created_at", "2026-03-07"}},
                                                  Json{{"id", 13}, {"title", "草稿：夜航"}, {"status", "draft"}, {"pinned_at", "2026-03-08"}}})));
    app.site.respondFor(QString(), "GET", "/api/moderation/article-categories",
                        FakeSite::ok(Json::array({Json{{"id", 1}, {"name", "默认"}, {"protected", true}}, Json{{"id", 2}, {"name", "杂谈"}}})));
    signIn("mod", "pw5");
    open(QStringLiteral("/admin"));
    shoot("moderator-articles");

    ManagementPage *terminal = open(QStringLiteral("/terminal"));
    button(terminal, QStringLiteral("management-verify-terminal"))->click();
    QTest::qWait(200);
    shoot("terminal-sign-in");
    // The refusal is scripted only after the first picture of the form, so the next one is taken
    // after a failed sign-in.
    app.site.respond("POST", "/api/admin/login", FakeSite::failure(401, QStringLiteral("账号或密码错误")));
    QTest::keyClicks(terminal->findChild<QLineEdit *>(QStringLiteral("terminal-username")), QStringLiteral("root"));
    QTest::keyClicks(terminal->findChild<QLineEdit *>(QStringLiteral("terminal-password")), QStringLiteral("wrong pw"));
    button(terminal, QStringLiteral("terminal-login"))->click();
    // The picture must wait for the login request to be answered, or it could catch the form
    // halfway.
    EXPECT_TRUE(idle(terminal));
    shoot("terminal-sign-in-failed");

    app.site.respondFor(QString(), "GET", "/api/admin/users",
                        FakeSite::ok(Json::array({Json{{"id", "1"}, {"username", "admin"}, {"role", "super_admin"}, {"email", "admin@example.com"}},
                                                  Json{{"id", "2"}, {"username", "kai"}, {"nickname", "Kai"}, {"role", "user"}}})));
    app.site.respondFor(QString(), "GET", "/api/admin/settings",
                        FakeSite::ok(Json{{"siteTitle", "Orvessa"}, {"sakuraEffect", true}, {"ossBucket", "box"}}));
    // The path works as a prefix: a request below it that has no reply of its own gets an empty
    // object instead of going unanswered.
    app.site.respondFor(QString(), "GET", "/api/admin/", FakeSite::ok(Json::object()));
    // The account, the admin cookie and the role are all in place before the first administrator
    // panel opens, since that page depends on them.
    signIn("root", "pw9");
    holdAdminCookie();
    adminMe("super_admin");
    open(QStringLiteral("/terminal?panel=users"));
    shoot("administrator-users");
    open(QStringLiteral("/terminal?panel=settings"));
    shoot("administrator-settings");
    open(QStringLiteral("/terminal?panel=mail"));
    shoot("mail");
}

} // namespace admin_test
