/*
 * Drives the voice section of the settings page through its controls and checks what it shows,
 * what it writes into the form and what it asks of the site or of a speech provider. open() builds
 * a new room in the wanted session, puts the page on the host widget and waits for the first
 * service status; control() and shows() then look widgets up by object name and count only those
 * on show. A test may call open() repeatedly, but each call destroys the earlier room and page, so
 * widget pointers taken before it must not be used afterwards.
 */
#include "core/app_context.h"
#include "fake_media_services.h"
#include "fake_speech_provider.h"
#include "settings/form/room_settings_form.h"
#include "settings/page/room_settings_page.h"
#include "settings/voice/official_tts_panel.h"
#include "settings/voice/voice_section.h"
#include "voice_test_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

using namespace voice_test;
using settings::RoomSettingsPage;
using settings::VoiceSection;
using test_support::FakeSpeechProvider;

namespace {

class VoiceSectionTest : public ::testing::Test
{
protected:
    // The context, with the fake players already in it, is installed on the host before open()
    // creates a page as the host's child.
    VoiceSectionTest()
    {
        context.services.audioPlayers = players;
        core::AppContext::install(&host, &context);
        host.resize(1280, 1400);
    }

    ~VoiceSectionTest() override
    {
        // A destructor's body runs before the members go, so the page and the room end here while
        // the context and the players still exist.
        close();
        core::AppContext::install(&host, nullptr);
    }

    // Builds the page from nothing for one session and set of options; the options, the speaking
    // switch and the status can be left at their defaults, which are empty, off and online.
    VoiceSection &open(Session session, Json options = Json::object(), bool speak = false,
                       const Json &status = officialStatus(true))
    {
        close();
        room = std::make_unique<room_send_test::Room>();
        // The answer is in place before the room and the page exist, so the card's first request
        // already receives this status.
        answerStatus(room->site, status);
        startRoom(*room, session, std::move(options), speak);
        page = std::make_unique<RoomSettingsPage>(*room->controller,
                                                  RoomSettingsPage::Arguments{.section = QStringLiteral("tts")}, &host);
        host.show();
        section = page->findChild<VoiceSection *>();
        // An ASSERT can only be used in a function that returns void, so a missing section is
        // recorded here without ending the call.
        EXPECT_NE(section, nullptr);
        // The card's first status has reached the section.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !section->officialStatus().empty(); }, 3000));
        return *section;
    }

    void close()
    {
        // The page was built on the room's controller and so has to go first. The section belonged
        // to the page, hence the pointer is cleared with them.
        page.reset();
        room.reset();
        section = nullptr;
    }

    settings::RoomSettingsForm &form() const { return page->form(); }

    // Whether a control of the section is shown now.
    bool shows(const QString &name) const
    {
        // A widget handed to deleteLater() stays a child until its DeferredDelete event is
        // handled. Sending those events now keeps a replaced control from being found under the
        // same name as its successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *widget : section->findChildren<QWidget *>(name)) {
            // isVisibleTo() asks whether the widget would show if the section did, so windows and
            // tabs above the section do not affect the answer. Several widgets may share a name,
            // and one on show is enough.
            if (widget->isVisibleTo(section))
                return true;
        }
        return false;
    }

    // Finds the shown control of this type and name. When there is none it records a failure and
    // returns null, so a caller that uses the result at once relies on the control being on show.
    template<typename T>
    T *control(const QString &name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (T *widget : section->findChildren<T *>(name)) {
            if (widget->isVisibleTo(section))
                return widget;
        }
        ADD_FAILURE() << name.toStdString() << " is not shown";
        return nullptr;
    }

    QStringList items(const QString &name) const
    {
        QStringList texts;
        QComboBox *box = control<QComboBox>(name);
        // A control that is not shown gives an empty list here, on top of the failure that
        // control() has recorded.
        for (int i = 0; box && i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

    void choosePreset(const QString &label)
    {
        QComboBox *presets = control<QComboBox>(QStringLiteral("settings-voice-preset"));
        const int index = presets->findText(label);
        // An ASSERT leaves only this helper, so the calling test goes on after a label that was
        // not found.
        ASSERT_GE(index, 0) << label.toStdString();
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by
        // the user, so the signal is sent by hand to act as that choice.
        presets->setCurrentIndex(index);
        emit presets->activated(index);
    }

    QPushButton *testButton() const { return control<QPushButton>(QStringLiteral("settings-voice-test")); }

    std::unique_ptr<room_send_test::Room> room;
    std::shared_ptr<platform_fakes::FakeAudioPlayers> players = std::make_shared<platform_fakes::FakeAudioPlayers>();
    core::AppContext context;
    QWidget host;
    std::unique_ptr<RoomSettingsPage> page;
    VoiceSection *section = nullptr;
};

TEST_F(VoiceSectionTest, TheStoredProviderChoosesThePresetAndItsFields)
{
    // The five flags say which controls are on show for the provider. Fish Audio has a key, a
    // proxy switch, a model list and a style but no format, while its official counterpart keeps
    // only the style.
    const struct
    {
        Json options;
        const char *preset;
        const char *group;
        bool key;
        bool format;
        bool proxy;
        bool fishModels;
        bool style;
    } cases[] = {
        {Json::object(), "OpenAI Compatible", "personal", true, true, true, false, false},
        {Json{{"ttsProvider", "speechify"}}, "自定义", "personal", true, true, true, false, false},
        {Json{{"ttsProvider", "fish-audio"}}, "Fish Audio", "personal", true, false, true, true, true},
        {Json{{"ttsProvider", "gpt-sovits"}}, "GPT-SoVITS（绮沙罗一键包 / 本机）", "local", false, true, false, false, false},
        {Json{{"ttsProvider", "official"}, {"officialEngine", "fish-audio"}}, "官方直供 · Fish Audio · ¥0.05 / 条",
         "official", false, false, false, false, true},
        {Json{{"ttsProvider", "official"}}, "官方直供 · ¥0.05 / 条", "official", false, false, false, false, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.options.dump());
        open(Session::Verified, row.options);
        // The labels contain Chinese text and are read as UTF-8, whereas the group names are plain
        // ASCII and Latin-1 is enough.
        EXPECT_EQ(control<QComboBox>(QStringLiteral("settings-voice-preset"))->currentText(), QString::fromUtf8(row.preset));
        EXPECT_EQ(section->voiceSource(), QString::fromLatin1(row.group));
        EXPECT_TRUE(control<QAbstractButton>(QStringLiteral("settings-voice-group-") + QString::fromLatin1(row.group))->isChecked());
        EXPECT_EQ(shows(QStringLiteral("setting-ttsKey")), row.key);
        EXPECT_EQ(shows(QStringLiteral("settings-voice-format")), row.format);
        EXPECT_EQ(shows(QStringLiteral("setting-ttsProxy")), row.proxy);
        EXPECT_EQ(shows(QStringLiteral("settings-voice-fish-model")), row.fishModels);
        EXPECT_EQ(shows(QStringLiteral("setting-fishStyle")), row.style);
        // Opening the section must not alter the form, even where a stored provider is unknown and
        // is shown as the custom preset.
        EXPECT_FALSE(form().dirty());
    }
}

TEST_F(VoiceSectionTest, EachProviderShowsItsOwnControls)
{
    open(Session::Verified, Json{{"ttsProvider", "fish-audio"}});
    EXPECT_EQ(items(QStringLiteral("setting-textLang")), (QStringList{QStringLiteral("自动"), QStringLiteral("日语")}));
    EXPECT_EQ(items(QStringLiteral("settings-voice-fish-model")),
              (QStringList{QStringLiteral("s2.1-pro"), QStringLiteral("drama-3"), QStringLiteral("s2-pro"),
                           QStringLiteral("s2.1-pro-free"), QStringLiteral("s1")}));
    EXPECT_EQ(items(QStringLiteral("setting-fishStyle")).size(), 13);
    auto *model = control<QComboBox>(QStringLiteral("settings-voice-fish-model"));
    EXPECT_EQ(model->currentIndex(), -1) << "the stored model is none of the listed ones";
    // Index 1 is "drama-3" in the list above. As in choosePreset(), the signal has to be sent by
    // hand for the section to take the choice over into the form.
    model->setCurrentIndex(1);
    emit model->activated(1);
    EXPECT_EQ(form().text(QStringLiteral("ttsModel")), QStringLiteral("drama-3"));

    // This replaces the page, so the model box from the first half of the test is gone from here
    // on.
    open(Session::Verified, Json{{"ttsProvider", "gpt-sovits"}});
    for (const char *name : {"setting-voice", "setting-refAudioPath", "setting-promptText", "setting-promptLang",
                             "setting-gptWeightPath", "setting-sovitsWeightPath"})
        EXPECT_TRUE(shows(QString::fromLatin1(name))) << name;
    EXPECT_EQ(items(QStringLiteral("setting-textLang")).size(), 6);
    EXPECT_EQ(control<QComboBox>(QStringLiteral("setting-promptLang"))->currentText(), QStringLiteral("日语"));

    // Typing goes into the form, and the form's text into the field.
    auto *path = control<QLineEdit>(QStringLiteral("setting-refAudioPath"));
    // Key clicks insert at the cursor, so any path already in the field would otherwise become
    // part of the result.
    path->clear();
    QTest::keyClicks(path, QStringLiteral("voices/mine.wav"));
    EXPECT_EQ(form().text(QStringLiteral("refAudioPath")), QStringLiteral("voices/mine.wav"));
    EXPECT_TRUE(form().sectionDirty(QStringLiteral("tts")));
}

TEST_F(VoiceSectionTest, TheGroupSelectorAloneChangesNothing)
{
    open(Session::Guest);
    // Choosing a group only filters the list of presets; the provider in the form stays, which is
    // why no entry is selected afterwards and the form is not dirty.
    control<QAbstractButton>(QStringLiteral("settings-voice-group-local"))->click();
    EXPECT_EQ(section->voiceSource(), QStringLiteral("local"));
    auto *presets = control<QComboBox>(QStringLiteral("settings-voice-preset"));
    EXPECT_EQ(items(QStringLiteral("settings-voice-preset")),
              QStringList{QStringLiteral("GPT-SoVITS（绮沙罗一键包 / 本机）")});
    EXPECT_EQ(presets->currentIndex(), -1) << "the current preset is in another group";
    EXPECT_EQ(presets->placeholderText(), QStringLiteral("选择音源"));
    EXPECT_FALSE(form().dirty());

    control<QAbstractButton>(QStringLiteral("settings-voice-group-official"))->click();
    // Whether a single entry can be picked is a flag on its model item, not on the combo box, so
    // the test has to reach into the model.
    auto *model = qobject_cast<QStandardItemModel *>(presets->model());
    ASSERT_EQ(presets->count(), 2);
    EXPECT_FALSE(model->item(0)->isEnabled()) << "a guest may not use the site's voice";
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("setting-ttsKey"))) << "the provider did not change";

    control<QAbstractButton>(QStringLiteral("settings-voice-group-personal"))->click();
    // Only this step changes the provider. It also turns on speaking, which was off when the page
    // opened, and fills in the preset's own voice.
    choosePreset(QStringLiteral("MiniMax TTS"));
    EXPECT_EQ(form().option("ttsProvider"), Json("minimax"));
    EXPECT_TRUE(form().speak());
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("setting-voice"))->text(), QStringLiteral("female-shaonv"));
    EXPECT_TRUE(form().sectionDirty(QStringLiteral("tts")));

    // Reloading the form forgets the drafts and follows the stored provider's group.
    control<QAbstractButton>(QStringLiteral("settings-voice-group-local"))->click();
    form().restore();
    // MiniMax was chosen but never saved, and the selector stood on "local". The stored options
    // name no provider, which means OpenAI Compatible in the "personal" group, so both selectors
    // go back there.
    EXPECT_EQ(section->voiceSource(), QStringLiteral("personal"));
    EXPECT_EQ(control<QComboBox>(QStringLiteral("settings-voice-preset"))->currentText(), QStringLiteral("OpenAI Compatible"));
}

TEST_F(VoiceSectionTest, OfficialEntriesNeedAnEligibleAccount)
{
    for (Session session : {Session::Expired, Session::Unverified, Session::Admin, Session::Verified}) {
        SCOPED_TRACE(int(session));
        // Speaking is on and the service is online in each round, so the account alone decides
        // whether the entries and the test button can be used.
        open(session, Json{{"ttsProvider", "official"}}, true);
        auto *model = qobject_cast<QStandardItemModel *>(control<QComboBox>(QStringLiteral("settings-voice-preset"))->model());
        const bool eligible = session == Session::Verified;
        EXPECT_EQ(model->item(0)->isEnabled(), eligible);
        EXPECT_EQ(shows(QStringLiteral("settings-voice-sign-in")), !eligible);
        EXPECT_EQ(testButton()->isEnabled(), eligible);
    }
}

TEST_F(VoiceSectionTest, TheOfficialTestNeedsTheServiceOnlineAndSpeakingOnAndShowsThePrice)
{
    // 120000000 atoms come to 0.12, which the button shows because this test is paid for and saves
    // first.
    open(Session::Verified, Json{{"ttsProvider", "official"}}, true, officialStatus(true, Json{{"priceAtoms", 120000000}}));
    EXPECT_EQ(testButton()->text(), QStringLiteral("保存并试听 · ¥0.12"));
    EXPECT_TRUE(testButton()->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("settings-voice-save")));
    EXPECT_FALSE(shows(QStringLiteral("setting-ttsUrl"))) << "the site's voice needs no provider fields";

    form().setSpeak(false);
    EXPECT_FALSE(testButton()->isEnabled());
    form().setSpeak(true);

    // The account is still verified and speaking is on, so only the offline service disables the
    // button. This status has no price, hence the label falls back to 0.05.
    open(Session::Verified, Json{{"ttsProvider", "official"}}, true, officialStatus(false));
    EXPECT_EQ(testButton()->text(), QStringLiteral("保存并试听 · ¥0.05"));
    EXPECT_FALSE(testButton()->isEnabled());

    // Another engine drops the status until the card has asked again.
    answerStatus(room->site, officialStatus(true, Json{{"supportsEmotion", true}, {"models", Json{"s2-pro", "s1"}}}));
    section->chooseTts(QStringLiteral("officialFish"));
    // The old status described the other engine, so it is dropped at once and not merely
    // overwritten when the new one arrives.
    EXPECT_TRUE(section->officialStatus().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->officialStatus().empty(); }, 3000));
    // Requests are looked up by path alone; the target keeps the query, which shows that the
    // status was asked for the chosen engine.
    EXPECT_EQ(room->site.requests("/api/tts/official/status").constLast().target,
              QByteArray("/api/tts/official/status?engine=fish-audio"));
    EXPECT_TRUE(testButton()->isEnabled());
    // The section puts the service's default in front of the models that the status lists, so two
    // models make three entries.
    EXPECT_EQ(items(QStringLiteral("setting-officialFishModel")),
              (QStringList{QStringLiteral("使用服务默认模型"), QStringLiteral("s2-pro"), QStringLiteral("s1")}));
}

TEST_F(VoiceSectionTest, ATestSpeaksTheUnsavedSettingsOrShowsTheProvidersMessage)
{
    FakeSpeechProvider speech;
    open(Session::Guest, Json{{"ttsProvider", "openai"}});
    // The address ends in "/v1" and the request arrives at "/v1/audio/speech", so the rest of the
    // path is added when the test speaks.
    form().setText(QStringLiteral("ttsUrl"), speech.origin() + QStringLiteral("/v1"));
    form().setText(QStringLiteral("ttsKey"), QStringLiteral("sk-voice"));
    form().setText(QStringLiteral("ttsFormat"), QStringLiteral("wav"));
    speech.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::audio(FakeSpeechProvider::wav(0.1)));
    EXPECT_FALSE(form().speak());
    ASSERT_TRUE(testButton()->isEnabled()) << "the test plays with speaking off";
    testButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form().message() == u"试听已开始"; }, 5000)) << form().message().toStdString();
    ASSERT_EQ(speech.requests("/v1/audio/speech").size(), 1);
    EXPECT_EQ(speech.requests("/v1/audio/speech").constFirst().header("authorization"), QByteArray("Bearer sk-voice"));
    ASSERT_NE(section->testVoice(), nullptr);
    EXPECT_TRUE(section->testVoice()->isPlaying());
    EXPECT_TRUE(form().dirty()) << "nothing was saved";

    control<QPushButton>(QStringLiteral("settings-voice-stop"))->click();
    EXPECT_FALSE(section->testVoice()->isPlaying());

    // A change of session stops what the test plays.
    testButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->testVoice()->isPlaying(); }, 5000));
    // The room started as a guest, so accepting a session of account 42 is a real change of
    // account. Playing has ended by the time the wait returns.
    room->signIn();
    test_support::waitFor(room->controller->acceptSiteSession(room->site.origin(), room->site.openSession(QStringLiteral("42"))));
    EXPECT_FALSE(section->testVoice()->isPlaying());

    speech.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::json(500, Json::object()));
    // The message of the earlier test has to go, or the wait below could end on the old text
    // before the new request has failed.
    form().setMessage({});
    testButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form().message().isEmpty() && !page->busy(); }, 5000));
    // The body is an empty object with no message in it, so the text is built from the HTTP
    // status.
    EXPECT_EQ(form().message(), QStringLiteral("语音生成失败（HTTP 500）：服务暂时不可用，请稍后重试"));
}

TEST_F(VoiceSectionTest, AnOfficialTestThatCannotSaveSynthesisesNothing)
{
    open(Session::Verified, Json{{"ttsProvider", "official"}}, true);
    ASSERT_TRUE(testButton()->isEnabled());
    // Plain HTTP is accepted only for the local machine, so this address makes the save fail. An
    // official test saves first and therefore stops there.
    form().setText(QStringLiteral("siteUrl"), QStringLiteral("http://site.example"));
    testButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy() && !form().message().isEmpty(); }, 5000));
    EXPECT_EQ(form().message(), QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS"));
    // No voice object and no job request show that the failed save ended the test before any
    // synthesis, and the edit remains in the form unsaved.
    EXPECT_EQ(section->testVoice(), nullptr);
    EXPECT_TRUE(room->site.requests("/api/tts/official/jobs").isEmpty());
    EXPECT_TRUE(form().dirty());
}

TEST_F(VoiceSectionTest, ReturningToTheSectionAsksTheServiceAgain)
{
    open(Session::Verified);
    auto *state = section->findChild<QLabel *>(QStringLiteral("official-tts-state"));
    EXPECT_EQ(state->text(), QStringLiteral("算力在线"));
    // The count is taken relative to the opening, so the check further down does not depend on how
    // many requests the page made by then.
    const qsizetype asked = room->site.requests("/api/tts/official/status").size();
    page->select(QStringLiteral("llm"));
    EXPECT_EQ(state->text(), QStringLiteral("算力在线"));
    // Returning resets the label at once, before any answer can have come, and costs exactly one
    // more request; leaving the section changed nothing.
    page->select(QStringLiteral("tts"));
    EXPECT_EQ(state->text(), QStringLiteral("检测中"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->text() == u"算力在线"; }, 3000));
    EXPECT_EQ(room->site.requests("/api/tts/official/status").size(), asked + 1);
}

} // namespace
