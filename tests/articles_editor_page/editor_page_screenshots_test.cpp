#include "editor_page_fixture.h"

#include "articles/editor/editor_section.h"
#include "core/appearance/site_card.h"
#include "image_colours.h"
#include "site_shell/frame/content_page_shell.h"
#include "site_shell/site_label.h"

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>

namespace articles_editor_page_test {
namespace {

// "/editor" signed in with a short article, in the real window on a virtual X server: wide with
// the preview beside the body, then narrow where the page writes without it, then wide with the
// article's details open. The PNGs stay in the build folder.
TEST(EditorPageScreenshot, WideSplitAndNarrowWrite)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the articles_editor_page_screenshots entry, under xvfb-run";
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    page->titleField()->setText(QStringLiteral("月下的第一篇"));
    selectInBody(*page,
                 QStringLiteral("## 开始\n\n写下 **第一段**，再加一个列表：\n\n- [x] 草稿\n- [ ] 封面\n\n"
                                "```js\nconsole.log(\"hi\");\n```\n\n> 引用一句话。\n"),
                 0, 0);
    page->updatePreview(true);

    struct Shot
    {
        int width;
        const char *file;
        const char *view;
        bool sideBySide;
    };
    const Shot shots[] = {{1280, "editor-1280.png", "split", true}, {700, "editor-700.png", "write", false}};
    for (const Shot &shot : shots) {
        app.window->resize(shot.width, 820);
        QTest::qWait(600);
        EXPECT_EQ(page->view(), QString::fromLatin1(shot.view));
        EXPECT_EQ(page->sideBySide(), shot.sideBySide);
        const QImage image = app.window->grab().toImage();
        // A window that painted nothing shows one or two colours.
        EXPECT_GT(test_support::sampledColours(image), 20);
        EXPECT_TRUE(image.save(QStringLiteral(EDITOR_SCREENSHOT_DIR "/") + QString::fromLatin1(shot.file)));
    }

    // The article's details opened, scrolled into view.
    app.window->resize(1280, 820);
    page->infoSection()->setExpanded(true);
    QTest::qWait(300);
    page->shell()->scrollArea()->ensureWidgetVisible(page->infoSection(), 0, 0);
    QTest::qWait(300);
    EXPECT_TRUE(app.window->grab().toImage().save(QStringLiteral(EDITOR_SCREENSHOT_DIR "/editor-1280-details.png")));
}

} // namespace
} // namespace articles_editor_page_test
