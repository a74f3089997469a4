/*
 * Keeps the edited room settings in memory as field texts, options and two switches, and tells
 * whether they differ from what was last loaded or saved. restore() fills them from the room
 * controller, value() lays them over the stored settings, and current() caches the result as JSON
 * with its text. Dirtiness is a comparison of that text with m_saved, so a method that changes a
 * value must reset m_current before it emits changed(), or listeners would see the old state.
 * save() runs value() through checked(), hands the outcome to the controller and takes a new
 * snapshot.
 */
#include "settings/form/room_settings_form.h"

#include "core/build_settings.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "providers/model_runtime.h"
#include "providers/speech/fish_audio.h"
#include "room_context/context/room_knowledge.h"
#include "room_context/reference/room_reference.h"
#include "room_context/tools/room_tools.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_engine/room_controller.h"

#include <QPointer>

#include <array>

namespace settings {

using core::Json;

namespace {

// The fields kept as plain settings; the rest of fieldKeys() are text options.
const QStringList kPlainFields = {
    QStringLiteral("siteUrl"), QStringLiteral("llmUrl"), QStringLiteral("model"), QStringLiteral("apiKey"),
    QStringLiteral("ttsUrl"), QStringLiteral("ttsKey"), QStringLiteral("ttsModel"), QStringLiteral("voice"),
    QStringLiteral("ttsFormat"), QStringLiteral("mcpKey"),
};

// While edited, these live in m_texts, and value() writes them over the options of the same name.
// Setting one through setOption() therefore has no effect on the resulting settings.
const QStringList kTextOptions = {
    QStringLiteral("systemPrompt"), QStringLiteral("refAudioPath"), QStringLiteral("promptText"),
    QStringLiteral("gptWeightPath"), QStringLiteral("sovitsWeightPath"), QStringLiteral("mcpEndpoint"),
    QStringLiteral("mcpAuthHeader"), QStringLiteral("mcpApiHost"), QStringLiteral("mcpBasePath"),
    QStringLiteral("mcpAllowlist"), QStringLiteral("aliyunWorkspaceId"), QStringLiteral("anthropicWorkspaceId"),
};

// Says what belongs to a page section: keys are top-level members of the settings JSON,
// optionPrefixes match the beginnings of option names, so "tts" covers "ttsProvider".
struct SectionFields
{
    const char *section;
    std::vector<const char *> keys;
    std::vector<const char *> optionPrefixes;
};

// Sections without a row, such as "diary" and "debug", are never reported dirty. siteUrl is in no
// row either: editing it makes the form dirty but no section. The array size has to grow with the
// rows.
const std::array<SectionFields, 6> kSections = {{
    {"llm", {"llmUrl", "model", "apiKey", "demo"}, {"llm", "systemPrompt", "vision", "model", "aliyun", "anthropic"}},
    {"tts",
     {"ttsUrl", "ttsKey", "ttsModel", "voice", "ttsFormat", "speak"},
     {"tts", "officialTts", "officialEngine", "officialFish", "fish", "textLang", "prompt", "refAudio", "gpt",
      "sovits"}},
    {"knowledge", {}, {"knowledge", "siteKnowledge", "roomDialogue"}},
    {"memory", {}, {"memory"}},
    {"model", {}, {"modelScale", "modelX", "modelY", "live2d"}},
    {"mcp", {"mcpKey"}, {"mcp"}},
}};

// A new plain field needs a branch here and a line in value(); without the branch it would be
// looked up among the options. The two fallbacks become ordinary field text, so the next save
// stores them as options.
QString storedText(const core::RoomSettings &settings, const QString &key)
{
    if (key == u"siteUrl")
        return settings.siteUrl;
    if (key == u"llmUrl")
        return settings.llmUrl;
    if (key == u"model")
        return settings.model;
    if (key == u"apiKey")
        return settings.apiKey;
    if (key == u"ttsUrl")
        return settings.ttsUrl;
    if (key == u"ttsKey")
        return settings.ttsKey;
    if (key == u"ttsModel")
        return settings.ttsModel;
    if (key == u"voice")
        return settings.voice;
    if (key == u"ttsFormat")
        return settings.ttsFormat;
    if (key == u"mcpKey")
        return settings.mcpKey;
    QString fallback;
    if (key == u"mcpAuthHeader")
        fallback = QStringLiteral("Authorization");
    else if (key == u"mcpApiHost")
        fallback = core::buildSettings().toolServerApiHost;
    return settings.option(core::toUtf8(key), fallback);
}

// Anything but an object reads as an empty one.
Json parsedObject(const QString &text)
{
    return core::jsonMap(core::parseJsonOrDiscarded(core::toUtf8(text)));
}

bool startsWithAny(const std::string &key, const std::vector<const char *> &prefixes)
{
    for (const char *prefix : prefixes) {
        if (key.starts_with(prefix))
            return true;
    }
    return false;
}

} // namespace

RoomSettingsForm::RoomSettingsForm(room_engine::RoomController &room, QObject *parent)
    : QObject(parent)
    , m_room(room)
{
    // The form's value reads the stored settings for what it does not hold itself.
    connect(&m_room.session(), &core::Session::settingsChanged, this, [this] { m_current.reset(); });
}

const QStringList &RoomSettingsForm::fieldKeys()
{
    static const QStringList keys = kPlainFields + kTextOptions;
    return keys;
}

const QStringList &RoomSettingsForm::sectionKeys()
{
    static const QStringList keys = {
        QStringLiteral("llm"),    QStringLiteral("tts"),   QStringLiteral("knowledge"), QStringLiteral("memory"),
        QStringLiteral("diary"),  QStringLiteral("model"), QStringLiteral("mcp"),       QStringLiteral("debug"),
    };
    return keys;
}

QString RoomSettingsForm::text(const QString &key) const
{
    return m_texts.value(key);
}

// Unknown keys are ignored. Returning on equal text also ends the exchange between a control and
// the form, as no second changed() is sent. A key not yet loaded counts as empty.
void RoomSettingsForm::setText(const QString &key, const QString &text)
{
    if (!fieldKeys().contains(key) || m_texts.value(key) == text)
        return;
    m_texts.insert(key, text);
    m_current.reset();
    Q_EMIT changed();
}

Json RoomSettingsForm::option(std::string_view key) const
{
    return core::jsonMember(m_options, key);
}

// Emits changed() even when the value is the same, so a control that listens must not write back
// while it updates itself. A null value is stored under the key; removeOption() is what erases
// one.
void RoomSettingsForm::setOption(std::string_view key, Json value)
{
    m_options[std::string(key)] = std::move(value);
    m_current.reset();
    Q_EMIT changed();
}

void RoomSettingsForm::removeOption(std::string_view key)
{
    if (m_options.erase(std::string(key)) > 0) {
        m_current.reset();
        Q_EMIT changed();
    }
}

void RoomSettingsForm::setOptions(Json options)
{
    m_options = core::jsonMap(options);
    m_current.reset();
    Q_EMIT changed();
}

void RoomSettingsForm::setDemo(bool demo)
{
    if (m_demo == demo)
        return;
    m_demo = demo;
    m_current.reset();
    Q_EMIT changed();
}

void RoomSettingsForm::setSpeak(bool speak)
{
    if (m_speak == speak)
        return;
    m_speak = speak;
    m_current.reset();
    Q_EMIT changed();
}

// The message is no part of the settings, so the cached snapshot stays valid.
void RoomSettingsForm::setMessage(QString message)
{
    m_message = std::move(message);
    Q_EMIT changed();
}

void RoomSettingsForm::restore()
{
    const core::RoomSettings stored = m_room.settings();
    // A deep copy: the stored options object is shared between settings copies.
    m_options = core::jsonMap(stored.options());
    m_demo = stored.demo;
    m_speak = stored.speak;
    for (const QString &key : fieldKeys())
        m_texts.insert(key, storedText(stored, key));
    // Both are added before the snapshot is taken, so the merged knowledge list and its version do
    // not make a freshly loaded form dirty.
    m_options["knowledge"] = room_context::roomKnowledgeEntries(stored);
    m_options["knowledgeBuiltinVersion"] = core::toUtf8(room_context::RoomReference::text("knowledgeVersion"));
    m_current.reset();
    m_saved = snapshot();
    Q_EMIT restored();
    Q_EMIT changed();
}

// Starts from the room's stored settings, so whatever the form does not hold is carried over.
// Texts are trimmed, except ttsFormat, which is taken as it stands.
core::RoomSettings RoomSettingsForm::value() const
{
    Json options = m_options;
    for (const QString &key : kTextOptions)
        options[core::toUtf8(key)] = core::toUtf8(text(key).trimmed());
    core::RoomSettings::Changes changes;
    changes.siteUrl = text(QStringLiteral("siteUrl")).trimmed();
    changes.llmUrl = text(QStringLiteral("llmUrl")).trimmed();
    changes.model = text(QStringLiteral("model")).trimmed();
    changes.apiKey = text(QStringLiteral("apiKey")).trimmed();
    changes.ttsUrl = text(QStringLiteral("ttsUrl")).trimmed();
    changes.ttsKey = text(QStringLiteral("ttsKey")).trimmed();
    changes.ttsModel = text(QStringLiteral("ttsModel")).trimmed();
    changes.voice = text(QStringLiteral("voice")).trimmed();
    changes.ttsFormat = text(QStringLiteral("ttsFormat"));
    changes.demo = m_demo;
    changes.speak = m_speak;
    changes.options = std::make_shared<const Json>(std::move(options));
    changes.mcpKey = text(QStringLiteral("mcpKey")).trimmed();
    return m_room.settings().copyWith(changes);
}

// The returned reference lasts only until the next change resets m_current, so it must not be kept
// across a setter.
const RoomSettingsForm::Snapshot &RoomSettingsForm::current() const
{
    if (!m_current) {
        Json object = value().toJson();
        // value() trims the keys, so they are put back as typed. A space added after the model
        // leaves the form clean, while one added after apiKey makes it dirty. Snapshots thus
        // contain the keys and must stay out of logs.
        for (const char *key : {"apiKey", "ttsKey", "mcpKey"})
            object[key] = core::toUtf8(text(QString::fromLatin1(key)));
        // Must be dumped before the object is moved into the cache.
        QString dumped = core::jsonDumpText(object);
        // The settings' JSON is always an object; moved, not copied (the knowledge makes it large).
        m_current = Snapshot{std::move(dumped), std::move(object)};
    }
    return *m_current;
}

QString RoomSettingsForm::snapshot() const
{
    return current().text;
}

void RoomSettingsForm::rebase()
{
    m_saved = snapshot();
    Q_EMIT changed();
}

// Patches the saved JSON instead of taking a new snapshot. With a and b saved as 1 and both now 2,
// rebasing a leaves a = 2 and b = 1 saved, so b is still pending.
void RoomSettingsForm::rebaseOption(std::string_view key)
{
    Json saved = parsedObject(m_saved);
    Json &options = saved["options"];
    // A saved text without usable options, as before the first restore(), gets an empty object to
    // write into.
    if (!options.is_object())
        options = Json::object();
    options[std::string(key)] = option(key);
    m_saved = core::jsonDumpText(saved);
    Q_EMIT changed();
}

bool RoomSettingsForm::sectionDirty(const QString &section) const
{
    if (!dirty())
        return false;
    const auto fields = std::find_if(kSections.begin(), kSections.end(),
                                     [&](const SectionFields &row) { return section == QLatin1String(row.section); });
    if (fields == kSections.end())
        return false;
    // The parsed copy is stored with the text it came from, so any new m_saved is noticed here and
    // the places that assign it need not clear the cache.
    if (!m_savedParsed || m_savedParsed->first != m_saved)
        m_savedParsed = std::pair{m_saved, parsedObject(m_saved)};
    const Json &saved = m_savedParsed->second;
    const Json &current = this->current().object;
    for (const char *key : fields->keys) {
        if (core::jsonDump(core::jsonMember(saved, key)) != core::jsonDump(core::jsonMember(current, key)))
            return true;
    }
    const Json savedOptions = core::jsonMap(core::jsonMember(saved, "options"));
    const Json currentOptions = core::jsonMap(core::jsonMember(current, "options"));
    // The prefix is checked first, which spares dumping large options such as the knowledge list
    // for other sections. A missing option reads as null, so null and absent count as equal.
    auto differs = [&](const std::string &key) {
        return startsWithAny(key, fields->optionPrefixes)
               && core::jsonDump(core::jsonMember(savedOptions, key))
                      != core::jsonDump(core::jsonMember(currentOptions, key));
    };
    // Two passes are needed: this one finds options that were changed or removed, the next one
    // those that exist only in the form. If ttsProvider was saved and is now gone, only this pass
    // meets it.
    for (const auto &[key, _] : savedOptions.items()) {
        if (differs(key))
            return true;
    }
    for (const auto &[key, _] : currentOptions.items()) {
        if (differs(key))
            return true;
    }
    return false;
}

// An endpoint that cannot be built is reported by an exception, which here simply means not ready.
bool RoomSettingsForm::setupReady() const
{
    try {
        const core::RoomSettings settings = value();
        const QUrl endpoint = room_context::turnChatEndpoint(settings).url;
        if (settings.model.isEmpty())
            return false;
        static const QStringList localHosts = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                               QStringLiteral("::1"), QStringLiteral("[::1]"),
                                               QStringLiteral("10.0.2.2")};
        return settings.usesOfficialApi() || localHosts.contains(endpoint.host()) || !settings.apiKey.isEmpty();
    } catch (...) {
        return false;
    }
}

// The tested snapshot is kept when the form moves away from it, so undoing the edit brings the
// test's result back.
QString RoomSettingsForm::connectionStatus() const
{
    if (!m_testedSnapshot.isEmpty() && m_testedSnapshot != snapshot())
        return QStringLiteral("尚未测试连接");
    return m_connection;
}

// An outcome reported without a snapshot keeps the one recorded at the start. An edit made while
// the test ran therefore hides the result.
void RoomSettingsForm::setConnection(QString status, std::optional<QString> testedSnapshot)
{
    m_connection = std::move(status);
    if (testedSnapshot)
        m_testedSnapshot = *testedSnapshot;
    Q_EMIT changed();
}

QCoro::Task<bool> RoomSettingsForm::save()
{
    // The form can be destroyed while a co_await is suspended. The room is held by its own
    // reference, so configure() and the code after it do not reach it through the form.
    QPointer<RoomSettingsForm> alive(this);
    room_engine::RoomController &room = m_room;
    try {
        core::RoomSettings settings = co_await checked(value());
        co_await room.configure(settings);
        // The settings are already stored at this point, so the answer is true even though no form
        // is left to update.
        if (!alive)
            co_return true;
        const core::RoomSettings &stored = room.settings();
        // The options derived for the official services show in the form from now on.
        if (stored.usesOfficialApi() || stored.option("ttsProvider") == u"official")
            m_options = core::jsonMap(Json(stored.options()));
        // The options may just have been replaced, so the cache is dropped before the new baseline
        // is taken. setMessage() then emits the changed() that announces both.
        m_current.reset();
        m_saved = snapshot();
        setMessage(QStringLiteral("所有修改已保存"));
        co_return true;
    } catch (...) {
        if (alive)
            setMessage(core::failureMessage(std::current_exception(), QStringLiteral("设置保存失败，修改仍保留在表单中"),
                                            core::ShownFailures::ApiAndFormat));
    }
    co_return false;
}

// The checks before anything is stored, in the order their messages are documented; answers
// the settings to store.
QCoro::Task<core::RoomSettings> RoomSettingsForm::checked(core::RoomSettings settings)
{
    // Called for its failure only, as the result is not used. Demo mode skips the chat checks, but
    // the site address below is checked in either case.
    if (!settings.demo)
        providers::ModelRuntime(settings).resolveParameters();
    core::endpointUri(settings.siteUrl);
    if (!settings.demo) {
        room_context::turnChatEndpoint(settings);
        if (settings.model.isEmpty())
            throw core::ApiFailure(QStringLiteral("请填写聊天模型"));
    }
    const QString provider = settings.option("ttsProvider");
    // The official voice is prepared even with speak off, so its options are filled in; other
    // providers are checked only when speak is on.
    if (provider == u"official") {
        core::RoomSettings withVoice = co_await withOfficialVoice(settings);
        settings = std::move(withVoice);
    } else if (settings.speak) {
        core::endpointUri(settings.ttsUrl);
        if (provider == u"fish-audio")
            providers::FishAudio::validate(settings);
        // Either a reference audio path or a voice is enough for this provider; only when both are
        // empty is the save refused.
        if (provider == u"gpt-sovits" && settings.option("refAudioPath").isEmpty() && settings.voice.isEmpty())
            throw core::ApiFailure(QStringLiteral("请填写 GPT-SoVITS 参考音频路径"));
    }
    // The relay path is exempt from the endpoint check; any other endpoint has to pass it once MCP
    // is enabled.
    if (settings.flag("mcpEnabled") && settings.option("mcpEndpoint") != room_context::kMcpRelayPath)
        room_context::roomMcpEndpoint(settings);
    // Runs last, so settings that fail an earlier check never reach the verifier. It is skipped
    // when no verifier was set.
    if (!settings.demo && settings.usesOfficialApi() && m_verifyOfficial) {
        core::RoomSettings verified = co_await m_verifyOfficial(settings);
        settings = std::move(verified);
    }
    co_return settings;
}

// The official voice speaks for the signed-in account of this site only: the account and origin
// are written into the options, and the account is confirmed with the site first.
QCoro::Task<core::RoomSettings> RoomSettingsForm::withOfficialVoice(core::RoomSettings settings)
{
    room_engine::RoomController &room = m_room;
    const std::optional<core::Account> account = room.account();
    // With speak off nobody needs to be signed in, and the account id is then stored empty if
    // there is no account.
    if (settings.speak
        && (!account || !room.isSessionVerified() || room.isExpired() || account->scope == u"admin"))
        throw core::ApiFailure(QStringLiteral("请登录后使用官方语音"));
    // Cookie and account are copied before the request, because the user may sign out or switch
    // accounts while it is under way.
    const std::optional<QString> cookie = room.siteClient().cookie();
    const std::optional<core::Account> noted = account;
    if (noted && settings.speak) {
        core::Account answered;
        try {
            core::Account me = co_await room.siteClient().me(settings.siteUrl);
            answered = std::move(me);
        } catch (const core::ApiFailure &) {
            // An ApiFailure passes unchanged, while a platform failure is turned into one with the
            // same message.
            throw;
        } catch (const platform::Failure &failure) {
            throw core::ApiFailure(failure.message());
        }
        const std::optional<core::Account> &now = room.account();
        // The site's answer, the current account and the cookie must all match the state before
        // the request. If it began as account A and B is signed in now, the save stops instead of
        // binding the voice to the wrong account.
        if (answered.id != noted->id || !now || now->id != noted->id || room.siteClient().cookie() != cookie)
            throw core::ApiFailure(QStringLiteral("账号已变化，请重新保存官方语音设置"));
    }
    Json options = settings.options();
    options["officialTtsAccount"] = core::toUtf8(noted ? noted->id : QString());
    options["officialTtsOrigin"] = core::toUtf8(core::originOf(core::endpointUri(settings.siteUrl)));
    // Without a language in the voice status, "ja" is used. Emotion support needs a literal true;
    // a missing value or the string "true" counts as false.
    options["textLang"] = core::toUtf8(core::jsonText(m_officialTts, "language", QStringLiteral("ja")));
    options["officialSupportsEmotion"] = core::jsonMember(m_officialTts, "supportsEmotion") == Json(true);
    settings.setOptions(std::move(options));
    co_return settings;
}

} // namespace settings

#include "moc_room_settings_form.cpp"
