/*
 * Checks the tool server settings against a fake MCP server: what the preset button writes, how
 * the tool list is fetched over both transports, what empty and failed answers do to the shown
 * list, and how the token plan goes through the site's relay. A test starts the room with stored
 * options, opens the section, edits the form, clicks and waits for the page to settle. It then
 * reads the form, the labels and the requests the server recorded. The edits are left unsaved, so
 * results that follow them come from the open form and not from the stored options.
 */
#include "core/build_settings.h"
#include "fake_mcp_server.h"
#include "settings/tools/tool_server_section.h"
#include "settings_section_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using core::Json;
using settings_tests::SettingsSectionTest;
using test_support::FakeMcpServer;

// Compared as one string, so the order of the names and the missing spaces after the commas count
// too.
const QString kMediaTools = QStringLiteral("text_to_audio,list_voices,voice_clone,voice_design,music_generation,"
                                           "generate_video,image_to_video,query_video_generation,text_to_image");

class ToolServerSectionTest : public SettingsSectionTest
{
protected:
    // Goes through the page without a check, so a test opens the section before it calls this or
    // text().
    settings::RoomSettingsForm &form() const { return page->form(); }
    QString text(const char *key) const { return form().text(QString::fromLatin1(key)); }
    void test()
    {
        find(QStringLiteral("mcp-test"))->click();
        // Runs the event loop briefly so that work queued by the click can begin before
        // settlePage() judges whether the page is at rest.
        QTest::qWait(10);
        settlePage();
    }
    // Reads the labels on the page and not the form, so the tests compare what is actually
    // displayed.
    QStringList toolNames() const
    {
        QStringList names;
        for (QLabel *name : page->findChildren<QLabel *>(QStringLiteral("mcp-tool-name")))
            names.append(name->text());
        return names;
    }
    // The server's tool list: two tools, an entry that is no object and a name that is no text.
    static Json toolList()
    {
        // Three entries make two tools: "stray" is dropped, while the number 42 is kept and shown
        // as the text "42".
        return Json{{"tools", Json::array({Json{{"name", "web_search"}, {"description", "搜索网页"}}, "stray",
                                           Json{{"name", 42}}})}};
    }
};

TEST_F(ToolServerSectionTest, PresetsFillTheProvidersFieldsWithoutSaving)
{
    const core::BuildSettings &build = core::buildSettings();
    struct Case
    {
        const char *name;
        // Without a value the form's provider is left alone, and the preset must then give the
        // same result as "custom".
        std::optional<QString> provider;
        QString apiHost;
        QString allowlist;
        QString endpoint;
    };
    const QString endpoint = QStringLiteral("https://tools.example/mcp");
    // The first four rows keep the endpoint that was stored. The token plan replaces it with a
    // path relative to the site and has a shorter allowlist of its own.
    const QList<Case> cases = {
        {"never chosen", std::nullopt, build.toolServerApiHost, kMediaTools, endpoint},
        {"custom", QStringLiteral("custom"), build.toolServerApiHost, kMediaTools, endpoint},
        {"global", QStringLiteral("minimax-global"), build.toolServerApiHost, kMediaTools, endpoint},
        {"mainland", QStringLiteral("minimax-mainland"), build.toolServerMainlandApiHost, kMediaTools, endpoint},
        {"token plan", QStringLiteral("minimax-token-plan"), build.toolServerTokenPlanApiHost,
         QStringLiteral("web_search,understand_image"), QStringLiteral("/api/mcp/token-plan")},
    };
    // With equal hosts the mainland row could not be told from the rows before it.
    EXPECT_NE(build.toolServerApiHost, build.toolServerMainlandApiHost);
    // The transport and the header start out different from what the preset writes, so the checks
    // on "rest" and "Authorization" cannot pass on untouched fields. The base path and the
    // resource mode are there to show that they survive.
    start(Json{{"mcpEndpoint", core::toUtf8(endpoint)}, {"mcpTransport", "streamable-http"}, {"mcpAuthHeader", "X-Key"},
               {"mcpBasePath", "/v2"}, {"mcpResourceMode", "local"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(QStringLiteral("mcp"));
        form().setText(QStringLiteral("mcpKey"), QStringLiteral("key-1"));
        if (c.provider)
            form().setOption("mcpProvider", core::toUtf8(*c.provider));
        find(QStringLiteral("mcp-preset"))->click();
        settlePage();
        EXPECT_EQ(form().option("mcpEnabled"), Json(true));
        EXPECT_EQ(form().option("mcpTransport"), Json("rest"));
        EXPECT_EQ(text("mcpAuthHeader"), QStringLiteral("Authorization"));
        EXPECT_EQ(text("mcpApiHost"), c.apiHost);
        EXPECT_EQ(text("mcpAllowlist"), c.allowlist);
        EXPECT_EQ(text("mcpEndpoint"), c.endpoint);
        // The form's value and the widget showing it are separate, so the line edit is checked as
        // well.
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("setting-mcpApiHost"))->text(), c.apiHost);
        // Untouched: the key, the base path and the resource mode; nothing is stored.
        EXPECT_EQ(text("mcpKey"), QStringLiteral("key-1"));
        EXPECT_EQ(text("mcpBasePath"), QStringLiteral("/v2"));
        EXPECT_EQ(form().option("mcpResourceMode"), Json("local"));
        // The preset changes only the open form: the section has unsaved changes, yet the stored
        // options still lack the switch.
        EXPECT_TRUE(form().sectionDirty(QStringLiteral("mcp")));
        EXPECT_FALSE(storedOptions().contains("mcpEnabled"));
        close();
    }
}

TEST_F(ToolServerSectionTest, TestListsTheToolsOfTheUnsavedFormInBothTransports)
{
    start(Json{{"mcpEnabled", false}});
    for (const bool streamable : {false, true}) {
        SCOPED_TRACE(streamable ? "streamable-http" : "rest");
        // A new server for each round keeps the recorded exchanges of one transport from counting
        // for the other.
        FakeMcpServer server;
        server.setResult("tools/list", toolList());
        open(QStringLiteral("mcp"));
        // Typed, not saved, with the server switched off.
        auto *endpoint = find<QLineEdit>(QStringLiteral("setting-mcpEndpoint"));
        endpoint->setText(server.endpoint());
        // QLineEdit sends textEdited for typing but not for setText(), so the test emits it to
        // reach whatever listens for user edits.
        Q_EMIT endpoint->textEdited(server.endpoint());
        form().setText(QStringLiteral("mcpKey"), QStringLiteral("sk-tools"));
        form().setOption("mcpTransport", streamable ? "streamable-http" : "rest");
        test();
        EXPECT_EQ(form().message(), QStringLiteral("发现 2 个工具"));
        EXPECT_EQ(toolNames(), (QStringList{QStringLiteral("web_search"), QStringLiteral("42")}));
        const QList<QByteArray> exchanges = server.exchanges();
        // Only the streamable transport opens with an initialize request; with "rest" the tools
        // are asked for without one.
        EXPECT_EQ(exchanges.contains("POST initialize"), streamable);
        EXPECT_TRUE(exchanges.contains("POST tools/list"));
        // This is the first request of the round, so with the streamable transport the key must
        // already be on the one that opens the exchange.
        const test_support::RecordedRequest &last = server.http().requests().first();
        EXPECT_EQ(last.header("Authorization"), "Bearer sk-tools");
        EXPECT_FALSE(storedOptions().contains("mcpEndpoint"));
        close();
    }
}

TEST_F(ToolServerSectionTest, AnAnswerWithoutToolsEmptiesTheListAndAFailureKeepsIt)
{
    FakeMcpServer server;
    server.setResult("tools/list", toolList());
    start(Json{{"mcpEndpoint", core::toUtf8(server.endpoint())}});
    open(QStringLiteral("mcp"));
    test();
    ASSERT_EQ(toolNames().size(), 2);

    // An object without a "tools" member is a successful answer with zero tools, so the two names
    // from before are cleared.
    server.setResult("tools/list", Json{{"nextCursor", "x"}});
    test();
    EXPECT_EQ(form().message(), QStringLiteral("发现 0 个工具"));
    EXPECT_TRUE(toolNames().isEmpty());

    // Fills the list again, because the failure below needs two names to keep.
    server.setResult("tools/list", toolList());
    test();
    server.setResult("tools/list", Json{{"isError", true}});
    test();
    EXPECT_EQ(form().message(), QStringLiteral("MCP 工具执行失败"));
    EXPECT_EQ(toolNames().size(), 2);
}

TEST_F(ToolServerSectionTest, TheTokenPlanGoesThroughTheSitesRelayWithTheCookie)
{
    // The fake listens on the same path that the preset writes as the endpoint, so a request to
    // that path on the relay's origin arrives here.
    FakeMcpServer relay(FakeMcpServer::Options{.path = "/api/mcp/token-plan"});
    relay.setResult("tools/list", toolList());
    start(Json{{"mcpTransport", "streamable-http"}});
    signIn(42);
    settle();
    const std::optional<QString> cookie = client.cookie();
    // The cookie is dereferenced further down, so the test stops here if signing in gave none.
    ASSERT_TRUE(cookie);
    open(QStringLiteral("mcp"));
    form().setOption("mcpProvider", "minimax-token-plan");
    find(QStringLiteral("mcp-preset"))->click();
    settlePage();
    // The relay is the one of the site address in the form.
    form().setText(QStringLiteral("siteUrl"), relay.http().origin());
    form().setText(QStringLiteral("mcpKey"), QStringLiteral("tp-key"));
    // The preset has just set the transport to "rest", so this has to come after the click to have
    // an effect.
    form().setOption("mcpTransport", "streamable-http");
    test();
    EXPECT_EQ(form().message(), QStringLiteral("发现 2 个工具"));
    // One request in all: even with the streamable transport, the relay gets tools/list without an
    // initialize before it.
    ASSERT_EQ(relay.http().requests().size(), 1);
    const test_support::RecordedRequest &sent = relay.http().requests().first();
    EXPECT_EQ(sent.header("Cookie"), cookie->toUtf8());
    // The site recognises the user by the cookie, so the key is not sent as a header but inside
    // the body, under params.meta.auth.
    EXPECT_TRUE(sent.header("Authorization").isEmpty());
    const Json body = Json::parse(sent.body.toStdString());
    EXPECT_EQ(body["method"], "tools/list");
    EXPECT_EQ(body["params"]["meta"]["auth"]["api_key"], "tp-key");
    EXPECT_EQ(body["params"]["meta"]["auth"]["api_host"], core::toUtf8(core::buildSettings().toolServerTokenPlanApiHost));
}

} // namespace
