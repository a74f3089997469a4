/*
 * Checks what lies behind the choice of a voice: which preset a set of stored options stands for,
 * what price a status gives, which sessions may use the site's voice, and how VoiceDrafts moves a
 * form between presets. The first three tests run rows of input through free functions. The
 * VoiceDraftsTest cases share a form over a guest's room and call drafts.choose() several times in
 * a row, so each step starts from the fields and options that the step before it left.
 */
#include "settings/form/room_settings_form.h"
#include "settings/voice/voice_presets.h"
#include "voice_test_fixture.h"

using namespace voice_test;
using settings::RoomSettingsForm;
using settings::VoiceDrafts;

namespace {

TEST(VoicePresets, CurrentPresetFollowsProviderAndEngine)
{
    // The engine counts only under the "official" provider: with "fish-audio" as both provider and
    // engine the answer is "fishAudio", not "officialFish". A missing or null provider reads as
    // "openaiCompatible", while a name that no preset has gives "custom".
    const struct
    {
        Json options;
        const char *preset;
    } cases[] = {
        {Json::object(), "openaiCompatible"},
        {Json{{"ttsProvider", nullptr}}, "openaiCompatible"},
        {Json{{"ttsProvider", "speechify"}}, "custom"},
        {Json{{"ttsProvider", "official"}}, "official"},
        {Json{{"ttsProvider", "official"}, {"officialEngine", "fish-audio"}}, "officialFish"},
        {Json{{"ttsProvider", "fish-audio"}, {"officialEngine", "fish-audio"}}, "fishAudio"},
        {Json{{"ttsProvider", "gpt-sovits"}}, "gptSovitsLocal"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.options.dump());
        EXPECT_EQ(settings::voicePresetId(row.options), QString::fromLatin1(row.preset));
    }
    EXPECT_EQ(settings::findVoicePreset(QStringLiteral("gptSovitsLocal"))->group, QStringLiteral("local"));
    EXPECT_EQ(settings::findVoicePreset(QStringLiteral("officialFish"))->group, QStringLiteral("official"));
    EXPECT_EQ(settings::findVoicePreset(QStringLiteral("minimax"))->group, QStringLiteral("personal"));
}

TEST(VoicePresets, PriceReadsAtomsAndFallsBackToFiveCents)
{
    // One unit of the price is 1000000000 atoms, so 120000000 gives 0.12 and the string "70000000"
    // gives 0.07. A fraction is refused as a number and as text, and a refused or missing value
    // falls back to 0.05.
    const struct
    {
        Json status;
        const char *price;
    } cases[] = {
        {Json::object(), "0.05"},
        {Json{{"priceAtoms", 120000000}}, "0.12"},
        {Json{{"priceAtoms", "70000000"}}, "0.07"},
        {Json{{"priceAtoms", "1.5"}}, "0.05"},
        {Json{{"priceAtoms", 0.5}}, "0.05"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.status.dump());
        EXPECT_EQ(settings::officialVoicePrice(row.status), QString::fromLatin1(row.price));
    }
}

TEST(VoicePresets, OnlyAVerifiedUnexpiredNonAdminSessionMayUseTheSiteVoice)
{
    const struct
    {
        Session session;
        bool eligible;
    } cases[] = {
        {Session::Guest, false},   {Session::Verified, true}, {Session::Unverified, false},
        {Session::Expired, false}, {Session::Admin, false},
    };
    for (const auto &row : cases) {
        // An enum class has no stream output of its own, so the trace shows the position in
        // Session, from 0 for Guest to 4 for Admin.
        SCOPED_TRACE(int(row.session));
        // Each row needs a new room, because startRoom() prepares the site's answers for the
        // session before it starts the room.
        room_send_test::Room room;
        startRoom(room, row.session);
        EXPECT_EQ(settings::officialVoiceEligible(room.controller->session()), row.eligible);
    }
}

// A guest's room, started before the form that reads it.
struct GuestRoom
{
    GuestRoom() { startRoom(room, Session::Guest); }
    room_send_test::Room room;
};

class VoiceDraftsTest : public ::testing::Test
{
protected:
    VoiceDraftsTest() { form.restore(); }

    // The order is fixed (address, model, voice, key), so that a test can compare the four texts
    // as one list.
    QStringList fields() const
    {
        QStringList texts;
        for (const char *key : {"ttsUrl", "ttsModel", "voice", "ttsKey"})
            texts << form.text(QString::fromLatin1(key));
        return texts;
    }

    // The form is built on this room's controller, so the guest must be declared before it;
    // members are also destroyed in reverse, which ends the form first.
    GuestRoom guest;
    RoomSettingsForm form{*guest.room.controller};
    VoiceDrafts drafts;
};

TEST_F(VoiceDraftsTest, TryingPresetsBackAndForthBringsBackWhatWasTyped)
{
    // A key typed before the first choice must not travel to the provider that is chosen next.
    form.setText(QStringLiteral("ttsKey"), QStringLiteral("typed-before"));
    drafts.choose(form, QStringLiteral("openai"));
    EXPECT_EQ(fields(), (QStringList{QStringLiteral("https://api.openai.com/v1/audio/speech"), QStringLiteral("tts-1"),
                                     QStringLiteral("alloy"), QString()}))
        << "a first choice clears the key";
    // The room was started with speaking off, so it was the choice that turned it on.
    EXPECT_TRUE(form.speak());
    EXPECT_EQ(form.option("ttsProvider"), Json("openai"));
    EXPECT_EQ(form.option("ttsProxy"), Json(false));
    EXPECT_EQ(form.option("fishStyle"), Json("auto"));

    // All four texts differ from the preset's defaults, so the comparison after the return to
    // "openai" cannot pass by the defaults being filled in afresh.
    form.setText(QStringLiteral("ttsUrl"), QStringLiteral("https://relay.example/v1/audio/speech"));
    form.setText(QStringLiteral("ttsModel"), QStringLiteral("tts-1-hd"));
    form.setText(QStringLiteral("voice"), QStringLiteral("nova"));
    form.setText(QStringLiteral("ttsKey"), QStringLiteral("sk-openai"));
    const QStringList typed = fields();

    drafts.choose(form, QStringLiteral("fishAudio"));
    EXPECT_EQ(form.option("ttsProvider"), Json("fish-audio"));
    EXPECT_EQ(form.option("textLang"), Json("ja"));
    EXPECT_EQ(form.option("ttsProxy"), Json(true));
    EXPECT_EQ(form.text(QStringLiteral("ttsKey")), QString());
    form.setText(QStringLiteral("ttsKey"), QStringLiteral("fish-key"));

    // Coming back restores the options as well as the texts: ttsProxy goes from true back to
    // false, and textLang is removed instead of being left at "ja".
    drafts.choose(form, QStringLiteral("openai"));
    EXPECT_EQ(fields(), typed);
    EXPECT_EQ(form.option("ttsProxy"), Json(false));
    EXPECT_FALSE(form.options().contains("textLang")) << "absent under openai, so absent again";

    drafts.choose(form, QStringLiteral("fishAudio"));
    EXPECT_EQ(form.text(QStringLiteral("ttsKey")), QStringLiteral("fish-key"));

    // Without drafts the next choice counts as a first one again, so the key is empty and not
    // "sk-openai".
    drafts.clear();
    drafts.choose(form, QStringLiteral("openai"));
    EXPECT_EQ(form.text(QStringLiteral("ttsKey")), QString()) << "forgotten once the form is reloaded";
}

TEST_F(VoiceDraftsTest, ChoosingTheCurrentPresetOnlyTurnsSpeakingOn)
{
    drafts.choose(form, QStringLiteral("minimax"));
    form.setText(QStringLiteral("voice"), QStringLiteral("male-qn"));
    form.setText(QStringLiteral("ttsKey"), QStringLiteral("mm-key"));
    form.setOption("textLang", "ko");
    form.setSpeak(false);
    // Taken after speaking was turned off. Speaking is not one of these options, so the copy still
    // matches once the second choice has turned it on.
    const Json options = form.options();
    const QStringList before = fields();

    EXPECT_FALSE(drafts.choose(form, QStringLiteral("minimax")));
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(form.options(), options);
    EXPECT_TRUE(form.speak());
}

TEST_F(VoiceDraftsTest, PresetsSetTheirOwnFieldsAndReportAnEngineChange)
{
    form.setText(QStringLiteral("refAudioPath"), QStringLiteral("mine.wav"));
    EXPECT_FALSE(drafts.choose(form, QStringLiteral("mimo")));
    EXPECT_EQ(form.text(QStringLiteral("refAudioPath")), QStringLiteral("mine.wav")) << "the preset has no such key";

    // Unlike "mimo", this preset has a reference path of its own, which replaces the typed
    // "mine.wav".
    EXPECT_FALSE(drafts.choose(form, QStringLiteral("gptSovitsLocal")));
    EXPECT_EQ(form.text(QStringLiteral("ttsUrl")), QStringLiteral("http://localhost:9880/tts"));
    EXPECT_EQ(form.text(QStringLiteral("refAudioPath")), QStringLiteral("reference/cankao.wav"));
    EXPECT_EQ(form.text(QStringLiteral("sovitsWeightPath")), QStringLiteral("SoVITS_weights_v2ProPlus/venloe-new_e12_s684.pth"));
    EXPECT_EQ(form.text(QStringLiteral("promptText")), QString()) << "the reference text is not applied";
    EXPECT_EQ(form.option("promptLang"), Json("ja"));
    EXPECT_EQ(form.option("textLang"), Json("auto"));

    // The result tells whether the official engine changed: from unset to "fish-audio" it did,
    // from "fish-audio" to empty it did, and going on to "custom" reports no change.
    EXPECT_TRUE(drafts.choose(form, QStringLiteral("officialFish")));
    EXPECT_EQ(form.option("officialEngine"), Json("fish-audio"));
    EXPECT_EQ(form.option("ttsProvider"), Json("official"));
    EXPECT_EQ(form.text(QStringLiteral("ttsUrl")), QString());
    EXPECT_TRUE(drafts.choose(form, QStringLiteral("official")));
    EXPECT_EQ(form.option("officialEngine"), Json(""));
    EXPECT_FALSE(drafts.choose(form, QStringLiteral("custom")));
}

} // namespace
