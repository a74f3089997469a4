/*
 * Checks the page's controls one area at a time: the view chosen by window width, toolbar buttons
 * and shortcuts, the embed dialog, the block menu and guide, and the asset picker. Most tests put
 * a known text and selection into the body, use a control and compare the whole body, so the
 * expected string shows exactly what was inserted. HeldPicker takes the place of the asset library
 * and keeps its answer back until the test releases it, which lets an account change fall between
 * request and answer.
 */
#include "editor_page_fixture.h"

#include "articles/editor/editor_cover_card.h"
#include "articles/editor/editor_embed_dialog.h"
#include "articles/editor/editor_preview_card.h"
#include "articles/editor/editor_section.h"
#include "articles/native_rich_text.h"
#include "asset_library/asset_picker.h"
#include "core/async.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace articles_editor_page_test {
namespace {

// Switches the format as a user would. An ASSERT that fails here leaves this helper but not the
// calling test, which then goes on in the old format.
void chooseFormat(articles::EditorPage &page, const QString &format)
{
    // Looks the entry up by its stored value, not by the label on screen; -1 means there is none.
    const int index = page.formatPicker()->findData(format);
    ASSERT_GE(index, 0);
    // Changing the index from code does not emit activated, so the signal is sent by hand.
    emit page.formatPicker()->activated(index);
    ASSERT_EQ(page.editor().fieldText("content_format"), format);
}

TEST(EditorPage, ViewFollowsTheWindowAndTheSplitStacksWhenNarrow)
{
    // One pixel above the limit: 761 starts in "split", and the resize to 760 below gives "write".
    EditorApp app(QSize(761, 820));
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->view(), "split");
    EXPECT_TRUE(page->toolbar()->viewChip("split")->isChecked());
    // The column of a 761 wide window leaves less than 760 for the body area: stacked.
    EXPECT_FALSE(page->sideBySide());
    EXPECT_TRUE(page->bodyField()->isVisible());
    EXPECT_TRUE(page->previewCard()->isVisible());
    // Both positions are mapped to the page, because y values relative to different parents could
    // not be compared. A greater y means the preview lies below the body.
    EXPECT_GT(page->previewCard()->mapTo(page, QPoint()).y(), page->bodyField()->mapTo(page, QPoint()).y());

    app.window->resize(760, 820);
    QTest::qWait(20);
    EXPECT_EQ(page->view(), "write");
    EXPECT_FALSE(page->previewCard()->isVisible());

    app.window->resize(1280, 820);
    QTest::qWait(50);
    // No chip has been clicked so far, so the view still follows the width and returns to "split"
    // by itself.
    EXPECT_EQ(page->view(), "split");
    EXPECT_TRUE(page->sideBySide());
    EXPECT_TRUE(page->previewCard()->boxed());
    // Side by side the tops line up. The body's parent is measured, not the field itself, which
    // may sit lower inside it.
    EXPECT_EQ(page->previewCard()->mapTo(page, QPoint()).y(), page->bodyField()->parentWidget()->mapTo(page, QPoint()).y());

    // A picked view holds at any width.
    page->toolbar()->viewChip("preview")->click();
    // At 700 an unpicked view would be "write", as 760 showed, so staying on "preview" proves that
    // the click is remembered.
    app.window->resize(700, 820);
    QTest::qWait(20);
    EXPECT_EQ(page->view(), "preview");
    EXPECT_FALSE(page->bodyField()->isVisible());
    EXPECT_TRUE(page->previewCard()->isVisible());
}

TEST(EditorPage, EveryToolbarLabelInBothFormats)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    // Expected text for an empty body without a selection. Markdown uses placeholders that fit the
    // button, such as "小标题" for headings, while the HTML column has "内容" wherever there is a
    // placeholder.
    const struct
    {
        const char *label;
        const char *markdown;
        const char *html;
        // The selection afterwards in Markdown ("" for a cursor).
        const char *selected;
    } rows[] = {
        {"H2", "## 小标题\n", "<h2>内容</h2>", "小标题"},
        {"H3", "### 小标题\n", "<h3>内容</h3>", "小标题"},
        {"加粗", "**内容**", "<strong>内容</strong>", "内容"},
        {"斜体", "*内容*", "<em>内容</em>", "内容"},
        {"删除线", "~~内容~~", "<del>内容</del>", "内容"},
        {"高亮", "==内容==", "<mark>内容</mark>", "内容"},
        {"防剧透", ":spoiler[内容]", "<ov-spoiler>内容</ov-spoiler>", "内容"},
        {"引用", "> 引用内容\n", "<blockquote>内容</blockquote>", "引用内容"},
        {"列表", "- 列表项\n", "<ul><li>内容</li></ul>", "列表项"},
        {"有序列表", "1. 列表项\n", "<ol><li>内容</li></ol>", "列表项"},
        {"代码", "`内容`", "<code>内容</code>", "内容"},
        {"链接", "[内容](https://example.com/)", "<a href=\"https://example.com/\">内容</a>", "内容"},
        {"分隔线", "\n---\n", "\n<hr>\n", ""},
    };
    // A button added to the toolbar without a row here fails the test instead of going unchecked.
    ASSERT_EQ(std::size(rows), articles::EditorToolbar::formatLabels().size());
    for (const QString format : {QStringLiteral("markdown"), QStringLiteral("html")}) {
        chooseFormat(*page, format);
        for (const auto &row : rows) {
            SCOPED_TRACE((format + u' ' + QString::fromUtf8(row.label)).toStdString());
            // Empties the body before each button, so the text afterwards is that button's
            // insertion alone.
            selectInBody(*page, QString(), 0, 0);
            QPushButton *button = page->toolbar()->formatButton(QString::fromUtf8(row.label));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            const QString expected = QString::fromUtf8(format == u"html" ? row.html : row.markdown);
            EXPECT_EQ(page->bodyField()->text(), expected);
            // The widget and the editor's own field must both have the new text; the field is what
            // saving and submitting work from.
            EXPECT_EQ(contentField(*page), expected);
            if (format == u"markdown")
                EXPECT_EQ(selectedInBody(*page), QString::fromUtf8(row.selected));
        }
    }
}

TEST(EditorPage, SelectionsShortcutsAndPreviewSwitchingToWrite)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    articles::EditorBodyField *body = page->bodyField();

    // Bold over a selected word keeps the word selected; Super works like Ctrl.
    selectInBody(*page, "say hello", 4, 9);
    QTest::keyClick(body, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(body->text(), "say **hello**");
    // The selection stays on the word without its asterisks, so the next shortcut wraps inside
    // them and "**hello**" becomes "***hello***".
    EXPECT_EQ(selectedInBody(*page), "hello");
    QTest::keyClick(body, Qt::Key_I, Qt::MetaModifier);
    EXPECT_EQ(body->text(), "say ***hello***");
    selectInBody(*page, "site", 0, 4);
    QTest::keyClick(body, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(body->text(), "[site](https://example.com/)");

    // A list over two lines started mid-line.
    selectInBody(*page, "abcd\nefgh", 2, 7);
    QTest::mouseClick(page->toolbar()->formatButton("列表"), Qt::LeftButton);
    EXPECT_EQ(body->text(), "ab\n- cd\n- ef\ngh");

    // Code over lines holding backticks becomes a longer fence; Ctrl+Shift+C the code block.
    selectInBody(*page, "a ``b``\nc", 0, 9);
    // All nine units are selected. The longest run inside is two backticks, so the usual fence of
    // three is long enough.
    QTest::mouseClick(page->toolbar()->formatButton("代码"), Qt::LeftButton);
    EXPECT_EQ(body->text(), "```text\na ``b``\nc\n```\n\n");
    // A cursor behind "x": the code block is set off from the existing text by an empty line.
    selectInBody(*page, "x", 1, 1);
    QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(body->text().startsWith("x\n\n```javascript title=\"example.js\"\n")) << body->text().toStdString();

    // Inserting while the preview shows goes back to writing, into the body.
    page->toolbar()->viewChip("preview")->click();
    EXPECT_EQ(page->view(), "preview");
    selectInBody(*page, "", 0, 0);
    page->toolbar()->viewChip("preview")->click();
    QTest::mouseClick(page->toolbar()->formatButton("高亮"), Qt::LeftButton);
    EXPECT_EQ(page->view(), "write");
    EXPECT_TRUE(page->toolbar()->viewChip("write")->isChecked());
    EXPECT_EQ(body->text(), "==内容==");
    // The focus is back in the body, so the user can type over the placeholder at once.
    EXPECT_TRUE(body->hasFocus());
}

TEST(EditorPage, EmbedDialogRefusesPlainHttpAndHoldsTheHeight)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    const struct
    {
        bool iframe;
        const char *height;
        const char *inserted;
    } rows[] = {
        {true, "5000", "\n::iframe[嵌入内容](https://v.example/a \"900\")\n"},
        {true, "abc", "\n::iframe[嵌入内容](https://v.example/a \"420\")\n"},
        {false, "", "\n::media[媒体卡片](https://v.example/a)\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.inserted);
        selectInBody(*page, "", 0, 0);
        QTest::mouseClick(row.iframe ? page->toolbar()->iframeButton() : page->toolbar()->mediaCardButton(), Qt::LeftButton);
        auto *dialog = test_support::openDialog<articles::EditorEmbedDialog>("editor-embed");
        ASSERT_NE(dialog, nullptr);
        // A media card has no height, so its dialog has no such field and the accessor gives null.
        // The setText below is guarded for the same reason.
        EXPECT_EQ(dialog->heightField() != nullptr, row.iframe);
        auto *insert = dialog->findChild<QPushButton *>("editor-embed-insert");
        // Refused input must leave the dialog open and the body untouched; the same dialog then
        // takes the corrected address.
        dialog->addressField()->setText("http://v.example/a");
        insert->click();
        QTest::qWait(10);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(page->bodyField()->text(), "");
        // The spaces around the address must not reach the directive.
        dialog->addressField()->setText(" https://v.example/a ");
        if (row.iframe)
            dialog->heightField()->setText(QString::fromUtf8(row.height));
        insert->click();
        // The text arrives some time after the click, so it is polled for; on a failure the actual
        // body is printed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->bodyField()->text() == QString::fromUtf8(row.inserted); }, 3000))
            << page->bodyField()->text().toStdString();
    }
}

TEST(EditorPage, HtmlTableBlockIsSanitisedWhileTheGuideInsertsMarkdown)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    chooseFormat(*page, "html");
    selectInBody(*page, "", 0, 0);
    QMenu *menu = page->toolbar()->blocksMenu();
    ASSERT_EQ(menu->actions().size(), 12);
    // The entry's data holds the block's name, which identifies it whatever the menu displays.
    EXPECT_EQ(menu->actions().first()->data().toString(), "表格");
    // Triggers the entry directly, without opening the menu, which could block the test in its own
    // event loop.
    menu->actions().first()->trigger();
    const QString html = page->bodyField()->text();
    EXPECT_TRUE(html.contains("<table")) << html.toStdString();
    EXPECT_FALSE(html.contains("| 项目"));

    // The format is still HTML here, and the guide nevertheless inserts its Markdown example as it
    // stands.
    selectInBody(*page, "", 0, 0);
    page->guideSection()->setExpanded(true);
    QPushButton *example = nullptr;
    // The example buttons share one object name; the property tells which block a button inserts.
    for (auto *button : page->guideSection()->findChildren<QPushButton *>("editor-guide-insert")) {
        if (button->property("editorBlock").toString() == u"表格")
            example = button;
    }
    ASSERT_NE(example, nullptr);
    QTest::mouseClick(example, Qt::LeftButton);
    EXPECT_EQ(page->bodyField()->text(), "\n\n| 项目 | 说明 |\n| :--- | :--- |\n| 汐珀空间 | 写下你的内容 |\n\n");
}

// A picker that answers each request with the next asset once the test opens its gate.
struct HeldPicker
{
    // Kept in the order they came in, so a test can count them and look at the options of the
    // latest.
    QList<asset_library::AssetPickRequest> requests;
    std::optional<Json> answer;
    std::shared_ptr<core::Gate> gate = std::make_shared<core::Gate>();

    // The function holds a pointer to this object, which therefore has to outlive its use by the
    // application.
    asset_library::AssetPicker picker()
    {
        return [this](asset_library::AssetPickRequest request) { return pick(this, std::move(request)); };
    }

    // Static, with the object as a parameter: parameters are kept in the coroutine's frame, while
    // the captures of a lambda coroutine would go with the lambda.
    static QCoro::Task<std::optional<Json>> pick(HeldPicker *self, asset_library::AssetPickRequest request)
    {
        self->requests.append(request);
        // A copy of its own keeps the gate alive while this call waits on it, since the member is
        // replaced as soon as the call resumes.
        std::shared_ptr<core::Gate> gate = self->gate;
        co_await *gate;
        // A fresh, closed gate makes the next request wait again.
        self->gate = std::make_shared<core::Gate>();
        co_return self->answer;
    }

    // The answer is stored before the gate opens, because a waiting request may resume at once and
    // read it. Call it once the request has been made.
    void release(Json asset)
    {
        answer = std::move(asset);
        gate->open();
    }
};

TEST(EditorPage, AssetsOfTheThreeKindsThroughThePickerAndOneDroppedAfterAnAccountChange)
{
    EditorApp app;
    app.signIn();
    // Start-up installs the asset library's picker; this build goes without one first.
    asset_library::setAssetPicker(app.context(), {});
    {
        articles::EditorPage *bare = app.open();
        ASSERT_NE(bare, nullptr);
        // Without a picker the two asset buttons stay hidden.
        EXPECT_FALSE(bare->toolbar()->assetButton()->isVisible());
        EXPECT_FALSE(bare->coverCard()->pickButton()->isVisibleTo(bare));
        // Leaves this page, so that the open() below builds a new one with the picker in place.
        // The pointer ends with its block and is not used after the pop.
        app.navigator()->pop();
    }
    HeldPicker held;
    asset_library::setAssetPicker(app.context(), held.picker());
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->toolbar()->assetButton()->isVisible());

    // The title in the metadata becomes the alternative text of the Markdown image.
    const Json image{{"id", 5}, {"mime_type", "image/png"}, {"metadata", {{"title", "图"}}}, {"url", "https://cdn.example/a.png"}};
    // The address has an ampersand and quotation marks, which would break an HTML attribute if
    // they were copied as they are.
    const Json video{{"id", 6}, {"mime_type", "video/mp4"}, {"url", "https://cdn.example/v.mp4?a=1&b=\"2\""}};

    selectInBody(*page, "", 0, 0);
    page->toolbar()->assetButton()->click();
    // The click has made the request, which waits at the gate; this gives it the image as its
    // answer.
    held.release(image);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->bodyField()->text() == "\n![图](https://cdn.example/a.png)\n"; }, 3000))
        << page->bodyField()->text().toStdString();
    ASSERT_EQ(held.requests.size(), 1);
    // The toolbar button accepts other kinds of file as well; the cover's button, further down,
    // asks for images alone.
    EXPECT_FALSE(held.requests[0].imagesOnly);

    chooseFormat(*page, "html");
    selectInBody(*page, "", 0, 0);
    page->toolbar()->assetButton()->click();
    held.release(video);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->bodyField()->text() == "\n<video src=\"https://cdn.example/v.mp4?a=1&amp;b=&quot;2&quot;\" controls></video>\n"; },
        3000))
        << page->bodyField()->text().toStdString();

    // This asset has its address under "access_url" instead of "url", and the insertion must find
    // it there too.
    const Json audio{{"id", 7}, {"mime_type", "audio/ogg"}, {"access_url", "https://cdn.example/s.ogg"}};
    // The title becomes the text of the link, so the characters special to HTML have to come out
    // escaped.
    const Json file{{"id", 8}, {"mime_type", "application/pdf"}, {"metadata", {{"title", "a<b> \"c\" 'd'/e&f"}}},
                    {"url", "https://cdn.example/f.pdf"}};
    const struct
    {
        const Json &asset;
        const char *inserted;
    } html[] = {
        {audio, "\n<audio src=\"https://cdn.example/s.ogg\" controls></audio>\n"},
        {file, "\n<a href=\"https://cdn.example/f.pdf\">a&lt;b&gt; &quot;c&quot; &#39;d&#39;&#x2F;e&amp;f</a>\n"},
    };
    for (const auto &row : html) {
        selectInBody(*page, "", 0, 0);
        page->toolbar()->assetButton()->click();
        held.release(row.asset);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->bodyField()->text() == QString::fromUtf8(row.inserted); }, 3000))
            << page->bodyField()->text().toStdString();
    }

    page->infoSection()->setExpanded(true);
    page->coverCard()->pickButton()->click();
    held.release(image);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->editor().fieldText("cover_image") == "https://cdn.example/a.png"; }, 3000));
    // The cover keeps the asset's id beside its address, and both must come from the same pick.
    EXPECT_EQ(page->editor().fields()["cover_image_asset_id"], Json(5));
    EXPECT_TRUE(held.requests.last().imagesOnly);
    EXPECT_TRUE(page->coverCard()->removeButton()->isVisibleTo(page));

    // The account changes while the library is open: its answer is dropped.
    page->toolbar()->assetButton()->click();
    // Image, video, audio, file and cover make five, and this click is the sixth. The request is
    // thus already waiting when the account changes.
    ASSERT_EQ(held.requests.size(), 6);
    app.signIn(7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->editor().isLoading(); }, 5000));
    // Read after the new account has loaded, so that a change made by the load itself is not taken
    // for an insertion.
    const QString before = page->bodyField()->text();
    held.release(image);
    // Gives the late answer time to reach the page; otherwise the comparison could run before
    // anything had a chance to be inserted.
    QTest::qWait(50);
    EXPECT_EQ(page->bodyField()->text(), before);
    EXPECT_FALSE(page->bodyField()->text().contains("a.png"));
}

} // namespace
} // namespace articles_editor_page_test
