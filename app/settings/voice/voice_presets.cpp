/*
 * Maps between the voice presets of the reference data and the fields and options of the settings
 * form. The form stores no preset id, so the current preset is worked out from its options.
 * Switching presets first saves what the form holds under that derived id, then writes either the
 * saved draft of the target or the preset's own values. The remaining functions judge whether an
 * account may use the site's voice and what an utterance costs.
 */
#include "settings/voice/voice_presets.h"

#include "core/failures.h"
#include "core/session.h"
#include "payments/official_service.h"
#include "room_context/reference/room_reference.h"
#include "settings/form/room_settings_form.h"

#include <array>

namespace settings {

using core::Json;

namespace {

// What a preset keeps of the form while another one is tried.
constexpr std::array kDraftFields = {"ttsUrl",       "ttsKey",     "ttsModel",      "voice",           "ttsFormat",
                                     "refAudioPath", "promptText", "gptWeightPath", "sovitsWeightPath"};
// Options are kept apart from the text fields because they are JSON values that may be absent,
// while a field is plain text.
constexpr std::array kDraftOptions = {"ttsProvider", "ttsProxy", "officialEngine", "officialFishModel",
                                      "fishStyle",   "textLang", "promptLang"};

// Preset keys and the form fields they fill when a preset is applied afresh.
constexpr std::array<std::pair<const char *, const char *>, 6> kPresetFields = {{
    {"apiUrl", "ttsUrl"},
    {"model", "ttsModel"},
    {"voice", "voice"},
    {"refAudioPath", "refAudioPath"},
    {"gptWeightPath", "gptWeightPath"},
    {"sovitsWeightPath", "sovitsWeightPath"},
}};

// The keys in the tables above are ASCII literals, so Latin-1 reads them unchanged.
QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// An absent option is recorded as null, which bringBack() takes as the order to remove it.
Json remembered(const RoomSettingsForm &form)
{
    Json fields = Json::object();
    for (const char *key : kDraftFields)
        fields[key] = core::toUtf8(form.text(latin(key)));
    Json options = Json::object();
    for (const char *key : kDraftOptions)
        options[key] = form.option(key);
    return Json{{"fields", std::move(fields)}, {"options", std::move(options)}};
}

void bringBack(RoomSettingsForm &form, const Json &draft)
{
    const Json fields = core::jsonMap(core::jsonMember(draft, "fields"));
    for (const auto &[key, text] : fields.items())
        form.setText(core::fromUtf8(key), core::jsonString(text));
    // Edited as a copy and set once at the end, so options outside the draft survive and the form
    // gets the whole set in one call.
    Json options = form.options();
    // An option that was absent is taken out again rather than written as null, so that
    // returning to a preset gives back exactly the form it had.
    const Json kept = core::jsonMap(core::jsonMember(draft, "options"));
    for (const auto &[key, value] : kept.items()) {
        if (value.is_null())
            options.erase(key);
        else
            options[key] = value;
    }
    form.setOptions(std::move(options));
    // The switch is not part of a draft: picking a preset turns voice replies on, even if they
    // were off when the draft was made.
    form.setSpeak(true);
}

// Fields the preset does not name keep the form's text. A preset with just a URL and a model, for
// instance, replaces those two and leaves the voice as it was.
void applyAfresh(RoomSettingsForm &form, const VoicePreset &preset)
{
    const Json &values = preset.values;
    form.setSpeak(true);
    for (const auto &[presetKey, field] : kPresetFields) {
        const Json &value = core::jsonMember(values, presetKey);
        if (!value.is_null())
            form.setText(latin(field), core::jsonScalarText(value));
    }
    // The key belongs to the provider being left and must not go to the new one; the draft still
    // holds it for the way back.
    form.setText(QStringLiteral("ttsKey"), {});
    Json options = form.options();
    options["ttsProvider"] = core::toUtf8(preset.provider);
    for (const char *key : {"textLang", "promptLang"}) {
        const Json &value = core::jsonMember(values, key);
        if (!value.is_null())
            options[key] = value;
    }
    // These four are written whatever the preset says, so no engine, model, style or proxy choice
    // of the previous preset lingers. The proxy is on only for a literal true.
    options["officialEngine"] = core::toUtf8(core::jsonText(values, "officialEngine"));
    options["officialFishModel"] = "";
    options["fishStyle"] = "auto";
    options["ttsProxy"] = core::jsonMember(values, "useProxy") == Json(true);
    form.setOptions(std::move(options));
}

} // namespace

const QList<VoicePreset> &voicePresets()
{
    // Built on the first call and unchanged afterwards, which is why the pointers
    // findVoicePreset() returns stay valid.
    static const QList<VoicePreset> presets = [] {
        QList<VoicePreset> list;
        const Json presets = room_context::RoomReference::map("ttsPresets");
        for (const auto &[id, values] : presets.items()) {
            VoicePreset preset;
            preset.id = core::fromUtf8(id);
            // A preset without a label shows its id.
            preset.label = core::jsonText(values, "label", preset.id);
            preset.provider = core::jsonText(values, "provider");
            preset.group = voiceGroup(preset.provider);
            preset.values = core::jsonMap(values);
            list.append(std::move(preset));
        }
        return list;
    }();
    return presets;
}

const VoicePreset *findVoicePreset(const QString &id)
{
    for (const VoicePreset &preset : voicePresets()) {
        if (preset.id == id)
            return &preset;
    }
    return nullptr;
}

QString voiceGroup(const QString &provider)
{
    if (provider == u"official")
        return QStringLiteral("official");
    if (provider == u"gpt-sovits")
        return QStringLiteral("local");
    // Any other provider, an empty one included, counts as one the user has an account with.
    return QStringLiteral("personal");
}

QString voiceProvider(const Json &options)
{
    const Json &provider = core::jsonMember(options, "ttsProvider");
    return provider.is_null() ? QStringLiteral("openai-compatible") : core::jsonScalarText(provider);
}

// Both official presets share one provider, so the engine tells them apart. The ids given here
// must match those of the reference data, because callers look them up with findVoicePreset().
QString voicePresetId(const Json &options)
{
    const QString provider = voiceProvider(options);
    if (provider == u"official")
        return core::isText(core::jsonMember(options, "officialEngine"), "fish-audio") ? QStringLiteral("officialFish")
                                                                                     : QStringLiteral("official");
    for (const VoicePreset &preset : voicePresets()) {
        if (preset.provider == provider)
            return preset.id;
    }
    return QStringLiteral("custom");
}

bool officialVoiceEligible(const core::Session &controller)
{
    const std::optional<core::Account> &account = controller.account();
    // Signed in is not enough: the session must have been verified and must not have expired
    // since.
    return account && account->scope != u"admin" && controller.isSessionVerified() && !controller.isExpired();
}

QString officialVoicePrice(const Json &status)
{
    const Json &atoms = core::jsonMember(status, "priceAtoms");
    try {
        // Amounts travel as a count of atoms, and the default of 50000000 reads as 0.05, the same
        // price as the fallback for an unreadable value.
        return payments::moneyAtoms(atoms.is_null() ? Json("50000000") : atoms);
    } catch (const core::ApiFailure &) {
        return QStringLiteral("0.05");
    }
}

bool VoiceDrafts::choose(RoomSettingsForm &form, const QString &id)
{
    // Compared as text: the panel is told "" for an absent engine too.
    const QString engineBefore = core::jsonScalarText(form.option("officialEngine"));
    // Saved before anything is written, since the next lines overwrite the form. Choosing the
    // preset that is already current therefore finds its own fresh draft and gets the same values
    // back.
    m_drafts.insert(voicePresetId(form.options()), remembered(form));
    if (m_drafts.contains(id)) {
        // A draft wins over the preset's own values, so what the user typed earlier returns. An id
        // with neither a draft nor a preset leaves the form untouched.
        bringBack(form, m_drafts.value(id));
    } else if (const VoicePreset *preset = findVoicePreset(id)) {
        applyAfresh(form, *preset);
    }
    // Going from official to officialFish changes the engine from empty to fish-audio and answers
    // true; between two providers without an engine the answer is false.
    return core::jsonScalarText(form.option("officialEngine")) != engineBefore;
}

} // namespace settings
