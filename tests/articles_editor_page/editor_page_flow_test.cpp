/*
 * Plays whole sessions against the running application, such as typing, saving, submitting,
 * signing in and leaving, and then checks the page, the route, the stored draft or the requests
 * the fake site received. Saving, loading and navigation finish some time after the click that
 * starts them, so the tests poll with a time limit before they check the outcome. One test starts
 * signed out and navigates by itself; the others sign in and open the page through the fixture.
 */
#include "editor_page_fixture.h"

#include "articles/editor/editor_preview_card.h"
#include "core/device_room_storage.h"
#include "core/appearance/site_card.h"
#include "core/site/site_client.h"
#include "memory_preferences_store.h"
#include "site_shell/site_label.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTimer>

namespace articles_editor_page_test {
namespace {

// A closed dialog may stay among the top-level widgets until it is deleted, so a hidden one is not
// counted.
int visibleLeaveQuestions()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += widget->isVisible() && widget->objectName() == u"editor-leave";
    return count;
}

TEST(EditorPageFlow, LeavingWithChangesAsksOnceStaysSavesOrStaysOnAFailedSave)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    // Unchanged, the back action leaves at once.
    EXPECT_TRUE(page->canLeave());

    QTest::keyClicks(page->titleField(), "Draft title");
    ASSERT_TRUE(page->editor().isDirty());
    // False means the pop was held back; the question is then on screen.
    EXPECT_FALSE(app.navigator()->requestPop());
    QDialog *question = test_support::openDialog("editor-leave");
    ASSERT_NE(question, nullptr);
    // The question is still open here. Neither a second pop nor the cancel button may put another
    // one on top of it.
    EXPECT_FALSE(app.navigator()->requestPop());
    page->cancelButton()->click();
    QTest::qWait(20);
    EXPECT_EQ(visibleLeaveQuestions(), 1);

    question->findChild<QPushButton *>("editor-leave-stay")->click();
    QTest::qWait(20);
    EXPECT_EQ(app.currentRoute(), "/editor");
    EXPECT_FALSE(page->isLeaving());

    // The device copy cannot be written: the page stays, with the failure shown.
    app.preferences->store->failWrites = true;
    page->cancelButton()->click();
    test_support::openDialog("editor-leave")->findChild<QPushButton *>("editor-leave-save")->click();
    // The write fails after the click has returned, so the message is polled for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->editor().error() == "本机草稿保存失败，请重试"; }, 3000));
    EXPECT_EQ(app.currentRoute(), "/editor");
    EXPECT_FALSE(page->isLeaving());

    // The failed save must leave the page able to ask again, and with writes working the same two
    // clicks now get through.
    app.preferences->store->failWrites = false;
    page->cancelButton()->click();
    test_support::openDialog("editor-leave")->findChild<QPushButton *>("editor-leave-save")->click();
    EXPECT_TRUE(app.waitForRoute("/stage"));
    EXPECT_TRUE(page->isLeaving());
    // The page outlives the change of route: the stage lies above it until the pop below, so its
    // key can still be read.
    const QString key = page->editor().draftKey();
    const QString stored = test_support::waitFor(app.room().storage().draft(key));
    EXPECT_TRUE(stored.contains("Draft title")) << stored.toStdString();
    // Back on the editor, the pop is let through now.
    app.navigator()->pop();
    // The title is still typed in, yet no question comes, because the page already counts as
    // leaving.
    EXPECT_TRUE(app.navigator()->requestPop());
    EXPECT_EQ(visibleLeaveQuestions(), 0);
}

TEST(EditorPageFlow, SubmitLeavesForTheStageWithoutAsking)
{
    EditorApp app;
    // Registered before the click, since the submit request needs an answer for the page to move
    // on to the stage.
    app.site.respond("POST", "/api/articles", FakeSite::ok(Json{{"id", 77}}));
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->titleField(), "  Title  ");
    page->bodyField()->setFocus();
    QTest::keyClicks(page->bodyField(), "Body text");
    ASSERT_TRUE(page->editor().isDirty());
    EXPECT_EQ(page->submitButton()->text(), "发布文章");
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    EXPECT_TRUE(app.waitForRoute("/stage"));
    EXPECT_EQ(visibleLeaveQuestions(), 0);
    const auto posts = app.site.requests("/api/articles");
    // Guards the index below, and shows that one click sent one request.
    ASSERT_EQ(posts.size(), 1);
    // Typed with two spaces on either side; the request carries the title trimmed.
    EXPECT_EQ(Json::parse(posts[0].body.toStdString())["title"], "Title");
}

TEST(EditorPageFlow, PreviewFollows180MillisecondsAfterTheLastKey)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    articles::EditorPreviewCard *preview = page->previewCard();
    EXPECT_EQ(preview->value().site, app.site.origin());
    EXPECT_TRUE(preview->emptyLine()->isVisible());

    page->bodyField()->setFocus();
    QTest::keyClicks(page->bodyField(), "# Heading");
    // Started after the last key, so it reads slightly less than the time the preview timer has
    // really run.
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    // Typed faster than one key per 180 ms: nothing rendered yet.
    EXPECT_EQ(preview->value().content, "");
    EXPECT_TRUE(page->previewTimer()->isActive());
    EXPECT_EQ(page->previewTimer()->interval(), 180);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->value().content == "# Heading"; }, 3000));
    // Qt's coarse timers may fire up to 5 % early, and this clock started after the timer did.
    EXPECT_GE(sinceLastKey.elapsed(), 150);
    EXPECT_FALSE(preview->emptyLine()->isVisible());
    EXPECT_EQ(preview->value().cookie, app.room().siteClient().cookie());
    EXPECT_TRUE(preview->value().cookie.has_value());

    // Picking a view updates at once.
    QTest::keyClicks(page->bodyField(), "!");
    // The "!" has started a new wait of 180 ms. The click renders the text and also stops that
    // wait, so no second update follows.
    page->toolbar()->viewChip("split")->click();
    EXPECT_EQ(preview->value().content, "# Heading!");
    EXPECT_FALSE(page->previewTimer()->isActive());
}

// The path and the body are locals of the coroutine, so they live in its frame until the login has
// finished. The room is held by reference and has to outlive the task.
QCoro::Task<void> signInAs42(room_engine::RoomController &room)
{
    const QString path = QStringLiteral("/api/auth/login");
    Json body{{"username", "user42"}, {"password", "pw42"}};
    co_await room.login(path, std::move(body));
}

TEST(EditorPageFlow, SignedOutCardSignsInThenLoads)
{
    EditorApp app;
    int dialogs = 0;
    // Replaces the login dialog with a direct login and counts the calls, which shows below that
    // one click asks once.
    app.context().showSiteLogin = [&](QWidget *) {
        ++dialogs;
        return signInAs42(app.room());
    };
    app.context().navigate("/editor");
    articles::EditorPage *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        page = qobject_cast<articles::EditorPage *>(app.navigator()->currentPage());
        return page && !page->editor().isLoading();
    }, 5000));
    // Loading also ends for a visitor without an account; the card then takes the place of the
    // form and the toolbar.
    EXPECT_TRUE(page->signInCard()->isVisible());
    EXPECT_FALSE(page->form()->isVisible());
    EXPECT_FALSE(page->toolbar()->isVisible());

    auto *signIn = page->signInCard()->findChild<QPushButton *>("editor-sign-in");
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->text(), "去登录");
    QTest::mouseClick(signIn, Qt::LeftButton);
    // The form appears after the login and the load that follows it, both of which run on after
    // the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->form()->isVisible(); }, 5000));
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(page->signInCard()->isVisible());
    EXPECT_TRUE(page->toolbar()->isVisible());
    // The site names three categories, but this account is offered two, and "其他" is the one chosen
    // at the start.
    EXPECT_EQ(page->categoryPicker()->count(), 2);
    EXPECT_EQ(page->categoryPicker()->currentText(), "其他");
    EXPECT_GE(app.site.requests("/api/article-categories").size(), 1);
}

TEST(EditorPageFlow, EnterContinuesATaskListAsOneUndoStepButNotWhileComposing)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    articles::EditorBodyField *body = page->bodyField();
    body->setFocus();
    QTest::keyClicks(body, "- [x] done");
    QTest::keyClick(body, Qt::Key_Return);
    // The new item starts unchecked although the one above it is done.
    EXPECT_EQ(body->text(), "- [x] done\n- [ ] ");
    EXPECT_EQ(contentField(*page), "- [x] done\n- [ ] ");
    // One undo takes back the line break and the marker together and leaves the typed line alone.
    body->undo();
    EXPECT_EQ(body->text(), "- [x] done");
    body->redo();
    // The redo restores the empty item. Enter on an empty item ends the list: its marker goes and
    // the bare line stays.
    QTest::keyClick(body, Qt::Key_Return);
    EXPECT_EQ(body->text(), "- [x] done\n");

    // While an input method composes, Enter passes as typed.
    QTest::keyClicks(body, "- a");
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(body, &preedit);
    EXPECT_TRUE(body->composing());
    QTest::keyClick(body, Qt::Key_Return);
    // The "ni" being composed is not part of the text yet, and no "- " was added after the line
    // break.
    EXPECT_EQ(body->text(), "- [x] done\n- a\n");
    // An event without preedit text ends the composition, here while committing the character.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(body, &commit);
    EXPECT_FALSE(body->composing());

    // In HTML nothing is continued.
    const int index = page->formatPicker()->findData(QStringLiteral("html"));
    // Setting the index from code would not emit activated, the signal of a user's choice, so it
    // is emitted directly.
    emit page->formatPicker()->activated(index);
    selectInBody(*page, "- b", 3, 3);
    QTest::keyClick(body, Qt::Key_Return);
    EXPECT_EQ(body->text(), "- b\n");
}

TEST(EditorPageFlow, CountLineCountsCodePoints)
{
    EditorApp app;
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    // Two characters outside the basic plane: four UTF-16 units, two code points.
    selectInBody(*page, QString::fromUtf8("a\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 0, 0);
    // With the "a" the text measures five UTF-16 units, but the line shows 3.
    EXPECT_EQ(page->countLine()->text(), "3 字符 · 草稿自动保存在当前站点与账号下");
}

} // namespace
} // namespace articles_editor_page_test

namespace articles_editor_page_test {
namespace {

TEST(EditorPageFlow, AnotherRouteDropsTheOldEditorWithoutItsDraftAndLoadsTheArticle)
{
    EditorApp app;
    app.site.respond("GET", "/api/user/articles/5",
                     FakeSite::ok(Json{{"title", "站点标题"}, {"content", "正文"}, {"category", "随笔"}}));
    app.signIn();
    articles::EditorPage *page = app.open();
    ASSERT_NE(page, nullptr);
    // Taken now, because after the change of route the page holds another editor with a key of its
    // own.
    const QString newKey = page->editor().draftKey();
    QTest::keyClicks(page->titleField(), "unsaved");
    ASSERT_TRUE(page->editor().isDirty());

    // The same page object takes the new route, so the pointer stays valid while page->editor()
    // gives the new editor.
    page->setRoute("/editor?id=5");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor().isLoading(); }, 5000));
    EXPECT_EQ(page->editor().id(), "5");
    EXPECT_EQ(page->titleField()->text(), "站点标题");
    EXPECT_EQ(page->bodyField()->text(), "正文");
    EXPECT_EQ(page->categoryPicker()->currentText(), "随笔");
    EXPECT_EQ(page->submitButton()->text(), "保存更新");
    EXPECT_FALSE(page->statusPicker()->isVisibleTo(page));
    // Gives a late write of the old draft time to happen; without the wait the check below could
    // pass too early.
    QTest::qWait(500);
    EXPECT_EQ(test_support::waitFor(app.room().storage().draft(newKey)), "");
}

} // namespace
} // namespace articles_editor_page_test
