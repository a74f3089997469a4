/*
 * Runs the agent's site tools against a local fake site and a fake tool server, covering
 * discovery, article editing, publishing and attachment upload. The fixture signs in account 42,
 * the test scripts the fake answers and options, and ready() then runs discovery and builds a
 * gateway from what it found. Tool calls go through that gateway, which puts approvals to a
 * scripted answer and records them in asked, and events in events. Options must be set before
 * ready(), because discovery reads them. Results are checked in the tool's answer or failure text,
 * in the open editor, and in what the fake site received.
 */
#include "site_tools_fixture.h"

#include "fake_asset_site.h"

#include <QCryptographicHash>
#include <QDir>

namespace agent_controller_test {
namespace {

using test_support::kNoFailure;

// The order matters: discovery is compared with this list element by element, and tests find the
// first server tool at index 5, right behind these five.
const char *const kSiteTools[] = {"article_read", "article_patch", "article_undo", "article_publish", "attachment_upload"};

QStringList namesOf(const QList<agent::AgentTool> &tools)
{
    QStringList names;
    for (const agent::AgentTool &tool : tools)
        names.append(tool.name);
    return names;
}

QStringList siteToolNames()
{
    QStringList names;
    for (const char *name : kSiteTools)
        names.append(QString::fromLatin1(name));
    return names;
}

// Entries in extra are written last, so they replace the defaults. Passing {"inputSchema", "text"}
// therefore gives a tool whose schema is a string instead of an object.
Json serverTool(const std::string &name, Json extra = Json::object())
{
    Json tool{{"name", name}, {"inputSchema", Json{{"type", "object"}, {"properties", {{"q", {{"type", "string"}}}}}}}};
    for (const auto &[key, value] : extra.items())
        tool[key] = value;
    return tool;
}

// Looks at the whole temp directory, so comparing two results assumes that nothing else creates or
// removes such folders in between.
QStringList uploadFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvessa-agent-upload-*")}, QDir::Dirs);
}

// Inherits the rig, so each test gets its own fake site, controller and workspace, and can use
// site, mcp, storage and controller directly.
class SiteToolsTest : public ::testing::Test, public SiteRig
{
protected:
    void SetUp() override { signIn(42); }

    // Call it after the options and the tools/list answer are set. The result lives on the heap
    // because the gateway's callbacks hold a pointer to the SiteTools object, which therefore must
    // not move.
    std::unique_ptr<SiteTools> ready()
    {
        auto tools = std::make_unique<SiteTools>(*this);
        test_support::waitFor(tools->discover());
        return tools;
    }
};

// ---- discovery -------------------------------------------------------------------------------

TEST_F(SiteToolsTest, WithServerToolsOffOnlyTheSiteToolsAndNoRequest)
{
    auto tools = ready();
    EXPECT_EQ(namesOf(tools->discovered), siteToolNames());
    // The rig starts with mcpEnabled false, so discovery must not contact the tool server even
    // though its endpoint is configured.
    EXPECT_TRUE(mcp.exchanges().isEmpty());
    // Only publishing and uploading ask first.
    for (const agent::AgentTool &tool : tools->discovered)
        EXPECT_EQ(tool.requiresApproval, tool.name == QLatin1String("article_publish") || tool.name == QLatin1String("attachment_upload"))
            << tool.name.toStdString();
}

TEST_F(SiteToolsTest, ServerToolsAreFilteredByNameAndAllowList)
{
    // The allow list names this 81-character tool, as it does "a.b" and "a b". Their absence from
    // the result therefore comes from the rule on names, while "unlisted" has a good name and is
    // dropped by the list.
    const std::string longName(81, 'w');
    setOptions(Json{{"mcpEnabled", true}, {"mcpAllowlist", "web_search,a.b,a b," + longName + ",plain-tool"}});
    // The entry that is not an object is skipped without failing discovery, unlike the objects
    // with wrongly typed fields in AMalformedEntryFailsTheWholeDiscovery.
    mcp.setResult("tools/list",
                  Json{{"tools", Json::array({serverTool("web_search", {{"description", "Search"}}), serverTool("a.b"),
                                              serverTool("a b"), serverTool(longName), serverTool("unlisted"), "not an object",
                                              serverTool("plain-tool", {{"description", nullptr}})})}});
    auto tools = ready();
    // Site tools come first, then the accepted server tools in the server's order, with the prefix
    // mcp_ added to their names.
    QStringList expected = siteToolNames();
    expected << QStringLiteral("mcp_web_search") << QStringLiteral("mcp_plain-tool");
    ASSERT_EQ(namesOf(tools->discovered), expected);
    const agent::AgentTool &search = tools->discovered[5];
    EXPECT_EQ(search.description, QStringLiteral("Search"));
    EXPECT_TRUE(search.requiresApproval);
    EXPECT_EQ(search.approvalSummary, QStringLiteral("执行外部 MCP 工具前，请确认工具与参数"));
    // A null description falls back to the server's own name for the tool, without the mcp_
    // prefix.
    EXPECT_EQ(tools->discovered[6].description, QStringLiteral("plain-tool"));
}

TEST_F(SiteToolsTest, AReferenceInsideAPropertyPassesDiscoveryButNotTheCall)
{
    setOptions(Json{{"mcpEnabled", true}});
    Json tool = serverTool("web_search");
    // The reference sits below a property, not at the top of the schema. Discovery passes the
    // properties on unchanged, and the refusal comes when the tool is called.
    tool["inputSchema"]["properties"]["q"] = Json{{"$ref", "#/definitions/query"}};
    tool["inputSchema"]["$defs"] = Json{{"query", {{"type", "string"}}}};
    mcp.setResult("tools/list", Json{{"tools", Json::array({tool})}});
    auto tools = ready();
    // Five site tools plus one server tool. No allow list is set in this test, and the server tool
    // is still offered.
    ASSERT_EQ(tools->discovered.size(), 6);
    EXPECT_EQ(tools->discovered[5].properties, tool["inputSchema"]["properties"]);
    EXPECT_EQ(tools->failureOf("mcp_web_search", Json{{"q", "x"}}), QStringLiteral("ApiFailure: 工具参数引用了未支持的协议，操作已停止"));
    // The schema is refused before the approval step, so the user is not asked about a call that
    // cannot run.
    EXPECT_TRUE(tools->asked.isEmpty());
}

TEST_F(SiteToolsTest, AMalformedEntryFailsTheWholeDiscovery)
{
    setOptions(Json{{"mcpEnabled", true}});
    // Each entry has one value of the wrong type: a numeric description, a numeric name, a text
    // schema, properties as an array, and a number inside required.
    const Json entries[] = {
        serverTool("web_search", {{"description", 7}}),
        Json{{"name", 3}},
        serverTool("web_search", {{"inputSchema", "text"}}),
        Json{{"name", "web_search"}, {"inputSchema", {{"properties", Json::array()}}}},
        Json{{"name", "web_search"}, {"inputSchema", {{"required", Json::array({1})}}}},
    };
    for (const Json &entry : entries) {
        SCOPED_TRACE(core::jsonDump(entry));
        mcp.setResult("tools/list", Json{{"tools", Json::array({entry})}});
        // Made afresh for each entry and used without a gateway, since discovery is expected to
        // fail before there are tools to build one from.
        agent::NativeAgentTools tools(controller);
        EXPECT_TRUE(test_support::failureText(tools.discover()).startsWith(QStringLiteral("TypeError: ")));
    }
}

TEST_F(SiteToolsTest, ServerAnswersHaveTheKeysAndTheCookieRedacted)
{
    setOptions(Json{{"mcpEnabled", true}});
    mcp.setResult("tools/list", Json{{"tools", Json::array({serverTool("web_search")})}});
    const QString cookie = controller.siteClient().cookie().value_or(QString());
    // With an empty cookie the c= part of the answer would hold nothing to redact, and the
    // comparison below would fail for the wrong reason.
    ASSERT_FALSE(cookie.isEmpty());
    mcp.setResult("tools/call", Json{{"content", Json::array({{{"type", "text"},
                                                               {"text", "k=model-key-5150 t=tool-key-7781 c=" + core::toUtf8(cookie)}}})}});
    auto tools = ready();
    // The two keys are the ones the rig stores in its settings. The single text part comes back as
    // a plain string, with each secret replaced where it stood and the text around it kept.
    EXPECT_EQ(tools->call("mcp_web_search", Json{{"q", "x"}}), Json("k=[redacted] t=[redacted] c=[redacted]"));
    ASSERT_EQ(tools->asked.size(), 1);
    EXPECT_EQ(tools->asked[0].arguments, (Json{{"q", "x"}}));
}

// ---- articles --------------------------------------------------------------------------------

Json article(const char *title)
{
    return Json{{"title", title}, {"category", "随笔"}, {"content", "正文"}, {"status", "draft"}};
}

TEST_F(SiteToolsTest, TheOpenDraftIsReadPatchedAndUndoneWithoutASecondEditor)
{
    site.respond("GET", "/api/user/articles/9", FakeSite::ok(article("原题")));
    auto editor = openEditor(QStringLiteral("/editor?id=9"));
    ASSERT_EQ(editor->error(), QString());
    auto tools = ready();
    // Counted after the editor has loaded the article. The last check compares against this
    // number, so a tool that loaded the article again instead of using the open editor would be
    // noticed.
    const qsizetype loads = site.requests("/api/user/articles/9").size();

    const Json read = tools->call("article_read", Json{{"id", "9"}});
    EXPECT_EQ(read["revision"], Json(core::toUtf8(editor->revision())));
    EXPECT_EQ(read["fields"], editor->fields());

    // Taken before the patch: it is the "before" side of the diff event and the state that undo
    // has to bring back.
    const Json before = editor->fields();
    const Json patched = tools->call("article_patch", Json{{"id", "9"}, {"revision", read["revision"]}, {"changes", {{"title", "新题"}}}});
    EXPECT_EQ(editor->fieldText("title"), QStringLiteral("新题"));
    EXPECT_EQ(patched, (Json{{"revision", core::toUtf8(editor->revision())}, {"savedLocally", true}}));
    // The savedLocally flag is backed by the storage: the draft is already there under the
    // editor's key when the call returns.
    EXPECT_FALSE(test_support::waitFor(storage.draft(editor->draftKey())).isEmpty());
    const auto diff = std::find_if(tools->events.cbegin(), tools->events.cend(), [](const agent::AgentEvent &event) { return event.type() == QLatin1String("diff"); });
    ASSERT_NE(diff, tools->events.cend());
    EXPECT_EQ(diff->text(), QStringLiteral("文章草稿"));
    // Both sides are JSON dumps of the complete field set, not just of the changed title, and the
    // revision is the one the patch returned.
    EXPECT_EQ(diff->data(), (Json{{"before", core::jsonDump(before)}, {"after", core::jsonDump(editor->fields())},
                                  {"articleId", "9"}, {"revision", patched["revision"]}}));

    // The first patch changed the revision, so the one from the read is now out of date and a
    // second patch with it gets the 409.
    EXPECT_EQ(tools->failureOf("article_patch", Json{{"id", "9"}, {"revision", read["revision"]}, {"changes", {{"title", "x"}}}}),
              QStringLiteral("ApiFailure 409: 草稿已被修改，请重新读取并比较差异"));
    // Uses the current revision, so the refusal can only be about the unknown field "author".
    EXPECT_EQ(tools->failureOf("article_patch", Json{{"id", "9"}, {"revision", patched["revision"]}, {"changes", {{"author", "x"}}}}),
              QStringLiteral("ApiFailure: 工具包含未知参数"));

    // Undo restores the old fields but reports the editor's revision after the undo. It also uses
    // up the record, which is why a second undo finds nothing to do.
    const Json undone = tools->call("article_undo", Json{{"id", "9"}});
    EXPECT_EQ(undone, (Json{{"revision", core::toUtf8(editor->revision())}}));
    EXPECT_EQ(editor->fields(), before);
    EXPECT_EQ(tools->failureOf("article_undo", Json{{"id", "9"}}), QStringLiteral("ApiFailure: 没有可撤销的 Agent 修改"));
    EXPECT_EQ(site.requests("/api/user/articles/9").size(), loads);
}

TEST_F(SiteToolsTest, UndoAfterTheUsersEditIsRefusedAndKeepsTheRecord)
{
    // A new article has no id, so the calls below leave "id" out and still reach this editor.
    auto editor = openEditor(QStringLiteral("/editor"));
    auto tools = ready();
    tools->call("article_patch", Json{{"revision", core::toUtf8(editor->revision())}, {"changes", {{"title", "agent"}}}});
    // Moves the draft on after the agent's patch. Undoing now would wipe out what the user typed,
    // so the tool must refuse and leave the title at "user".
    editor->change(QStringLiteral("title"), "user");
    const QString conflict = QStringLiteral("ApiFailure 409: 草稿已被修改，请重新读取并比较差异");
    EXPECT_EQ(tools->failureOf("article_undo", Json::object()), conflict);
    EXPECT_EQ(editor->fieldText("title"), QStringLiteral("user"));
    // Still the record, not "nothing to undo".
    EXPECT_EQ(tools->failureOf("article_undo", Json::object()), conflict);
}

TEST_F(SiteToolsTest, UnderTranslatedContentTheUsersEditorIsFoundToo)
{
    core::BuildSettings production;
    // The fake site runs on the local host. Listing that host as a production host gives the draft
    // key the "en" part asserted below, so the tools must look for the editor under that key too.
    production.productionHosts = {QStringLiteral("127.0.0.1")};
    SiteRig rig(production);
    rig.signIn(42);
    // Both prefixes answer with the same article, so the test does not depend on which of them a
    // load goes to.
    rig.site.respond("GET", "/en-api/user/articles/5", FakeSite::ok(article("translated")));
    rig.site.respond("GET", "/api/user/articles/5", FakeSite::ok(article("translated")));
    auto editor = rig.openEditor(QStringLiteral("/editor?id=5"));
    ASSERT_TRUE(editor->draftKey().endsWith(QStringLiteral(":42:en:5"))) << editor->draftKey().toStdString();
    SiteTools tools(rig);
    test_support::waitFor(tools.discover());
    // Counted while the user's editor is open. An unchanged count after the read and the patch
    // shows that the tools did not open a second draft.
    const qsizetype drafts = rig.controller.articleDrafts().size();
    const Json read = tools.call("article_read", Json{{"id", "5"}});
    EXPECT_EQ(read["revision"], Json(core::toUtf8(editor->revision())));
    tools.call("article_patch", Json{{"id", "5"}, {"revision", read["revision"]}, {"changes", {{"excerpt", "e"}}}});
    EXPECT_EQ(editor->fieldText("excerpt"), QStringLiteral("e"));
    EXPECT_EQ(rig.controller.articleDrafts().size(), drafts);
}

TEST_F(SiteToolsTest, ArticleToolsRefuseBadIdsAndSignedOutUsers)
{
    auto tools = ready();
    // Each id breaks one rule. This one is made of digits but has 129 characters, while "a/b" is
    // short and fails because of the slash.
    EXPECT_EQ(tools->failureOf("article_read", Json{{"id", std::string(129, '1')}}), QStringLiteral("ApiFailure: 工具参数长度无效"));
    EXPECT_EQ(tools->failureOf("article_read", Json{{"id", "a/b"}}), QStringLiteral("ApiFailure: 文章 ID 无效"));
    // Id 9 is well formed, so after the logout the missing sign-in is what stops the call.
    test_support::waitFor(controller.logout());
    EXPECT_EQ(tools->failureOf("article_read", Json{{"id", "9"}}), QStringLiteral("ApiFailure: 请登录后操作文章"));
    EXPECT_TRUE(site.requests("/api/user/articles").isEmpty());
}

TEST_F(SiteToolsTest, AnAccountSwitchDuringTheLoadStopsTheTool)
{
    // The 400 ms delay keeps the load pending while the other account signs in.
    site.respond("GET", "/api/user/articles/10", FakeSite::ok(article("slow")).headDelay(400));
    auto tools = ready();
    // A QCoro task starts running when it is created, so the load is already under way before
    // signIn(7). The tool has to compare accounts again once the answer arrives.
    QCoro::Task<Json> reading = tools->gateway->call(QStringLiteral("article_read"), Json{{"id", "10"}});
    signIn(7);
    EXPECT_EQ(test_support::failureText(std::move(reading)), QStringLiteral("ApiFailure: 账号或站点已切换，文章操作已停止"));
}

TEST_F(SiteToolsTest, PublishingShowsTheFieldsAndRefusesADraftThatMovedAfterThePreview)
{
    auto editor = openEditor(QStringLiteral("/editor"));
    auto tools = ready();
    const std::string revision = core::toUtf8(editor->revision());
    // A stale revision is refused before the preview. The single entry in asked further down
    // belongs to the second call.
    EXPECT_EQ(tools->failureOf("article_publish", Json{{"revision", "stale"}}), QStringLiteral("ApiFailure: 草稿已修改，请重新读取"));
    // Runs while the approval is open: the title changes and the user then agrees. The revision
    // matched when the preview was made, so the tool has to check it a second time after the
    // approval.
    tools->answer = [&](const agent::AgentApproval &) {
        editor->change(QStringLiteral("title"), "typed meanwhile");
        return true;
    };
    EXPECT_EQ(tools->failureOf("article_publish", Json{{"revision", revision}}), QStringLiteral("ApiFailure 409: 草稿已修改，请重新预览后发布"));
    ASSERT_EQ(tools->asked.size(), 1);
    EXPECT_EQ(tools->asked[0].summary, QStringLiteral("此操作会写入外部服务"));
    // The preview shows the title as it was before the typing, which is why the consent no longer
    // covers the draft.
    EXPECT_EQ(tools->asked[0].arguments["preview"]["title"], Json(""));
    EXPECT_TRUE(site.requests("/api/user/articles").isEmpty());
}

// ---- attachments -----------------------------------------------------------------------------

TEST_F(SiteToolsTest, ThePreviewFreezesACopyAndShowsTextOnly)
{
    // Index 65,535 is the last byte of the first 65,536, so the preview must end in 'z'. A cut one
    // byte too early would lose it, and one byte too late would add an 'a'.
    QByteArray text(100'000, 'a');
    text[65'535] = 'z';
    writeFile(QStringLiteral("notes.txt"), text);
    writeFile(QStringLiteral("dot.png"), QByteArray::fromHex("89504e470d0a1a0a"));
    auto tools = ready();
    tools->answer = [](const agent::AgentApproval &) { return false; };

    // Declining is an ordinary result, not a failure, so call() is used here and not failureOf().
    EXPECT_EQ(tools->call("attachment_upload", Json{{"path", "notes.txt"}}), (Json{{"declined", true}}));
    ASSERT_EQ(tools->asked.size(), 1);
    const Json shown = tools->asked[0].arguments;
    EXPECT_EQ(shown["path"], Json("notes.txt"));
    EXPECT_EQ(shown["name"], Json("notes.txt"));
    EXPECT_EQ(shown["size"], Json(100'000));
    EXPECT_EQ(shown["mime"], Json("text/plain"));
    // The hash and the size cover the whole 100,000 bytes, although the preview text is cut at
    // 65,536.
    EXPECT_EQ(shown["sha256"], Json(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString()));
    EXPECT_EQ(shown["preview"], Json(text.left(65'536).toStdString()));
    const QString frozen = core::fromUtf8(shown["previewPath"].get<std::string>());
    EXPECT_TRUE(frozen.contains(QStringLiteral("/orvessa-agent-upload-")));
    EXPECT_EQ(QFileInfo(frozen).size(), 100'000);

    tools->call("attachment_upload", Json{{"path", "dot.png"}});
    ASSERT_EQ(tools->asked.size(), 2);
    EXPECT_EQ(tools->asked[1].arguments["mime"], Json("image/png"));
    EXPECT_FALSE(tools->asked[1].arguments.contains("preview"));
    // The next preview removed the previous one.
    EXPECT_FALSE(QFileInfo::exists(frozen));
}

TEST_F(SiteToolsTest, AFileThatGrowsPastTheLimitDuringThePreviewIsRefusedAndLeavesNoFolder)
{
    const QString path = writeFile(QStringLiteral("big.txt"), QByteArray("small"));
    auto tools = ready();
    // The hook runs after the 5-byte file has been accepted and before it is copied. Growing the
    // file to 10 bytes over the limit at that point shows that the copy step checks the size
    // again.
    tools->tools.beforePreviewCopy = [](const QString &source) {
        QFile file(source);
        ASSERT_TRUE(file.resize(agent::NativeAgentTools::kMaxUploadBytes + 10));
    };
    const QStringList before = uploadFolders();
    EXPECT_EQ(tools->failureOf("attachment_upload", Json{{"path", "big.txt"}}), QStringLiteral("ApiFailure: 附件在预览期间发生变化，请重试"));
    EXPECT_EQ(uploadFolders(), before);
    EXPECT_TRUE(tools->asked.isEmpty());
    QFile::remove(path);
}

TEST_F(SiteToolsTest, ACancelDuringTheApprovalVoidsThePreviewAndSendsNothing)
{
    writeFile(QStringLiteral("a.txt"), QByteArray("hello"));
    auto tools = ready();
    // The user agrees, but the run was cancelled just before. The approval must not revive the
    // cancelled preview, so the call fails and no asset request goes out.
    tools->answer = [&](const agent::AgentApproval &) {
        tools->tools.cancel();
        return true;
    };
    EXPECT_EQ(tools->failureOf("attachment_upload", Json{{"path", "a.txt"}}), QStringLiteral("ApiFailure: 请重新预览附件"));
    EXPECT_TRUE(site.requests("/api/assets").isEmpty());
    EXPECT_TRUE(tools->tools.previewDirectory().isEmpty());
}

TEST_F(SiteToolsTest, AConfirmedUploadAnswersTheSitesRecordAndDropsTheCopy)
{
    writeFile(QStringLiteral("a.txt"), QByteArray("hello asset"));
    auto tools = ready();
    // The default answer approves, so this call goes through preview, approval and upload, and
    // returns the site's record.
    const Json record = tools->call("attachment_upload", Json{{"path", "a.txt"}});
    ASSERT_EQ(tools->asked.size(), 1);
    const Json assets = site.assetSite().assets();
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(record["id"], assets[0]["id"]);
    EXPECT_EQ(site.assetSite().bytesOf(record["id"].get<int>()), QByteArray("hello asset"));
    // The frozen copy is needed until the upload has finished. After that the file, the remembered
    // directory and the running count must all be gone.
    EXPECT_FALSE(QFileInfo::exists(core::fromUtf8(tools->asked[0].arguments["previewPath"].get<std::string>())));
    EXPECT_TRUE(tools->tools.previewDirectory().isEmpty());
    EXPECT_EQ(tools->tools.runningUploads(), 0);
}

} // namespace
} // namespace agent_controller_test
