/*
 * Takes the settings form from loading through editing to saving, against a started controller and
 * scripted storage. restore() fills the form from the controller's settings; edits then stay in
 * the form until save() has passed its checks in a fixed order, after which preferences and
 * controller hold the new values and the form counts as unchanged. A failed check or a refused
 * write leaves a message and the edits. The fixture's tests run signed out, while the official
 * voice tests build their own rooms because their outcome depends on the session.
 */
#include "room_send_fixture.h"
#include "settings/form/room_settings_form.h"

#include <gtest/gtest.h>

#include <functional>

using core::Json;
using settings::RoomSettingsForm;

namespace {

class RoomSettingsFormTest : public ::testing::Test
{
protected:
    // Loads the stored settings into the form, the state from which each test starts editing.
    RoomSettingsFormTest() { form.restore(); }

    // What the preferences hold, as the next start would read it.
    core::RoomSettings stored() { return test_support::waitFor(room.storage.settings()); }

    // Waits for the save to finish and returns whether it passed; the reason for a refusal is in
    // form.message().
    bool save() { return test_support::waitFor(form.save()); }

    // The result follows the order of sectionKeys(), so expected lists must too, for example "llm"
    // before "model".
    QStringList dirtySections() const
    {
        QStringList marked;
        for (const QString &section : RoomSettingsForm::sectionKeys()) {
            if (form.sectionDirty(section))
                marked.append(section);
        }
        return marked;
    }

    // The order of the members is the order of construction: the controller is started from the
    // room, and the form is built on the controller. Destruction runs the other way, so the form
    // goes first.
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    RoomSettingsForm form{controller};
};

// Loading adds the knowledge list and its version to the form but not to the controller's
// settings. Changes therefore have to be measured against the form as loaded; compared with the
// stored settings, an untouched form would count as changed.
TEST_F(RoomSettingsFormTest, FreshFormIsUnchangedThoughLoadingAddsTheKnowledge)
{
    EXPECT_FALSE(form.dirty());
    EXPECT_TRUE(form.options().contains("knowledge"));
    EXPECT_TRUE(form.options().at("knowledge").is_array());
    EXPECT_TRUE(form.options().contains("knowledgeBuiltinVersion"));
    EXPECT_FALSE(room.controller->settings().options().contains("knowledge"));
    EXPECT_EQ(form.text(QStringLiteral("mcpAuthHeader")), QStringLiteral("Authorization"));
    // Compared with the build settings instead of a literal, so the test holds for whatever host
    // the build uses.
    EXPECT_EQ(form.text(QStringLiteral("mcpApiHost")), core::buildSettings().toolServerApiHost);
    EXPECT_TRUE(dirtySections().isEmpty());

    form.setText(QStringLiteral("model"), QStringLiteral("other"));
    form.setOption("memoryEnabled", false);
    ASSERT_TRUE(form.dirty());
    form.restore();
    EXPECT_FALSE(form.dirty());
    EXPECT_EQ(form.text(QStringLiteral("model")), QStringLiteral("test-model"));
    // Restoring removes an option that the stored settings lack; it does not leave it behind with
    // some default value.
    EXPECT_FALSE(form.options().contains("memoryEnabled"));
}

TEST_F(RoomSettingsFormTest, KeyWithTrailingBlankIsAChangeAndSavesTrimmed)
{
    form.setText(QStringLiteral("apiKey"), QStringLiteral("sk-test-key-4411 "));
    // Changes are judged by the text as typed, whereas value() trims it. The blank alone therefore
    // marks the form and its section, although it will not be stored.
    EXPECT_TRUE(form.dirty());
    EXPECT_EQ(dirtySections(), QStringList{QStringLiteral("llm")});
    EXPECT_EQ(form.value().apiKey, QStringLiteral("sk-test-key-4411"));

    ASSERT_TRUE(save()) << form.message().toStdString();
    EXPECT_EQ(form.message(), QStringLiteral("所有修改已保存"));
    // The save also has to renew what the form is compared with, or the trimmed blank would leave
    // it marked as changed.
    EXPECT_FALSE(form.dirty());
    EXPECT_EQ(stored().apiKey, QStringLiteral("sk-test-key-4411"));
    // Every save writes the merged knowledge list and its version.
    EXPECT_TRUE(stored().options().contains("knowledge"));
    EXPECT_TRUE(stored().options().contains("knowledgeBuiltinVersion"));
}

// Which sections a change marks; every one of them makes the page changed.
TEST_F(RoomSettingsFormTest, ChangesMarkTheirSections)
{
    struct Case
    {
        const char *name;
        std::function<void(RoomSettingsForm &)> edit;
        QStringList sections;
    };
    // Options map to sections unevenly: modelScale belongs to two, siteUrl and panelLayout to
    // none. A row with an empty list still expects dirty(), so the form's changed state cannot be
    // worked out from the sections alone.
    const std::vector<Case> cases = {
        {"absent option switched away and back",
         [](RoomSettingsForm &f) {
             // restore() left this option absent, so the two calls end with an explicit true where
             // there was no entry. A present key differs from an absent one, and the form stays
             // changed.
             f.setOption("memoryEnabled", false);
             f.setOption("memoryEnabled", true);
         },
         {QStringLiteral("memory")}},
        {"character scale", [](RoomSettingsForm &f) { f.setOption("modelScale", 120); },
         {QStringLiteral("llm"), QStringLiteral("model")}},
        {"site address", [](RoomSettingsForm &f) { f.setText(QStringLiteral("siteUrl"), QStringLiteral("https://b.example")); },
         {}},
        {"speech switch", [](RoomSettingsForm &f) { f.setSpeak(true); }, {QStringLiteral("tts")}},
        {"tool key", [](RoomSettingsForm &f) { f.setText(QStringLiteral("mcpKey"), QStringLiteral("k")); },
         {QStringLiteral("mcp")}},
        {"reference audio text option", [](RoomSettingsForm &f) { f.setText(QStringLiteral("refAudioPath"), QStringLiteral("/a.wav")); },
         {QStringLiteral("tts")}},
        {"unlisted option", [](RoomSettingsForm &f) { f.setOption("panelLayout", "wide"); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form.restore();
        c.edit(form);
        EXPECT_TRUE(form.dirty());
        EXPECT_EQ(dirtySections(), c.sections);
    }
}

// The save's checks in order: each failure shows its message, stores nothing and keeps the edits.
TEST_F(RoomSettingsFormTest, SaveChecksInOrderAndKeepsTheEditsOnFailure)
{
    struct Case
    {
        const char *name;
        std::function<void(RoomSettingsForm &)> edit;
        QString message; // empty: the save passes
    };
    // Filled in so that the Fish Audio row fails on its model and not on a missing voice.
    const QString fishVoice = QStringLiteral("0123456789abcdef0123456789abcdef");
    const std::vector<Case> cases = {
        {"demo with an empty model and a bad chat endpoint",
         [](RoomSettingsForm &f) {
             // Demo mode skips the chat checks, so neither the empty model nor the ftp address
             // stops the save. The next row shows that the site address is still checked in demo
             // mode.
             f.setDemo(true);
             f.setText(QStringLiteral("model"), {});
             f.setText(QStringLiteral("llmUrl"), QStringLiteral("ftp://x"));
         },
         {}},
        {"bad site address, also in demo mode",
         [](RoomSettingsForm &f) {
             f.setDemo(true);
             f.setText(QStringLiteral("siteUrl"), QStringLiteral("http://site.example"));
         },
         QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS")},
        {"runtime mapping before the site address",
         [](RoomSettingsForm &f) {
             // Both the site address and the mapping are wrong here. The message expected is the
             // mapping's, which pins down that it is checked first.
             f.setText(QStringLiteral("siteUrl"), QStringLiteral("http://site.example"));
             f.setText(QStringLiteral("llmUrl"), QStringLiteral("http://localhost:1/v1/messages"));
             // The entry applies because its key equals llmUrl, '#' and the stored model
             // "test-model". For an endpoint ending in /v1/messages the output limit may not be
             // omitted, so the mapping is refused.
             f.setOption("runtimeConfig",
                         Json{{"models",
                               {{"http://localhost:1/v1/messages#test-model",
                                 {{"mappings", {{"maxOutputTokens", "omit"}}}}}}}});
         },
         QStringLiteral("Messages 协议必须发送最大输出 Token")},
        {"empty model", [](RoomSettingsForm &f) { f.setText(QStringLiteral("model"), QStringLiteral("  ")); },
         QStringLiteral("请填写聊天模型")},
        {"plain http chat endpoint elsewhere",
         [](RoomSettingsForm &f) { f.setText(QStringLiteral("llmUrl"), QStringLiteral("http://llm.example/v1")); },
         QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS")},
        {"official voice signed out",
         [](RoomSettingsForm &f) {
             // The fixture's room never signs in, so with speaking on there is no account to use
             // the official voice for.
             f.setSpeak(true);
             f.setOption("ttsProvider", "official");
         },
         QStringLiteral("请登录后使用官方语音")},
        {"speech endpoint checked when speaking",
         [](RoomSettingsForm &f) {
             f.setSpeak(true);
             f.setText(QStringLiteral("ttsUrl"), QStringLiteral("tts.example"));
         },
         QStringLiteral("请输入完整的 HTTPS 地址")},
        {"Fish Audio model",
         [&](RoomSettingsForm &f) {
             f.setSpeak(true);
             f.setOption("ttsProvider", "fish-audio");
             // Endpoint and voice are valid on purpose, which leaves the model as the one thing to
             // refuse.
             f.setText(QStringLiteral("ttsUrl"), core::buildSettings().fishAudioTtsEndpoint);
             f.setText(QStringLiteral("ttsModel"), QStringLiteral("tts-1"));
             f.setText(QStringLiteral("voice"), fishVoice);
         },
         QStringLiteral("请选择支持情感提示的 Fish Audio 模型")},
        {"GPT-SoVITS without reference audio",
         [](RoomSettingsForm &f) {
             f.setSpeak(true);
             f.setOption("ttsProvider", "gpt-sovits");
             // Plain HTTP is accepted for localhost, so the check gets past the address and
             // reaches the missing reference audio.
             f.setText(QStringLiteral("ttsUrl"), QStringLiteral("http://localhost:9880"));
             f.setText(QStringLiteral("voice"), {});
         },
         QStringLiteral("请填写 GPT-SoVITS 参考音频路径")},
        {"speech unchecked with speaking off",
         [](RoomSettingsForm &f) {
             // Speaking stays off in this row, so neither the nonsense address nor the missing
             // audio path matters.
             f.setOption("ttsProvider", "gpt-sovits");
             f.setText(QStringLiteral("ttsUrl"), QStringLiteral("nonsense"));
         },
         {}},
        {"the site's tool relay",
         [](RoomSettingsForm &f) {
             f.setOption("mcpEnabled", true);
             // A path without scheme or host is accepted for the site's own relay; other tool
             // endpoints need a full address.
             f.setText(QStringLiteral("mcpEndpoint"), QStringLiteral("/api/mcp/token-plan"));
         },
         {}},
        {"remote plain http tool endpoint",
         [](RoomSettingsForm &f) {
             f.setOption("mcpEnabled", true);
             // A private network address is not this machine, so it falls under the HTTPS rule
             // like any remote host.
             f.setText(QStringLiteral("mcpEndpoint"), QStringLiteral("http://10.0.2.2:8080/mcp"));
         },
         QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS")},
        {"tool endpoint with a query",
         [](RoomSettingsForm &f) {
             f.setOption("mcpEnabled", true);
             f.setText(QStringLiteral("mcpEndpoint"), QStringLiteral("https://tools.example/mcp?x=1"));
         },
         QStringLiteral("MCP 端点须使用 HTTPS，本机服务可用 HTTP")},
        {"tool endpoint unchecked with tools off",
         [](RoomSettingsForm &f) { f.setText(QStringLiteral("mcpEndpoint"), QStringLiteral("http://10.0.2.2:8080/mcp")); },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form.restore();
        // Read from storage, and compared below with both the storage and the controller after a
        // refused save.
        const core::RoomSettings before = stored();
        c.edit(form);
        // Taken after the edit and compared after a refused save, so a save that fails must not
        // leave trimmed texts or derived options in the form.
        const QString edited = form.snapshot();
        const bool saved = save();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(saved) << form.message().toStdString();
            EXPECT_FALSE(form.dirty());
            EXPECT_EQ(room.controller->settings(), form.value());
            EXPECT_EQ(stored(), form.value());
            // A passing row has really stored its edits. Putting the old settings back lets the
            // next row's restore() start from the same state.
            test_support::waitFor(room.controller->configure(before));
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(form.message(), c.message);
        EXPECT_EQ(form.snapshot(), edited);
        EXPECT_TRUE(form.dirty());
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(room.controller->settings(), before);
    }
}

TEST_F(RoomSettingsFormTest, SetupReadyNeedsAModelAndAKeyAwayFromThisMachine)
{
    const struct
    {
        const char *llmUrl;
        const char *model;
        const char *key;
        bool ready;
    } cases[] = {
        {"http://localhost:11434/v1", "qwen", "", true},
        {"http://127.0.0.1:8000/v1/chat/completions", "qwen", "", true},
        {"https://llm.example/v1", "m", "", false},
        {"https://llm.example/v1", "m", "  ", false},
        {"https://llm.example/v1", "m", "sk-1", true},
        {"https://llm.example/v1", " ", "sk-1", false},
        {"http://localhost:11434/v1", "", "", false},
        {"http://llm.example/v1", "m", "sk-1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.llmUrl + std::string(" ") + c.model + "/" + c.key);
        form.setText(QStringLiteral("llmUrl"), QString::fromUtf8(c.llmUrl));
        form.setText(QStringLiteral("model"), QString::fromUtf8(c.model));
        form.setText(QStringLiteral("apiKey"), QString::fromUtf8(c.key));
        EXPECT_EQ(form.setupReady(), c.ready);
    }
    // The site's own model service needs no key.
    form.setText(QStringLiteral("siteUrl"), QStringLiteral("https://site.example"));
    // The address lies under the siteUrl set just above, which is what makes it the site's own
    // service; the empty key set below is then enough.
    form.setText(QStringLiteral("llmUrl"), QStringLiteral("https://site.example/official-api/v1"));
    form.setText(QStringLiteral("model"), QStringLiteral("m"));
    form.setText(QStringLiteral("apiKey"), {});
    EXPECT_TRUE(form.setupReady());
}

// A test result is tied to a snapshot of the form and shown while the form still matches it, so a
// pass cannot be read as covering settings edited afterwards.
TEST_F(RoomSettingsFormTest, ConnectionStatusHoldsOnlyForTheTestedForm)
{
    EXPECT_EQ(form.connectionStatus(), QStringLiteral("尚未测试连接"));
    form.setConnection(QStringLiteral("正在测试连接"), form.snapshot());
    // Without a second argument the snapshot given with the first call stays in force, so the
    // result belongs to the form as it was when the test began.
    form.setConnection(QStringLiteral("连接测试通过"));
    EXPECT_EQ(form.connectionStatus(), QStringLiteral("连接测试通过"));
    form.setText(QStringLiteral("model"), QStringLiteral("other"));
    EXPECT_EQ(form.connectionStatus(), QStringLiteral("尚未测试连接"));
    // Typing the old model back restores the result, because the form's content is compared and
    // not whether an edit took place.
    form.setText(QStringLiteral("model"), QStringLiteral("test-model"));
    EXPECT_EQ(form.connectionStatus(), QStringLiteral("连接测试通过"));
}

TEST_F(RoomSettingsFormTest, RefusedWriteKeepsTheEdits)
{
    // Makes the settings write itself fail. The edit is valid, so the save gets past its checks
    // and stops at the storage.
    room.preferences.refusedSuffix = QStringLiteral("settings");
    form.setText(QStringLiteral("model"), QStringLiteral("next-model"));
    EXPECT_FALSE(save());
    EXPECT_EQ(form.message(), QStringLiteral("设置保存失败"));
    EXPECT_TRUE(form.dirty());
    EXPECT_EQ(form.text(QStringLiteral("model")), QStringLiteral("next-model"));
}

TEST(RoomSettingsFormOfficialVoice, SpeakingOffNeedsNoAccountAndNotesNone)
{
    room_send_test::Room room;
    room.start(room.directSettings());
    RoomSettingsForm form(*room.controller);
    form.restore();
    form.setOption("ttsProvider", "official");
    // The save derives options from this status: language becomes textLang and supportsEmotion
    // becomes officialSupportsEmotion. Speaking is off, so no session is needed and the account is
    // stored empty, while the origin is still noted.
    form.setOfficialTtsStatus(Json{{"language", "zh"}, {"supportsEmotion", true}});
    ASSERT_TRUE(test_support::waitFor(form.save())) << form.message().toStdString();
    const core::RoomSettings &stored = room.controller->settings();
    EXPECT_EQ(stored.option("officialTtsAccount"), QString());
    EXPECT_EQ(stored.option("officialTtsOrigin"), room.site.origin());
    EXPECT_EQ(stored.option("textLang"), QStringLiteral("zh"));
    EXPECT_TRUE(stored.flag("officialSupportsEmotion"));
    // The derived options show in the form, which stays unchanged.
    EXPECT_EQ(form.option("officialTtsOrigin"), Json(core::toUtf8(room.site.origin())));
    EXPECT_FALSE(form.dirty());
}

// No voice status is set here, so the values it would supply come out as "ja" for textLang and
// false for emotion support. The account stored is the signed-in one, 42.
TEST(RoomSettingsFormOfficialVoice, SpeakingAsTheConfirmedAccount)
{
    room_send_test::Room room;
    room.signIn();
    room.start(room.directSettings());
    ASSERT_TRUE(room.controller->isSessionVerified());
    RoomSettingsForm form(*room.controller);
    form.restore();
    form.setSpeak(true);
    form.setOption("ttsProvider", "official");
    ASSERT_TRUE(test_support::waitFor(form.save())) << form.message().toStdString();
    EXPECT_EQ(room.controller->settings().option("officialTtsAccount"), QStringLiteral("42"));
    EXPECT_EQ(room.controller->settings().option("textLang"), QStringLiteral("ja"));
    // The fallback passed is true, so false can only come from a value the save stored.
    EXPECT_FALSE(room.controller->settings().flag("officialSupportsEmotion", true));
}

// The site must answer the account the form saves for; a refused request stops the save too.
TEST(RoomSettingsFormOfficialVoice, TheSiteMustConfirmTheSameAccount)
{
    struct Case
    {
        const char *name;
        std::function<void(room_send_test::Room &)> meanwhile;
        bool exact; // the message is the account check's own
    };
    // In the first row the site accepts the session but answers as account 43, so the account
    // check itself refuses. In the second the request fails before any account can be compared, so
    // its message is not pinned to an exact text.
    const std::vector<Case> cases = {
        {"another account's session", [](room_send_test::Room &r) { r.client.setCookie(r.site.openSession(QStringLiteral("43"))); },
         true},
        {"the session ended on the site", [](room_send_test::Room &r) { r.site.expireSessions(QStringLiteral("42")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new room for each row, since the rows change the cookie and the site's sessions, which
        // restoring the form would not undo.
        room_send_test::Room room;
        room.site.addAccount(Json{{"id", 43}, {"username", "user43"}, {"nickname", "四十三"}, {"avatar", nullptr}},
                             QStringLiteral("pw43"));
        room.signIn();
        room.start(room.directSettings());
        ASSERT_TRUE(room.controller->isSessionVerified());
        RoomSettingsForm form(*room.controller);
        form.restore();
        form.setSpeak(true);
        form.setOption("ttsProvider", "official");
        // Runs after the controller has verified account 42 and the form is filled. Any earlier,
        // the controller would start with the changed session and there would be no mismatch to
        // find.
        c.meanwhile(room);
        const core::RoomSettings before = room.controller->settings();
        EXPECT_FALSE(test_support::waitFor(form.save()));
        if (c.exact) {
            EXPECT_EQ(form.message(), QStringLiteral("账号已变化，请重新保存官方语音设置"));
        }
        EXPECT_FALSE(form.message().isEmpty());
        EXPECT_NE(form.message(), QStringLiteral("所有修改已保存"));
        EXPECT_EQ(room.controller->settings(), before);
        EXPECT_TRUE(form.dirty());
    }
}

} // namespace
