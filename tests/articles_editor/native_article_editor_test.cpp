/*
 * Drives NativeArticleEditor over the fake site, from construction through loading, editing,
 * submitting, summarizing and agent changes to a change of account. The tests follow three copies
 * of an article: the editable fields, savedFields() as the site version, and the device copy under
 * draftKey(); dirty is the difference between the first two. Answers have to be scripted before
 * the editor asks for them. Moving the rig's clock triggers the delayed device copy, while a head
 * delay on an answer leaves a gap in which a test can edit, discard or dispose.
 */
#include "editor_fixture.h"

namespace articles_editor_test {
namespace {

using articles::NativeArticleEditor;

QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const core::ApiFailure &failure) {
        // With a status code the result reads "message 409", without one just the message, so a
        // case can also tell that no code was set. Other exception types pass through and fail the
        // test.
        return failure.message() + (failure.statusCode() ? u' ' + QString::number(*failure.statusCode()) : QString());
    }
    return QStringLiteral("(no failure)");
}

// ---- construction and registration ----------------------------------------------------------------

TEST_F(EditorTest, FreshEditorHoldsTheDefaultsInOrderAndIsRegistered)
{
    auto editor = makeEditor();
    // Compared as dumped text, so the order of the keys and the difference between null and an
    // empty string count too.
    EXPECT_EQ(core::jsonDump(editor->fields()),
              R"({"title":"","category":"其他","read_time":"5 min","excerpt":"","content":"","content_format":"markdown","cover_image":null,"cover_image_asset_id":null,"status":"published"})");
    EXPECT_EQ(editor->revision(), QStringLiteral("b0627df1489a6ee4da607b895de5152d3f62ba8460b7ea1936824878d67e4b0a"));
    EXPECT_FALSE(editor->isDirty());
    EXPECT_TRUE(editor->isLoading());
    EXPECT_EQ(editor->draftKey(), draftKey("42"));
    EXPECT_EQ(articles::openArticleDraft(controller, editor->draftKey()), editor.get());
    EXPECT_TRUE(site.requests("/api/user/profile").isEmpty());
}

TEST_F(EditorTest, RouteIdIsDecodedAndEncodedAgainOnlyInThePath)
{
    auto editor = makeEditor(QStringLiteral("/editor?x=1&id=a%2Fb%20c"));
    // a%2Fb%20c in the route becomes the id a/b c. The path needs it encoded again, or the slash
    // would split the id into two path segments.
    EXPECT_EQ(editor->id(), QStringLiteral("a/b c"));
    EXPECT_EQ(editor->draftKey(), draftKey("42", QStringLiteral("a/b c")));
    EXPECT_EQ(editor->articleReadPath(), QStringLiteral("/api/user/articles/a%2Fb%20c"));
}

TEST_F(EditorTest, TheEditorMadeLastForAKeyIsTheRegisteredOne)
{
    auto first = makeEditor();
    auto second = makeEditor();
    EXPECT_EQ(controller.articleDrafts().value(draftKey("42")), second.get());
    // The first editor no longer holds the entry, so disposing it must leave the second one's
    // registration in place; removing by key alone would break this.
    first->dispose();
    EXPECT_EQ(controller.articleDrafts().value(draftKey("42")), second.get());
    second->dispose();
    EXPECT_FALSE(controller.articleDrafts().contains(draftKey("42")));
}

// Switching the translation moves the editor to another scope, which hides the draft of the
// first until it is switched back.
TEST(EditorScope, ContentTranslationOfTheProductionSiteGivesItsOwnDraftKey)
{
    core::BuildSettings production;
    // The fake site's host counts as a production host here, which lets the language into the key;
    // under the default settings the other tests see no such part. Translation is on without being
    // set, as the first key already holds en.
    production.productionHosts = {QStringLiteral("127.0.0.1")};
    EditorRig rig(production);
    for (const QByteArray &prefix : {QByteArray("/api"), QByteArray("/en-api")})
        rig.site.respond("GET", prefix + "/article-categories", FakeSite::ok(Json::array({Json{{"name", "其他"}}})));
    rig.signIn(42);
    const QString translatedKey = QStringLiteral("article-editor:") + rig.origin() + QStringLiteral(":42:en:new");
    auto editor = rig.open();
    EXPECT_EQ(editor->draftKey(), translatedKey);
    // The clock stands still from here on, so this edit reaches its device copy through the switch
    // of scope and not through the delay.
    editor->change(QStringLiteral("title"), "translated");

    // Changes one option in a copy of the current settings, so the site address and the rest are
    // kept. The wait covers the controller; the editor's own reload is awaited separately.
    const auto translate = [&rig](bool on) {
        core::RoomSettings settings = rig.controller.settings();
        Json options = settings.options();
        options["contentTranslation"] = on;
        settings.setOptions(options);
        test_support::waitFor(rig.controller.configure(settings));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.controller.isLoading(); }, 5000));
    };
    translate(false);
    EXPECT_EQ(editor->draftKey(), rig.draftKey("42"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->isLoading(); }, 5000));
    EXPECT_EQ(editor->fieldText("title"), QString());

    translate(true);
    EXPECT_EQ(editor->draftKey(), translatedKey);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->isLoading(); }, 5000));
    EXPECT_EQ(editor->fieldText("title"), QStringLiteral("translated"));
    EXPECT_EQ(editor->notice(), QStringLiteral("已恢复本机草稿"));
}

// ---- loading ---------------------------------------------------------------------------------------

TEST(EditorLoad, SignedOutEndsTheLoadWithoutRequests)
{
    EditorRig rig;
    auto editor = rig.open();
    EXPECT_FALSE(editor->isLoading());
    EXPECT_TRUE(rig.site.requests("/api/user/profile").isEmpty());
    EXPECT_EQ(editor->draftKey(), rig.draftKey("guest"));
}

TEST_F(EditorTest, LoadsAnArticleAndChoosesAnAllowedCategory)
{
    struct Case
    {
        const char *role;
        Json categories;
        Json article;
        const char *category;
    };
    const Json three = Json::array({Json{{"name", "随笔"}}, Json{{"name", "公告"}}, Json{{"name", "其他"}}});
    const Json noOther = Json::array({Json{{"name", "公告"}}, Json{{"name", "随笔"}}});
    // The article's category stays if it is in the list and open to the role; 公告 is open to
    // moderators alone. Otherwise 其他 is taken, then the first open category, then an empty text.
    // With 公告 and 随笔 but no 其他, a user therefore gets 随笔 and a super_admin 公告. A category answer
    // that is no list leaves nothing to choose.
    const Case cases[] = {
        {"user", three, Json{{"category", "随笔"}}, "随笔"},
        {"user", three, Json{{"category", "公告"}}, "其他"},
        {"admin", three, Json{{"category", "公告"}}, "公告"},
        {"user", three, Json{{"category", "不存在"}}, "其他"},
        {"user", noOther, Json{{"category", "不存在"}}, "随笔"},
        {"super_admin", noOther, Json{{"category", "不存在"}}, "公告"},
        {"user", Json::array({Json{{"name", "公告"}}}), Json{{"category", "不存在"}}, ""},
        {"user", Json{{"not", "a list"}}, Json::object(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + core::jsonDump(c.categories) + " " + core::jsonDump(c.article));
        setRole("42", c.role);
        site.http().respondOnly("GET", "/api/article-categories", FakeSite::ok(c.categories));
        const bool moderator = std::string(c.role) != "user";
        const QByteArray path = moderator ? "/api/moderation/articles/9" : "/api/user/articles/9";
        Json article = c.article;
        article["title"] = "标题";
        article["unknown"] = "dropped";
        site.http().respondOnly("GET", path, FakeSite::ok(article));
        auto editor = open(QStringLiteral("/editor?id=9"));
        EXPECT_EQ(editor->error(), QString());
        EXPECT_EQ(editor->isModerator(), moderator);
        EXPECT_EQ(editor->fieldText("category"), QString::fromUtf8(c.category));
        EXPECT_EQ(editor->fieldText("title"), QStringLiteral("标题"));
        EXPECT_FALSE(editor->fields().contains("unknown"));
        // The category chosen on loading goes into the site version too; otherwise a 公告 article
        // opened by a plain user would be dirty before any edit.
        EXPECT_EQ(core::jsonDump(editor->savedFields()), core::jsonDump(editor->fields()));
        EXPECT_FALSE(editor->isLoading());
    }
}

TEST_F(EditorTest, ArticleValuesKeepTheirKindsAndNullsAndTheFieldOrder)
{
    // The answer names three fields in another order than the editor's. Missing ones keep their
    // defaults, the null excerpt stays null, 31 stays a number and the editor's own order is kept.
    site.http().respondOnly("GET", "/api/user/articles/9",
                            FakeSite::ok(Json{{"status", "draft"}, {"cover_image_asset_id", 31}, {"excerpt", nullptr}}));
    auto editor = open(QStringLiteral("/editor?id=9"));
    EXPECT_EQ(core::jsonDump(editor->fields()),
              R"({"title":"","category":"其他","read_time":"5 min","excerpt":null,"content":"","content_format":"markdown","cover_image":null,"cover_image_asset_id":31,"status":"draft"})");
}

TEST_F(EditorTest, RestoresTheLocalDraftOverTheSiteVersion)
{
    site.http().respondOnly("GET", "/api/user/articles/9", FakeSite::ok(Json{{"title", "site"}, {"content", "body"}}));
    // The device copy is merged field by field: its title wins, the content it lacks comes from
    // the site, and its category 公告 is checked like one from the site, so a plain user gets 其他.
    storeLocalDraft(draftKey("42", "9"),
                    QStringLiteral(R"({"fields":{"title":"local","category":"公告","bogus":1},"savedAt":"x"})"));
    auto editor = open(QStringLiteral("/editor?id=9"));
    EXPECT_EQ(editor->fieldText("title"), QStringLiteral("local"));
    EXPECT_EQ(editor->fieldText("content"), QStringLiteral("body"));
    EXPECT_EQ(editor->fieldText("category"), QStringLiteral("其他"));
    EXPECT_EQ(editor->notice(), QStringLiteral("已恢复本机草稿"));
    EXPECT_EQ(core::jsonText(editor->savedFields(), "title"), QStringLiteral("site"));
    EXPECT_TRUE(editor->isDirty());

    // Goes back to savedFields(), which restoring the draft left at the site's title, and clears
    // the device copy.
    test_support::waitFor(editor->discardDraft());
    EXPECT_EQ(editor->fieldText("title"), QStringLiteral("site"));
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->notice(), QStringLiteral("已恢复站点内容"));
    EXPECT_EQ(localDraft(draftKey("42", "9")), QString());
}

TEST_F(EditorTest, AnUndecodableLocalDraftKeepsTheSiteVersion)
{
    // Broken JSON, JSON that is no object, and an object whose fields entry is text: all three
    // must end the load with a notice, not an error, and leave the fields equal to the site
    // version.
    for (const char *stored : {"{not json", "[1,2]", R"({"fields":"text"})"}) {
        SCOPED_TRACE(stored);
        storeLocalDraft(draftKey("42"), QString::fromUtf8(stored));
        auto editor = open();
        EXPECT_EQ(editor->notice(), QStringLiteral("本机草稿无法读取，已保留站点内容"));
        EXPECT_FALSE(editor->isDirty());
        EXPECT_EQ(editor->error(), QString());
    }
}

TEST_F(EditorTest, ALoadFailureEndsInTheSitesMessage)
{
    site.http().respondOnly("GET", "/api/article-categories", FakeSite::failure(500, QStringLiteral("分类暂不可用")));
    auto editor = open();
    EXPECT_EQ(editor->error(), QStringLiteral("分类暂不可用"));
    EXPECT_FALSE(editor->isLoading());
}

TEST_F(EditorTest, ALoadAnsweredAfterDisposeTouchesNothing)
{
    site.http().respondOnly("GET", "/api/article-categories",
                            FakeSite::ok(Json::array({Json{{"name", "随笔"}}})).headDelay(150));
    auto editor = makeEditor();
    QSignalSpy spy(editor.get(), &NativeArticleEditor::changed);
    auto load = editor->initialize();
    // Makes sure the load is under way before dispose(); disposing earlier would not test a late
    // answer.
    ASSERT_TRUE(site.http().waitForRequests(site.http().requests().size() + 1));
    editor->dispose();
    // Taken after dispose(), so a signal sent by dispose() itself would not count against the late
    // answer.
    const int before = spy.count();
    test_support::waitFor(std::move(load));
    EXPECT_EQ(spy.count(), before);
    EXPECT_TRUE(editor->categories().empty());
    // Stays true because the disposed editor does not even take in the end of the load.
    EXPECT_TRUE(editor->isLoading());
}

// Dirty means the fields would be written as other text than the site version.
TEST_F(EditorTest, DirtyComparesTheWrittenText)
{
    site.http().respondOnly("GET", "/api/user/articles/9",
                            FakeSite::ok(Json{{"content", "正文"}, {"cover_image_asset_id", Json{{"id", 1}, {"tags", {"a"}}}}}));
    auto editor = open(QStringLiteral("/editor?id=9"));
    struct Case
    {
        const char *key;
        Json value;
        bool dirty;
    };
    // The same object with its keys swapped is other text, so it is dirty. 1.0 is written as 1.0
    // and not as 1, which is dirty too, while the unsigned 1u is written as 1 and is not. The text
    // "1" differs by its quotes.
    const Case cases[] = {
        {"cover_image_asset_id", Json{{"id", 1}, {"tags", {"a"}}}, false},
        {"cover_image_asset_id", Json{{"tags", {"a"}}, {"id", 1}}, true},
        {"cover_image_asset_id", Json{{"id", 1.0}, {"tags", {"a"}}}, true},
        {"cover_image_asset_id", Json{{"id", 1u}, {"tags", {"a"}}}, false},
        {"cover_image_asset_id", Json{{"id", 1}, {"tags", {"a", "b"}}}, true},
        {"cover_image_asset_id", Json{{"id", "1"}, {"tags", {"a"}}}, true},
        {"content", "正文 ", true},
        {"content", nullptr, true},
        {"content", "正文\n", true},
    };
    // This local hides the fixture's fake site for the rest of the test.
    const Json site = editor->savedFields();
    for (const Case &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.value));
        editor->change(QStringLiteral("cover_image_asset_id"), site["cover_image_asset_id"]);
        editor->change(QStringLiteral("content"), site["content"]);
        // Each case starts from the site values again, and this also checks that putting the old
        // value back clears the dirty state.
        ASSERT_FALSE(editor->isDirty());
        editor->change(QString::fromUtf8(c.key), c.value);
        EXPECT_EQ(editor->isDirty(), c.dirty);
    }
}

// ---- editing and the delayed device copy ------------------------------------------------------------

TEST_F(EditorTest, ABurstOfEditsWritesTheDeviceCopyOnce)
{
    auto editor = open();
    const QString key = draftKey("42");
    const qsizetype before = draftWrites(key);
    // Each edit restarts the delay: after three edits, each followed by 300 ms, 900 ms have passed
    // since the first but 300 since the last, and nothing is written. Another 150 ms make 450
    // since the last edit and the copy is due, so the delay must lie above 300 and at most at 450
    // ms.
    for (const char *title : {"a", "ab", "abc"}) {
        editor->change(QStringLiteral("title"), title);
        clock.advanceMilliseconds(300);
    }
    EXPECT_EQ(draftWrites(key), before);
    clock.advanceMilliseconds(150);
    EXPECT_TRUE(QTest::qWaitFor([&] { return draftWrites(key) == before + 1; }, 2000));
    const Json stored = Json::parse(core::toUtf8(localDraft(key)));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(core::jsonDump(stored["fields"]), core::jsonDump(editor->fields()));
    // Can be compared exactly because the editor takes the time from the rig's clock.
    EXPECT_EQ(stored["savedAt"], "2025-03-04T05:06:08.139Z");
    EXPECT_EQ(editor->notice(), QStringLiteral("草稿已保存到本机"));

    editor->change(QStringLiteral("title"), "abcd");
    clock.advanceMilliseconds(100);
    editor->dispose();
    clock.advanceMilliseconds(1000);
    // Gives a write that was started after all the time to show up; its absence cannot be waited
    // for directly.
    QTest::qWait(20);
    EXPECT_EQ(draftWrites(key), before + 1);
}

TEST_F(EditorTest, EditsAreRefusedForUnknownKeysAndWhileLoading)
{
    auto editor = makeEditor();
    editor->change(QStringLiteral("title"), "while loading");
    EXPECT_EQ(editor->fieldText("title"), QString());
    test_support::waitFor(editor->initialize());
    editor->change(QStringLiteral("author"), "x");
    EXPECT_FALSE(editor->fields().contains("author"));
    // A refused edit must not start the delay, or unchanged fields would be written to the device.
    EXPECT_FALSE(editor->hasPendingDraftSave());
}

TEST_F(EditorTest, AFailedDeviceWriteIsReported)
{
    auto editor = open();
    editor->change(QStringLiteral("title"), "t");
    // Set after the edit, so opening the editor is unaffected. saveDraft() answers false and also
    // ends the pending save, so the delay does not try again by itself.
    preferences.failWrites = true;
    EXPECT_FALSE(test_support::waitFor(editor->saveDraft()));
    EXPECT_EQ(editor->error(), QStringLiteral("本机草稿保存失败，请重试"));
    EXPECT_FALSE(editor->hasPendingDraftSave());
}

// ---- submitting ------------------------------------------------------------------------------------

void fillIn(NativeArticleEditor &editor)
{
    // The spaces and newlines show where trimming happens, and 随笔 is open to a plain user. The
    // reading time keeps its default of 5 min, so the fields that submit() requires are all
    // filled.
    editor.change(QStringLiteral("title"), "  标题  ");
    editor.change(QStringLiteral("content"), "\n正文\n\n");
    editor.change(QStringLiteral("category"), "随笔");
}

TEST_F(EditorTest, SubmitSendsTheRightRequestWithTrimmedTextOnTheWire)
{
    struct Case
    {
        const char *role;
        QString route;
        QByteArray method;
        QByteArray path;
        const char *notice;
    };
    const Case cases[] = {
        {"user", QStringLiteral("/editor"), "POST", "/api/articles", "文章已发布"},
        {"admin", QStringLiteral("/editor"), "POST", "/api/articles", "文章已发布"},
        {"user", QStringLiteral("/editor?id=a%20b"), "PUT", "/api/user/articles/a%20b", "文章已保存"},
        {"admin", QStringLiteral("/editor?id=a%20b"), "POST", "/api/moderation/articles/a%20b/save", "文章已保存"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.path.toStdString());
        setRole("42", c.role);
        // chopped(5) takes off "/save", giving the path a moderator loads the article from; for a
        // user, loading and saving share one path.
        site.http().respondOnly("GET", c.path.endsWith("/save") ? c.path.chopped(5) : c.path,
                                FakeSite::ok(Json{{"category", "随笔"}}));
        const Json reply{{"success", true}, {"data", Json{{"id", 77}}}, {"message", "ok"}};
        site.http().respondOnly(c.method, c.path, test_support::ScriptedResponse::json(200, QByteArray::fromStdString(reply.dump())));
        auto editor = open(c.route);
        fillIn(*editor);
        // For a user's edit the load has already asked for this path, so the submit is counted as
        // one request on top.
        const qsizetype sent = site.requests(c.path).size();
        const std::optional<Json> answer = test_support::waitFor(editor->submit());
        ASSERT_TRUE(answer);
        EXPECT_EQ(core::jsonDump(*answer), core::jsonDump(reply));
        const QList<test_support::RecordedRequest> requests = site.requests(c.path);
        ASSERT_EQ(requests.size(), sent + 1);
        EXPECT_EQ(requests.last().method, c.method);
        const Json body = bodyOf(requests.last());
        EXPECT_EQ(body["title"], "标题");
        EXPECT_EQ(body["content"], "正文");
        // Nine, as in the default fields: the whole article is sent, not just what changed.
        EXPECT_EQ(body.size(), 9u);
        // Trimming touches the request alone. The site version becomes the untrimmed fields, so
        // the spaces still in the title do not make the editor dirty.
        EXPECT_EQ(editor->fieldText("title"), QStringLiteral("  标题  "));
        EXPECT_FALSE(editor->isDirty());
        EXPECT_FALSE(editor->isSaving());
        EXPECT_EQ(editor->notice(), QString::fromUtf8(c.notice));
        EXPECT_EQ(editor->error(), QString());
        EXPECT_EQ(localDraft(editor->draftKey()), QString());
    }
}

TEST(EditorSubmit, RefusedSubmitsSayWhy)
{
    EditorRig rig;
    auto signedOut = rig.open();
    EXPECT_FALSE(test_support::waitFor(signedOut->submit()));
    EXPECT_EQ(signedOut->error(), QStringLiteral("请先登录"));

    rig.signIn(42);
    struct Case
    {
        const char *key;
        Json value;
        const char *error;
    };
    // Text of spaces or newlines counts as missing, and so does null. 公告 exists in the list but is
    // not open to a plain user, so it is refused with the same words as an unknown category.
    const Case cases[] = {
        {"title", "   ", "请填写标题、分类、阅读时长与正文"},
        {"read_time", nullptr, "请填写标题、分类、阅读时长与正文"},
        {"content", "\n", "请填写标题、分类、阅读时长与正文"},
        {"category", "公告", "请选择有效的文章分类"},
        {"category", "不存在", "请选择有效的文章分类"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        auto editor = rig.open();
        fillIn(*editor);
        editor->change(QString::fromUtf8(c.key), c.value);
        EXPECT_FALSE(test_support::waitFor(editor->submit()));
        EXPECT_EQ(editor->error(), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(rig.requestsTo("/api/articles"), 0);
}

TEST_F(EditorTest, SubmitFailureKeepsTheLocalDraftAndReportsTheSite)
{
    site.http().respondOnly("POST", "/api/articles", FakeSite::failure(422, QStringLiteral("标题重复")));
    auto editor = open();
    fillIn(*editor);
    EXPECT_FALSE(test_support::waitFor(editor->submit()));
    EXPECT_EQ(editor->error(), QStringLiteral("标题重复"));
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->isDirty());
    // The clock was not moved, so this copy was written by submit() itself and not by the delayed
    // save.
    EXPECT_NE(localDraft(draftKey("42")), QString());
}

// The site stored the article; only the device copy could not be cleared.
TEST_F(EditorTest, AStoredArticleIsReportedStoredWhenClearingTheDraftFails)
{
    site.http().respondOnly("POST", "/api/articles", FakeSite::ok(Json{{"id", 5}}).headDelay(100));
    auto editor = open();
    fillIn(*editor);
    auto submit = editor->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/articles").isEmpty(); }, 5000));
    EXPECT_TRUE(editor->isSaving());
    editor->change(QStringLiteral("title"), "ignored while saving");
    // Set only once the request is out, so that saving the draft before it still works and the
    // failure falls on clearing the copy.
    preferences.failWrites = true;
    const std::optional<Json> reply = test_support::waitFor(std::move(submit));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["data"]["id"], 5);
    EXPECT_EQ(editor->notice(), QStringLiteral("文章已发布"));
    EXPECT_EQ(editor->error(), QStringLiteral("草稿保存失败"));
    EXPECT_FALSE(editor->isSaving());
    EXPECT_FALSE(editor->isDirty());
    // The edit made during saving was refused; had it been accepted, the fields would differ from
    // what was sent.
    EXPECT_EQ(editor->fieldText("title"), QStringLiteral("  标题  "));
}

// A discard while the request runs puts the old site version back into the fields; the site
// version is then what was sent, so the editor stays dirty.
TEST_F(EditorTest, DiscardDuringSubmitKeepsTheSentFieldsAsTheSiteVersion)
{
    site.http().respondOnly("POST", "/api/articles", FakeSite::ok(Json{{"id", 5}}).headDelay(100));
    auto editor = open();
    fillIn(*editor);
    // Copied before the discard, which overwrites the fields. Unlike an edit, a discard is
    // accepted while the editor is saving.
    const Json sent = editor->fields();
    auto submit = editor->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/articles").isEmpty(); }, 5000));
    test_support::waitFor(editor->discardDraft());
    EXPECT_EQ(editor->fieldText("title"), QString());
    ASSERT_TRUE(test_support::waitFor(std::move(submit)));
    EXPECT_EQ(core::jsonDump(editor->savedFields()), core::jsonDump(sent));
    EXPECT_TRUE(editor->isDirty());
}

TEST_F(EditorTest, ASecondSubmitWhileTheFirstRunsSendsNothing)
{
    site.http().respondOnly("POST", "/api/articles", FakeSite::ok(Json{{"id", 5}}).headDelay(100));
    auto editor = open();
    fillIn(*editor);
    auto first = editor->submit();
    auto second = editor->submit();
    // The second call ends empty while the answer to the first is still held back by its delay.
    EXPECT_FALSE(test_support::waitFor(std::move(second)));
    EXPECT_TRUE(test_support::waitFor(std::move(first)));
    EXPECT_EQ(requestsTo("/api/articles"), 1);
}

// Whoever awaits the submit learns that the site stored the article, so that it does not send it
// again; the disposed editor itself takes nothing of the answer.
TEST_F(EditorTest, ASubmitAnsweredAfterDisposeStillReturnsTheReply)
{
    site.http().respondOnly("POST", "/api/articles", FakeSite::ok(Json{{"id", 5}}).headDelay(100));
    auto editor = open();
    fillIn(*editor);
    const Json saved = editor->savedFields();
    auto submit = editor->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("/api/articles") == 1; }, 5000));
    // Made after the request has gone out, so the signals of the saving phase are left out; the
    // count of zero then covers dispose() as well as the late answer.
    QSignalSpy spy(editor.get(), &NativeArticleEditor::changed);
    editor->dispose();
    const std::optional<Json> reply = test_support::waitFor(std::move(submit));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["data"]["id"], 5);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(core::jsonDump(editor->savedFields()), core::jsonDump(saved));
    // Still the notice of the draft saved before sending; the success notice and the clearing of
    // the device copy are both skipped after dispose().
    EXPECT_EQ(editor->notice(), QStringLiteral("草稿已保存到本机"));
    EXPECT_NE(localDraft(draftKey("42")), QString());
}

// ---- excerpt ---------------------------------------------------------------------------------------

TEST_F(EditorTest, SummarizeSetsTheExcerptFromTheSite)
{
    site.http().respondOnly("POST", "/api/articles/summarize", FakeSite::ok(Json{{"excerpt", "摘要"}}));
    auto editor = open();
    test_support::waitFor(editor->summarize());
    EXPECT_EQ(editor->summaryNotice(), QStringLiteral("先写下正文再生成摘要"));
    EXPECT_TRUE(site.requests("/api/articles/summarize").isEmpty());

    editor->change(QStringLiteral("content"), "  正文  ");
    test_support::waitFor(editor->summarize());
    EXPECT_EQ(editor->fieldText("excerpt"), QStringLiteral("摘要"));
    EXPECT_EQ(editor->summaryNotice(), QStringLiteral("摘要已生成"));
    EXPECT_FALSE(editor->isSummarizing());
    EXPECT_EQ(core::jsonDump(bodyOf(site.requests("/api/articles/summarize").last())),
              R"({"content":"正文","content_format":"markdown"})");
    EXPECT_TRUE(editor->hasPendingDraftSave());
}

TEST_F(EditorTest, SummarizeOvertakenOrFailing)
{
    site.http().respondOnly("POST", "/api/articles/summarize", FakeSite::ok(Json{{"excerpt", "摘要"}}).headDelay(100));
    auto editor = open();
    fillIn(*editor);
    editor->change(QStringLiteral("content"), "正文");
    auto summary = editor->summarize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/articles/summarize").isEmpty(); }, 5000));
    // The submit is refused while the summary runs, but edits are not; the changed content then
    // makes the late excerpt stale, so it is dropped.
    EXPECT_FALSE(test_support::waitFor(editor->submit()));
    EXPECT_EQ(requestsTo("/api/articles"), 0);
    editor->change(QStringLiteral("content"), "正文改了");
    test_support::waitFor(std::move(summary));
    EXPECT_EQ(editor->summaryNotice(), QStringLiteral("正文或摘要已变化，请重新生成"));
    EXPECT_EQ(editor->fieldText("excerpt"), QString());

    site.http().respondOnly("POST", "/api/articles/summarize", FakeSite::failure(503, QStringLiteral("摘要服务繁忙")));
    test_support::waitFor(editor->summarize());
    EXPECT_EQ(editor->summaryNotice(), QStringLiteral("摘要服务繁忙"));
    EXPECT_FALSE(editor->isSummarizing());

    site.http().respondOnly("POST", "/api/articles/summarize", FakeSite::ok(Json{{"excerpt", "晚了"}}).headDelay(100));
    auto late = editor->summarize();
    // The third request of this test, after the overtaken and the failed one; dispose() has to
    // wait until it is out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.requests("/api/articles/summarize").size() == 3; }, 5000));
    editor->dispose();
    test_support::waitFor(std::move(late));
    EXPECT_EQ(editor->fieldText("excerpt"), QString());
    // Left true, as the disposed editor ignores the end of the request along with its excerpt.
    EXPECT_TRUE(editor->isSummarizing());
}

// ---- agent changes ---------------------------------------------------------------------------------

TEST_F(EditorTest, AgentChangesAreCheckedBeforeAnythingIsApplied)
{
    auto loading = makeEditor();
    // The revision is right here, so the refusal comes from loading alone.
    EXPECT_EQ(failureOf([&] { loading->applyAgentDraft(loading->revision(), Json{{"title", "t"}}); }),
              QStringLiteral("文章正在操作，请稍后重试"));

    auto editor = open();
    const QString revision = editor->revision();
    struct Case
    {
        QString revision;
        Json changes;
        const char *failure;
    };
    // The changes are judged as a whole: in the second case the title is valid, and in the third
    // the content comes before the bad title, yet nothing may be applied, which the unchanged
    // revision shows. Of these failures only the stale revision carries status 409.
    const Case cases[] = {
        {QStringLiteral("0000"), Json{{"title", "t"}}, "草稿已被修改，请重新读取并比较差异 409"},
        {revision, Json{{"title", "t"}, {"author", "x"}}, "文章字段无效"},
        {revision, Json{{"content", "c"}, {"title", 3}}, "文章字段必须是文本"},
        {revision, Json{{"excerpt", nullptr}}, "文章字段必须是文本"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.changes));
        EXPECT_EQ(failureOf([&] { editor->applyAgentDraft(c.revision, c.changes); }), QString::fromUtf8(c.failure));
        EXPECT_EQ(editor->revision(), revision);
    }

    editor->change(QStringLiteral("title"), "typed");
    const qsizetype writes = draftWrites(draftKey("42"));
    // The revision is read again, as the typed title changed the draft. The cover fields take a
    // number or null, unlike the text fields above.
    editor->applyAgentDraft(editor->revision(), Json{{"cover_image_asset_id", 12}, {"cover_image", nullptr}, {"excerpt", "e"}});
    EXPECT_EQ(editor->fields()["cover_image_asset_id"], 12);
    EXPECT_EQ(editor->fieldText("excerpt"), QStringLiteral("e"));
    clock.advanceMilliseconds(1000);
    QTest::qWait(20);
    // Applying the agent's changes also drops the delayed save that typing had started; left
    // pending, it would have been written within these 1000 ms.
    EXPECT_EQ(draftWrites(draftKey("42")), writes);
}

// ---- account changes -------------------------------------------------------------------------------

TEST_F(EditorTest, AnAccountChangeKeepsTheOldDraftAndMovesTheEntry)
{
    // Account 42 is an admin and 7 a plain user, so isModerator() shows whether the role was
    // loaded again after the change.
    setRole("42", "admin");
    auto editor = open();
    editor->change(QStringLiteral("title"), "for 42");
    ASSERT_TRUE(editor->isModerator());
    QSignalSpy spy(editor.get(), &NativeArticleEditor::changed);

    signIn(7);
    // Found without moving the clock, so the account change itself has to save the pending edit,
    // and under the old key.
    const Json stored = Json::parse(core::toUtf8(localDraft(draftKey("42"))));
    EXPECT_EQ(stored["fields"]["title"], "for 42");
    EXPECT_EQ(editor->draftScope(), origin() + QStringLiteral(":7"));
    EXPECT_EQ(controller.articleDrafts().value(draftKey("7")), editor.get());
    EXPECT_FALSE(controller.articleDrafts().contains(draftKey("42")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->isLoading(); }, 5000));
    EXPECT_EQ(editor->fieldText("title"), QString());
    EXPECT_FALSE(editor->isModerator());
    EXPECT_FALSE(editor->hasPendingDraftSave());
    EXPECT_GT(spy.count(), 0);

    clock.advanceMilliseconds(1000);
    QTest::qWait(20);
    // Account 7 has edited nothing, so even after the delay no copy, and none of 42's title, may
    // turn up under its key.
    EXPECT_EQ(localDraft(draftKey("7")), QString());
}

} // namespace
} // namespace articles_editor_test
