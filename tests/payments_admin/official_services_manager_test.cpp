/*
 * Drives the manager of the official services through its speech, statistics and model sections by
 * clicking its named buttons. The fixture sets working replies for the speech and model routes,
 * open shows the manager and waits for its first read, and each click waits until the runner is
 * idle again. The tests then compare the recorded requests and the shown state, and a test that
 * needs another answer replaces a reply before the step that reads it.
 */
#include "payments/admin/official_services_manager.h"
#include "payments/admin_action_runner.h"
#include "payments/official_service_admin.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "payments_admin_fixture.h"
#include "wait_for.h"

#include <QComboBox>
#include <QLineEdit>

namespace payments_admin_test {
namespace {

// Builds a settings reply with two sources. The 7 among the models is there to be dropped as
// non-text, and passing null leaves the "fish" member out altogether.
Json speech(Json fish = Json{{"enabled", false}, {"language", "en"}, {"voice", "v-1"}, {"model", "s1"},
                             {"models", Json::array({"s1", 7})}, {"hasKey", true}})
{
    Json settings{{"revision", "r7"},
                  {"primary", {{"enabled", true}, {"language", "zh"}, {"protocol", "CosyVoice"}}},
                  {"languages", Json::array({"zh", "en", "ja"})},
                  {"availableModels", Json::array({"s1", "speech-1.6", "speech-2"})}};
    if (!fish.is_null())
        settings["fish"] = std::move(fish);
    return settings;
}

class ManagerTest : public AdminPanelTest
{
protected:
    // Both the read and the save of speech settings answer with the same content, so a successful
    // save puts the shown values back to these.
    ManagerTest()
    {
        room.site.respond("GET", "/api/admin/official-services/tts", FakeSite::ok(speech()));
        room.site.respond("PUT", "/api/admin/official-services/tts", FakeSite::ok(speech()));
        room.site.respond("GET", "/api/admin/official-services/llm/me", FakeSite::ok(Json{{"account", "acc-3"}}));
        room.site.respond("GET", "/api/admin/official-services/llm/settings",
                          FakeSite::ok(Json{{"model", "deepseek-chat"}, {"providers", Json::array()}}));
        room.site.respond("GET", "/api/admin/official-services/llm/reconciliation",
                          FakeSite::ok(Json{{"items", Json::array()}}));
    }

    payments::OfficialServicesManager &open()
    {
        // The manager's navigation callback only notes the path, so nothing is really opened.
        manager = new payments::OfficialServicesManager(service(), [this](const QString &path) { navigated << path; });
        show(manager);
        EXPECT_TRUE(idle());
        return *manager;
    }

    bool idle() { return QTest::qWaitFor([&] { return !manager->runner().isBusy(); }, 5000); }

    // Presses a button by object name and waits for the work to end. The wait starts right after
    // the click, so a request has to make the runner busy before the click returns. A fatal
    // assertion here leaves this helper only, not the calling test.
    void click(const char *name)
    {
        auto *target = manager->findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(target, nullptr) << name;
        target->click();
        ASSERT_TRUE(idle());
    }

    payments::OfficialServicesManager *manager = nullptr;
    QStringList navigated;
};

// Saves the default source, then the second one, and compares whole request bodies, so a field
// that leaks over from the other source makes the test fail.
TEST_F(ManagerTest, SpeechOpensAtOnceAndSavesOnlyTheSourceShown)
{
    open();
    EXPECT_EQ(manager->section(), QStringLiteral("tts"));
    EXPECT_EQ(sent("GET", "/api/admin/official-services/tts").size(), 1);
    EXPECT_EQ(manager->findChild<QPushButton *>(QStringLiteral("official-services-engine-default"))->text(),
              QStringLiteral("CosyVoice"));
    shoot(QStringLiteral("official-services-tts"));

    click("official-services-save");
    // Only the primary source's switch and language go out, with the revision that was read. The
    // protocol is display data and stays behind.
    EXPECT_EQ(core::jsonDump(bodyOf(sent("PUT", "/api/admin/official-services/tts").last())),
              R"({"revision":"r7","engine":"default","enabled":true,"language":"zh"})");
    EXPECT_EQ(manager->runner().notice(), QStringLiteral("语音配置已保存，新朗读请求使用新设置。"));

    click("official-services-engine-fish-audio");
    // The spaces around the key and the voice have to be gone from the request body below.
    manager->fishKey()->setText(QStringLiteral("  fish-secret  "));
    manager->voice()->setText(QStringLiteral(" v-2 "));
    // Non-text models were dropped; choosing an unoffered default offers it.
    manager->chooseDefaultModel(QStringLiteral("speech-2"));
    EXPECT_EQ(manager->fish()["models"], Json::array({"s1", "speech-2"}));
    // The default's chip stays ticked and cannot be unticked.
    for (QPushButton *offered : manager->findChildren<QPushButton *>(QStringLiteral("official-services-offered"))) {
        EXPECT_EQ(offered->isEnabled(), offered->text() != u"speech-2") << offered->text().toStdString();
    }
    // Taking away the default model has no effect, while taking away s1 works, so the list goes
    // from s1 and speech-2 to speech-2 alone.
    manager->toggleOffered(QStringLiteral("speech-2"), false);
    manager->toggleOffered(QStringLiteral("s1"), false);
    EXPECT_EQ(manager->fish()["models"], Json::array({"speech-2"}));
    click("official-services-save");
    EXPECT_EQ(core::jsonDump(bodyOf(sent("PUT", "/api/admin/official-services/tts").last())),
              R"({"revision":"r7","engine":"fish-audio","enabled":false,"language":"en","voice":"v-2",)"
              R"("model":"speech-2","models":["speech-2"],"apiKey":"fish-secret"})");
    // The key field is emptied after a save, so the next save carries no apiKey member instead of
    // sending the key again or sending an empty one.
    EXPECT_EQ(manager->fishKey()->text(), QString());

    click("official-services-save");
    EXPECT_FALSE(bodyOf(sent("PUT", "/api/admin/official-services/tts").last()).contains("apiKey"));

    room.site.respond("GET", "/api/admin/official-services/tts/status",
                      FakeSite::ok(Json{{"primary", {{"online", true}}}, {"fish", {{"online", false}}}}));
    click("official-services-check");
    EXPECT_TRUE(labels(manager).contains(QStringLiteral("主音源：在线 · Fish Audio：离线")));

    // Settings without "fish" are no speech settings; what was shown stays.
    room.site.respond("GET", "/api/admin/official-services/tts", FakeSite::ok(speech(nullptr)));
    click("official-services-tab-tts");
    // One read came from opening and one from this click on the tab already shown. The saves added
    // none.
    EXPECT_EQ(sent("GET", "/api/admin/official-services/tts").size(), 2);
    EXPECT_EQ(manager->runner().error(), QStringLiteral("操作失败，请重新读取"));
    // The model is s1 from the last save's reply, which took the place of the speech-2 chosen
    // earlier. The rejected read did not touch it.
    EXPECT_EQ(manager->fish()["model"], Json("s1"));
}

// Follows the query through three reads: the default 30 days without an end, 7 days with the end
// that the first reply supplied, and 7 days without it once the field is cleared.
TEST_F(ManagerTest, StatisticsCarryThePeriodEndUntilItIsEmptied)
{
    room.site.respond("GET", "/api/admin/official-usage",
                      FakeSite::ok(Json{{"from", "2026-11-18"}, {"to", "2026-12-17"},
                                        {"total", {{"llm", {{"total", 40}}}, {"tts", {{"total", 12}}}}},
                                        {"rows", Json::array({{{"date", "2026-12-17"},
                                                               {"llm", {{"total", 4}, {"completed", 3}, {"incomplete", 1}, {"pending", 0}}},
                                                               {"tts", {{"total", 2}, {"completed", 2}, {"incomplete", 0}, {"pending", 0}}}}})}}));
    open();
    click("official-services-tab-usage");
    EXPECT_EQ(sent("GET", "/api/admin/official-usage").last().target, "/api/admin/official-usage?days=30");
    // Nobody typed this date; it is the reply's "to" value.
    EXPECT_EQ(manager->endDate()->text(), QStringLiteral("2026-12-17"));
    const QStringList shown = labels(manager);
    // The totals have no figure for today, which shows as 0 and is not worked out from the day's
    // row.
    EXPECT_TRUE(shown.contains(QStringLiteral("LLM · 今日 0 · 所选时段 40 次")));
    EXPECT_TRUE(shown.contains(QStringLiteral("TTS · 今日 0 · 所选时段 12 次")));
    EXPECT_TRUE(shown.contains(QStringLiteral("LLM 4 · 完成 3 · 未完成 1 · 待确认 0\nTTS 2 · 完成 2 · 未完成 0 · 待确认 0")));
    shoot(QStringLiteral("official-services-usage"));

    click("official-services-days-7");
    EXPECT_EQ(sent("GET", "/api/admin/official-usage").last().target, "/api/admin/official-usage?days=7&end=2026-12-17");
    manager->endDate()->clear();
    click("official-services-tab-usage");
    EXPECT_EQ(sent("GET", "/api/admin/official-usage").last().target, "/api/admin/official-usage?days=7");
}

TEST_F(ManagerTest, TheModelTabShowsTheEditorOnceTheAccountIsKnown)
{
    // The delay leaves the account unknown long enough to see that no editor exists until it
    // arrives.
    room.site.respond("GET", "/api/admin/official-services/llm/me",
                      FakeSite::ok(Json{{"account", "acc-3"}}).headDelay(150));
    open();
    // The task runs up to its first wait when it is called, so the section change is under way at
    // the next check.
    QCoro::Task<void> choosing = manager->chooseSection(QStringLiteral("llm"));
    EXPECT_EQ(manager->editor(), nullptr);
    test_support::waitFor(std::move(choosing));
    ASSERT_NE(manager->editor(), nullptr);
    payments::OfficialServiceAdmin *editor = manager->editor();
    EXPECT_EQ(editor->account(), QStringLiteral("acc-3"));

    // The editor reaches the site through the terminal's paths, with its account.
    editor->tile()->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->settings().empty() && !editor->runner().isBusy(); }, 5000));
    // The editor sends the account it was given with its reads too, not just with saves.
    EXPECT_EQ(sent("GET", "/api/admin/official-services/llm/settings").last().header("X-Official-Expected-Account"), "acc-3");
    shoot(QStringLiteral("official-services-llm"));

    // The same account keeps its editor across a reread.
    click("official-services-tab-llm");
    // Pointer equality shows that the editor was kept and not rebuilt with equal content.
    EXPECT_EQ(manager->editor(), editor);
    room.site.respond("GET", "/api/admin/official-services/llm/me", FakeSite::ok(Json{{"account", "acc-4"}}));
    click("official-services-tab-llm");
    ASSERT_NE(manager->editor(), nullptr);
    EXPECT_EQ(manager->editor()->account(), QStringLiteral("acc-4"));
    // Empty settings show that the editor for acc-4 starts afresh and takes nothing over from
    // acc-3.
    EXPECT_TRUE(manager->editor()->settings().empty());
}

} // namespace
} // namespace payments_admin_test
