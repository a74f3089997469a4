/*
 * Checks the shipped room reference data against the values and the internal links that its
 * readers depend on. The data is reached through RoomReference's lookups by top-level key: text
 * for strings, map for objects, rows for lists of objects and part for the raw value. The first
 * tests cover those lookups and the byte index that decodes a single member. The later ones take
 * one section each and compare it with literal tables, or with another section that must agree
 * with it, such as presets with providers or expressions with parameter ranges. Many comparisons
 * are by position, so reordering the data fails as surely as changing it.
 */
#include "core/failures.h"
#include "core/js_regex.h"
#include "printers.h"
#include "room_context/reference/room_reference.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using core::Json;
using room_context::RoomReference;

namespace {

// Turns a JSON scalar into a QString, so values can be compared with Qt literals and measured in
// UTF-16 units instead of UTF-8 bytes.
QString q(const Json &value)
{
    return core::jsonScalarText(value);
}

// Keys in the object's own iteration order, so comparing the result with a list checks order as
// well as membership.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Host alone, without scheme, port or path, which is the form the catalogue providers list.
QString hostOf(const Json &preset)
{
    return QUrl(q(preset["apiUrl"])).host();
}

} // namespace

TEST(RoomReference, KeysComeInDocumentOrder)
{
    // The full order a document may have. A new top-level key has to be added here at its place,
    // or the comparison below fails.
    const std::vector<std::string> order = {
        "chatPersona", "chatProtocol", "llmPresets", "aliyunPresets", "mimoPresets", "ttsPresets",
        "knowledge", "knowledgeVersion", "legacyKnowledge", "previousKnowledgeIds", "previousKnowledgeVersion",
        "previousKnowledgeOverrides", "music", "live2d", "expressions", "catalogProviders",
        "dialogueBuiltinCard", "dialoguePolicy"};
    const std::vector<std::string> present = keysOf(RoomReference::document());
    // Leaves out the keys the document lacks, so the optional last two may be absent without
    // upsetting the order check. A key unknown to the list still fails, because it appears in
    // present and never in expected.
    std::vector<std::string> expected;
    for (const std::string &key : order) {
        if (RoomReference::document().contains(key))
            expected.push_back(key);
    }
    EXPECT_EQ(present, expected);
    // Every key but the card and the policy (kept in their own files) must be there.
    for (size_t i = 0; i + 2 < order.size(); ++i)
        EXPECT_TRUE(RoomReference::document().contains(order[i])) << order[i];
}

TEST(RoomReference, VersionTexts)
{
    EXPECT_EQ(RoomReference::text("knowledgeVersion"), QStringLiteral("2026-12-17-stage-look"));
    EXPECT_EQ(RoomReference::text("previousKnowledgeVersion"), QStringLiteral("2026-10-09-humanizer"));
    // An unknown key gives null through part instead of throwing.
    EXPECT_TRUE(RoomReference::part("noSuchKey").is_null());
}

// Start-up decodes one member alone, where the index says it lies: the shipped index matches
// every member of the shipped document, and a key it lacks is no member.
TEST(RoomReference, OneTopLevelMemberDecodedAlone)
{
    // The word "music" also occurs as a nested key inside "a" and as the value of "tail", so a
    // plain text search for the key could land in the wrong place.
    const QByteArray json = R"({"a":{"music":1},"music":[{"title":"x"}],"tail":"music"})";
    // Each pair is a byte offset and a byte length. The value of "a" starts at byte 5 and
    // {"music":1} is 11 bytes long; the list under "music" starts at 25 and takes 15; the string
    // under "tail" starts at 48 and takes 7, quotes included.
    const Json index = Json::parse(R"({"a":[5,11],"music":[25,15],"tail":[48,7]})");
    EXPECT_EQ(room_context::indexedMember(json, index, "music"), Json::parse(R"([{"title": "x"}])"));
    EXPECT_EQ(room_context::indexedMember(json, index, "a"), Json::parse(R"({"music": 1})"));
    EXPECT_EQ(room_context::indexedMember(json, index, "tail"), Json("music"));
    EXPECT_TRUE(room_context::indexedMember(json, index, "b").is_null());

    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one. A file that does not open is recorded as a failure and read as
    // empty.
    const auto resource = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    };
    const QByteArray shipped = resource(QStringLiteral(":/room_context/room_reference.json"));
    const Json shippedIndex = Json::parse(resource(QStringLiteral(":/room_context/room_reference_index.json")).toStdString());
    // The index must list the same keys in the same order as the document. Any edit that moves
    // bytes in the JSON file makes its offsets stale, so both files have to change together.
    EXPECT_EQ(keysOf(shippedIndex), keysOf(RoomReference::document()));
    for (const std::string &key : keysOf(RoomReference::document()))
        EXPECT_EQ(room_context::indexedMember(shipped, shippedIndex, key), RoomReference::document()[key]) << key;
}

TEST(RoomReference, MapAndRowsAreShallowCopies)
{
    // A missing key gives an empty container of the kind asked for, so callers can loop over the
    // result without a null check.
    EXPECT_EQ(RoomReference::map("noSuchKey"), Json::object());
    EXPECT_EQ(RoomReference::rows("noSuchKey"), Json::array());

    const Json knowledge = RoomReference::rows("knowledge");
    // ASSERT, since the next line reads the first row.
    ASSERT_EQ(knowledge.size(), 101u);
    EXPECT_EQ(q(knowledge[0]["id"]), QStringLiteral("venloe_identity_001"));

    // The local copy loses one preset and gains another, then the map is fetched afresh. If map
    // handed out the shared data, both checks below would see the edits, and so would every later
    // test in the process.
    Json presets = RoomReference::map("llmPresets");
    presets.erase("ollama");
    presets["extra"] = 1;
    EXPECT_TRUE(RoomReference::map("llmPresets").contains("ollama"));
    EXPECT_FALSE(RoomReference::map("llmPresets").contains("extra"));

    // A key that exists with the wrong kind of value is an error, unlike a missing key:
    // "knowledge" is a list and "llmPresets" an object.
    EXPECT_THROW(RoomReference::map("knowledge"), core::TypeError);
    EXPECT_THROW(RoomReference::rows("llmPresets"), core::TypeError);
    // This member is a list too, but of bare ids instead of objects, and rows refuses it.
    // KnowledgeHistory therefore reads it through part.
    EXPECT_THROW(RoomReference::rows("previousKnowledgeIds"), core::TypeError);
}

TEST(RoomReference, PersonaAndProtocolHoldTheSectionsTheDialogueNeeds)
{
    const QString persona = RoomReference::text("chatPersona");
    const QString protocol = RoomReference::text("chatProtocol");

    // Splits a text at blank lines and returns the first line of each block as its heading. A
    // blank line inside a section would start a new block, whose first line would then turn up as
    // an extra heading and fail the comparison.
    const auto sectionsOf = [](const QString &text) {
        QStringList headings;
        const QStringList blocks = text.split(QStringLiteral("\n\n"));
        for (const QString &block : blocks) {
            EXPECT_FALSE(block.trimmed().isEmpty());
            headings.append(block.section(u'\n', 0, 0));
            // section(u'\n', 1) is everything from the second line on, so the heading does not
            // count towards the body's length.
            EXPECT_GT(block.section(u'\n', 1).size(), 40) << block.toStdString();
        }
        return headings;
    };
    EXPECT_EQ(sectionsOf(persona),
              (QStringList{QStringLiteral("【身份与当前场景】"), QStringLiteral("【在意的事与自己的愿望】"),
                           QStringLiteral("【性格如何表现】"), QStringLiteral("【对谁说话与相处分寸】"),
                           QStringLiteral("【中文说话习惯】"), QStringLiteral("【事实、演绎与记忆】"),
                           QStringLiteral("【原作版本与剧透边界】")}));
    EXPECT_EQ(sectionsOf(protocol),
              (QStringList{QStringLiteral("【输出格式 · 必须严格遵守】"), QStringLiteral("【聊天节奏】"),
                           QStringLiteral("【自然对话】")}));
}

TEST(RoomReference, ChatPresetsAreUsableAsTheyStand)
{
    // Every preset names itself, a model and an address the chat client can speak to: HTTPS, or
    // plain HTTP to this machine only, ending in one of the protocols' chat paths.
    const QStringList chatPaths = {QStringLiteral("/chat/completions"), QStringLiteral("/responses"),
                                   QStringLiteral("/messages"), QStringLiteral("/api/chat")};
    for (const char *key : {"llmPresets", "aliyunPresets", "mimoPresets"}) {
        SCOPED_TRACE(key);
        // items() only refers to the object it is called on, so the copy needs a name that
        // outlives the loop.
        const Json presets = RoomReference::map(key);
        EXPECT_FALSE(presets.empty());
        for (const auto &[id, preset] : presets.items()) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(q(preset["label"]).trimmed().isEmpty());
            EXPECT_FALSE(q(preset["model"]).trimmed().isEmpty());
            const QUrl url(q(preset["apiUrl"]));
            // Neither a query nor a user name and password may be part of the address.
            EXPECT_TRUE(url.isValid() && url.query().isEmpty() && url.userInfo().isEmpty()) << url.toString().toStdString();
            EXPECT_TRUE(url.scheme() == u"https" || (url.scheme() == u"http" && url.host() == u"localhost"))
                << url.toString().toStdString();
            // Only the end of the path has to match, which leaves room for a prefix:
            // "/v1/chat/completions" passes through "/chat/completions".
            EXPECT_TRUE(std::any_of(chatPaths.cbegin(), chatPaths.cend(),
                                    [&](const QString &path) { return url.path().endsWith(path); }))
                << url.path().toStdString();
            // The member is optional, and [] on a const Json requires the key to exist, so
            // contains has to be asked first.
            if (preset.contains("useProxy")) {
                EXPECT_TRUE(preset["useProxy"].is_boolean());
            }
        }
    }
    // The one preset on this machine has to switch the proxy off explicitly. The comparison is
    // between JSON values, so the string "false" would not pass.
    const Json ollama = RoomReference::map("llmPresets")["ollama"];
    EXPECT_EQ(ollama["useProxy"], false);
    EXPECT_EQ(ollama["apiKey"], "");
}

TEST(RoomReference, SpeechPresets)
{
    // The members that every speech preset has. Those found only in some presets are checked one
    // by one after the loop.
    struct Row
    {
        const char *id;
        const char *label;
        const char *provider;
        const char *url;
        const char *model;
        const char *voice;
    };
    // The order of the rows matters: their ids are compared with the keys of the section in
    // document order.
    const Row rows[] = {
        {"official", "官方直供 · ¥0.05 / 条", "official", "", "", ""},
        {"officialFish", "官方直供 · Fish Audio · ¥0.05 / 条", "official", "", "", ""},
        {"fishAudio", "Fish Audio", "fish-audio", "https://api.fish.audio/v1/tts", "s2.1-pro", "a746d80afdb5451ca44c63401c001c9b"},
        {"mimo", "MiMo-V2.5-TTS", "mimo", "https://api.xiaomimimo.com/v1/chat/completions", "mimo-v2.5-tts", "mimo_default"},
        {"openai", "OpenAI TTS", "openai", "https://api.openai.com/v1/audio/speech", "tts-1", "alloy"},
        {"openaiCompatible", "OpenAI Compatible", "openai-compatible", "https://api.example.com/v1/audio/speech", "tts-1", "alloy"},
        {"minimax", "MiniMax TTS", "minimax", "https://api.minimaxi.com/v1/t2a_v2", "speech-2.8-hd", "female-shaonv"},
        {"elevenlabs", "ElevenLabs", "elevenlabs", "https://api.elevenlabs.io/v1/text-to-speech", "eleven_multilingual_v2", "21m00Tcm4TlvDq8ikWAM"},
        {"gptSovitsLocal", "GPT-SoVITS（绮沙罗一键包 / 本机）", "gpt-sovits", "http://localhost:9880/tts", "auto", ""},
        {"custom", "自定义", "custom", "", "", ""},
    };
    const Json presets = RoomReference::map("ttsPresets");
    std::vector<std::string> ids;
    for (const Row &row : rows)
        ids.push_back(row.id);
    EXPECT_EQ(keysOf(presets), ids);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        const Json &preset = presets[row.id];
        // The table holds UTF-8 bytes, with Chinese text and the ¥ sign among them, so they are
        // decoded before the comparison.
        EXPECT_EQ(q(preset["label"]), QString::fromUtf8(row.label));
        EXPECT_EQ(q(preset["provider"]), QString::fromUtf8(row.provider));
        EXPECT_EQ(q(preset["apiUrl"]), QString::fromUtf8(row.url));
        EXPECT_EQ(q(preset["model"]), QString::fromUtf8(row.model));
        EXPECT_EQ(q(preset["voice"]), QString::fromUtf8(row.voice));
    }
    // The optional members, exactly where they belong.
    const auto option = [&](const char *id, const char *key) { return presets[id].value(key, Json()); };
    // option gives null for a member that is absent, so a missing one shows up as an unequal value
    // and not as a lookup of a key that does not exist.
    EXPECT_EQ(option("official", "textLang"), "ja");
    EXPECT_EQ(option("official", "useProxy"), true);
    EXPECT_EQ(option("officialFish", "officialEngine"), "fish-audio");
    EXPECT_EQ(option("officialFish", "textLang"), "auto");
    EXPECT_EQ(option("officialFish", "useProxy"), true);
    EXPECT_EQ(option("fishAudio", "textLang"), "ja");
    EXPECT_EQ(option("fishAudio", "useProxy"), true);
    EXPECT_EQ(option("minimax", "textLang"), "ja");
    EXPECT_EQ(option("gptSovitsLocal", "textLang"), "auto");
    EXPECT_EQ(option("gptSovitsLocal", "promptLang"), "ja");
    EXPECT_EQ(option("gptSovitsLocal", "refAudioPath"), "reference/cankao.wav");
    EXPECT_EQ(option("gptSovitsLocal", "gptWeightPath"), "GPT_weights_v2ProPlus/venloe-new-e20.ckpt");
    EXPECT_EQ(option("gptSovitsLocal", "sovitsWeightPath"), "SoVITS_weights_v2ProPlus/venloe-new_e12_s684.pth");
    EXPECT_EQ(option("gptSovitsLocal", "useProxy"), false);
    // The wording is left open; only its presence is required.
    EXPECT_FALSE(q(option("gptSovitsLocal", "promptText")).isEmpty());
    // Together with the check on "officialFish" above, a total of one proves that no other preset
    // names an engine.
    int engines = 0;
    for (const std::string &id : ids)
        engines += presets[id].contains("officialEngine") ? 1 : 0;
    EXPECT_EQ(engines, 1);
    // Here the member must be absent altogether; a stored false would fail as well.
    for (const char *id : {"mimo", "openai", "openaiCompatible", "elevenlabs", "custom"})
        EXPECT_FALSE(presets[id].contains("useProxy")) << id;
}

TEST(RoomReference, CatalogueProvidersRecogniseEveryPresetHost)
{
    // What a provider entry must hold. hosts is how many host names it lists, a null path or query
    // means the entry has no such member, and reason tells whether it must carry a reason text.
    struct Row
    {
        const char *id;
        const char *label;
        size_t hosts;
        const char *path;
        const char *query;
        bool reason;
    };
    // The rows with a reason have no path, and those with a path have no reason. "aliyun" alone
    // has neither.
    const Row rows[] = {
        {"openai", "OpenAI", 1, "/v1/models", nullptr, false},
        {"anthropic", "Claude", 1, "/v1/models", "{\"limit\":\"1000\"}", false},
        {"openrouter", "OpenRouter", 1, "/api/v1/models/user", nullptr, false},
        {"deepseek", "DeepSeek", 1, "/models", nullptr, false},
        {"kimi", "Kimi", 2, "/v1/models", nullptr, false},
        {"siliconflow", "SiliconFlow", 2, "/v1/models", "{\"sub_type\":\"chat\"}", false},
        {"groq", "Groq", 1, "/openai/v1/models", nullptr, false},
        {"mistral", "Mistral", 1, "/v1/models", nullptr, false},
        {"together", "Together", 2, "/v1/models", nullptr, false},
        {"xai", "Grok", 2, "/v1/models", nullptr, false},
        {"gemini", "Gemini", 1, "/v1beta/models", nullptr, false},
        {"aliyun", "阿里云百炼", 4, nullptr, nullptr, false},
        {"zhipu", "智谱 GLM", 1, nullptr, nullptr, true},
        {"volcengine", "火山方舟", 1, nullptr, nullptr, true},
        {"minimax", "MiniMax", 2, nullptr, nullptr, true},
        {"mimo", "MiMo", 2, nullptr, nullptr, true},
        {"perplexity", "Perplexity", 1, nullptr, nullptr, true},
    };
    const Json providers = RoomReference::map("catalogProviders");
    std::vector<std::string> ids;
    for (const Row &row : rows)
        ids.push_back(row.id);
    // Stops here on a mismatch, because the loop looks up every id with [] and needs the key to
    // exist.
    ASSERT_EQ(keysOf(providers), ids);
    // Host name to provider id, filled while the rows are checked and then used to look up the
    // presets' hosts.
    QHash<QString, QString> providerOfHost;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        const Json &provider = providers[row.id];
        EXPECT_EQ(q(provider["label"]), QString::fromUtf8(row.label));
        // The kind is checked before the size, because size() also answers for other JSON values.
        // A bare string counts as 1 and would pass as a provider with a single host.
        ASSERT_TRUE(provider["hosts"].is_array());
        EXPECT_EQ(provider["hosts"].size(), row.hosts);
        for (const Json &host : provider["hosts"]) {
            // Has to run before the insert, which would silently replace the earlier owner of the
            // host and leave the lookups below pointing at the later provider.
            EXPECT_FALSE(providerOfHost.contains(q(host))) << "host listed twice";
            providerOfHost.insert(q(host), QString::fromUtf8(row.id));
        }
        // Json() is null, so an absent member and a row without a path compare equal.
        EXPECT_EQ(provider.value("path", Json()), row.path ? Json(row.path) : Json());
        // Compared as parsed JSON, so spacing is irrelevant but types are not: the limit is the
        // string "1000", and a number 1000 would fail.
        EXPECT_EQ(provider.value("query", Json()), row.query ? Json::parse(row.query) : Json());
        EXPECT_EQ(provider.contains("reason"), row.reason);
        if (row.reason) {
            EXPECT_TRUE(q(provider["reason"]).endsWith(u'。'));
        }
    }
    // Each cloud preset's endpoint is recognised as its own provider.
    const std::pair<const char *, const char *> owners[] = {
        {"openai", "openai"}, {"openaiChat", "openai"}, {"claude", "anthropic"}, {"openrouter", "openrouter"},
        {"deepseek", "deepseek"}, {"kimi", "kimi"}, {"zhipu", "zhipu"}, {"siliconflow", "siliconflow"},
        {"volcengine", "volcengine"}, {"minimax", "minimax"}, {"groq", "groq"}, {"mistral", "mistral"},
        {"together", "together"}, {"perplexity", "perplexity"}, {"xai", "xai"}, {"gemini", "gemini"}};
    // Preset ids and provider ids are separate names: "openai" and "openaiChat" share one
    // provider, and "claude" belongs to "anthropic". A host that no provider lists gives an empty
    // string, which equals none of the expected ids.
    const Json llm = RoomReference::map("llmPresets");
    for (const auto &[preset, provider] : owners)
        EXPECT_EQ(providerOfHost.value(hostOf(llm[preset])), QString::fromUtf8(provider)) << preset;
    // No table of ids is needed here: whatever presets this section holds, their hosts must all
    // belong to the one provider. The same goes for the next section.
    const Json aliyun = RoomReference::map("aliyunPresets");
    for (const auto &[id, preset] : aliyun.items())
        EXPECT_EQ(providerOfHost.value(hostOf(preset)), QStringLiteral("aliyun")) << id;
    const Json mimo = RoomReference::map("mimoPresets");
    for (const auto &[id, preset] : mimo.items())
        EXPECT_EQ(providerOfHost.value(hostOf(preset)), QStringLiteral("mimo")) << id;
    // Stricter than ChatPresetsAreUsableAsTheyStand, which lets any preset use plain HTTP to
    // localhost. In this section only "ollama" may.
    for (const auto &[id, preset] : llm.items()) {
        if (id != "ollama") {
            EXPECT_EQ(QUrl(q(preset["apiUrl"])).scheme(), QStringLiteral("https")) << id;
        }
    }
}

TEST(RoomReference, KnowledgeShape)
{
    const Json knowledge = RoomReference::rows("knowledge");
    ASSERT_EQ(knowledge.size(), 101u);
    // Matches ids such as "venloe_few_shots_001". It would also accept "venloe_canon_x_001", which
    // is why the loop rules out that prefix separately.
    const core::JsRegExp personaId(QStringLiteral("^venloe_[a-z_]+_001$"));
    // Has no digits in its character class, so a numbered id cannot pass as a story entry.
    const core::JsRegExp storyId(QStringLiteral("^venloe_canon_[a-z_]+$"));
    // Tags are separated by commas and none may be empty: "a, b" and "a,b" pass, while "a,,b" and
    // "a," fail.
    const core::JsRegExp tags(QStringLiteral("^[^,]+(?:, ?[^,]+)*$"));
    QSet<QString> ids;
    QHash<QString, int> editions;
    QHash<QString, int> spoilers;
    qsizetype contentTotal = 0;
    for (size_t i = 0; i < knowledge.size(); ++i) {
        const Json &entry = knowledge[i];
        const QString id = q(entry["id"]);
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(ids.contains(id));
        ids.insert(id);
        // The list has three stretches: 0 to 18 are the numbered persona entries, 19 to 80 the
        // other story entries and 81 to 100 the movie ones, 19 + 62 + 20 = 101. Adding or removing
        // an entry shifts these bounds.
        if (i < 19) {
            EXPECT_TRUE(personaId.test(id));
            EXPECT_FALSE(id.startsWith(QStringLiteral("venloe_canon_")));
        } else {
            EXPECT_TRUE(storyId.test(id));
            // An equality and not an implication, so a movie id before position 81 fails just like
            // another id after it.
            EXPECT_EQ(id.startsWith(QStringLiteral("venloe_canon_movie_")), i >= 81);
        }
        // The seven are id, title, content, tags, enabled, references and edition, with spoiler as
        // the optional eighth. Since all of them are read in this loop, the count leaves no room
        // for an unknown member.
        EXPECT_EQ(keysOf(entry).size(), entry.contains("spoiler") ? 8u : 7u);
        // Counted in UTF-16 units, where a common Chinese character is 1; in UTF-8 it would take 3
        // bytes and the limits below would not fit.
        const qsizetype title = q(entry["title"]).size();
        const qsizetype content = q(entry["content"]).size();
        EXPECT_TRUE(title >= 5 && title <= 21) << title;
        EXPECT_TRUE(content >= 68 && content <= 176) << content;
        contentTotal += content;
        EXPECT_TRUE(tags.test(q(entry["tags"])));
        EXPECT_EQ(entry["enabled"], true);
        ASSERT_TRUE(entry["references"].is_array());
        EXPECT_TRUE(entry["references"].size() == 1 || entry["references"].size() == 2);
        const QString edition = q(entry["edition"]);
        ++editions[edition];
        // Absence means the entry is no spoiler. A stored false is not allowed, so asking whether
        // the member exists is enough.
        if (entry.contains("spoiler")) {
            EXPECT_EQ(entry["spoiler"], true);
            ++spoilers[edition];
        }
    }
    // Rounding to 93 allows a total from 9343 to 9443 units over the 101 entries, so small edits
    // pass while a general change in length does not.
    EXPECT_EQ(std::lround(double(contentTotal) / 101.0), 93);
    // The counts add up to 101, and an edition name outside this table would add a key to the hash
    // and fail.
    EXPECT_EQ(editions, (QHash<QString, int>{{QStringLiteral("小说"), 53},
                                              {QStringLiteral("电影字幕"), 20},
                                              {QStringLiteral("对话适配"), 17},
                                              {QStringLiteral("电影官方资料"), 10},
                                              {QStringLiteral("电影字幕 / 小说"), 1}}));
    // Holds only editions with at least one spoiler, since a key first appears when its counter is
    // raised. The two editions missing here must have none.
    EXPECT_EQ(spoilers, (QHash<QString, int>{{QStringLiteral("小说"), 29},
                                              {QStringLiteral("电影字幕"), 8},
                                              {QStringLiteral("电影字幕 / 小说"), 1}}));
    // A renamed entry could still satisfy the patterns above, so these ids are required by name.
    for (const char *id : {"venloe_identity_001", "venloe_personality_001", "venloe_speech_001", "venloe_rules_001",
                           "venloe_few_shots_001", "venloe_limits_001", "venloe_revealed_past_001"})
        EXPECT_TRUE(ids.contains(QString::fromUtf8(id))) << id;
    // The dialogue-adapted few-shot entry is only offered when the user asks for examples.
    EXPECT_EQ(q(knowledge[5]["edition"]), QStringLiteral("对话适配"));
    // The position is fixed as well as the id: this is the sixth row, counting from zero, so
    // inserting an entry before it breaks the check.
    EXPECT_EQ(q(knowledge[5]["id"]), QStringLiteral("venloe_few_shots_001"));
}

TEST(RoomReference, KnowledgeHistory)
{
    const Json knowledge = RoomReference::rows("knowledge");
    // The hash finds an entry by id but loses the order, which the separate list keeps for the
    // comparison below.
    QHash<QString, Json> current;
    QStringList currentIds;
    for (const Json &entry : knowledge) {
        current.insert(q(entry["id"]), entry);
        currentIds.append(q(entry["id"]));
    }

    QStringList previous;
    for (const Json &id : RoomReference::part("previousKnowledgeIds"))
        previous.append(q(id));
    // The earlier id list must be today's list without the movie entries, in the same order: 101 -
    // 20 = 81. A new entry without that prefix would change the expected list and needs a decision
    // about the old one.
    QStringList expectedPrevious = currentIds;
    expectedPrevious.removeIf([](const QString &id) { return id.startsWith(QStringLiteral("venloe_canon_movie_")); });
    EXPECT_EQ(previous.size(), 81);
    EXPECT_EQ(previous, expectedPrevious);

    // Older texts of entries that changed since: the humanizer edition's, and the movie-subtitles
    // edition's for the look the stage now shows.
    const Json overrides = RoomReference::map("previousKnowledgeOverrides");
    // The last key is a movie entry, so overrides are not confined to the ids in
    // previousKnowledgeIds.
    EXPECT_EQ(keysOf(overrides),
              (std::vector<std::string>{"venloe_personality_001", "venloe_speech_001", "venloe_stage_001",
                                        "venloe_real_body_001", "venloe_anomaly_001", "venloe_few_shots_001",
                                        "venloe_canon_editions", "venloe_revealed_past_001",
                                        "venloe_canon_ending_boundary", "venloe_identity_001",
                                        "venloe_appearance_001", "venloe_likes_001", "venloe_canon_paper_planes",
                                        "venloe_canon_ears_hat", "venloe_canon_wings",
                                        "venloe_canon_movie_post_credits"}));
    for (const auto &[key, entry] : overrides.items()) {
        SCOPED_TRACE(key);
        // value returns a copy, which the const reference keeps alive until the end of the loop
        // body.
        const Json &now = current.value(core::fromUtf8(key));
        // Each override repeats its key as its id, so the entry can stand on its own once taken
        // out of the map.
        EXPECT_EQ(entry["id"], key);
        // An override equal to the current text would never be told apart from it.
        EXPECT_NE(entry["content"], now["content"]);
    }

    const Json legacy = RoomReference::rows("legacyKnowledge");
    // The same 19 as the persona stretch at the head of the current list, which the loop relies on
    // when it pairs the two by index.
    ASSERT_EQ(legacy.size(), 19u);
    for (size_t i = 0; i < legacy.size(); ++i) {
        // The older form of an entry has five members, without references or edition.
        EXPECT_EQ(keysOf(legacy[i]), (std::vector<std::string>{"id", "title", "content", "tags", "enabled"}));
        EXPECT_EQ(legacy[i]["id"], knowledge[i]["id"]);
        // As with the overrides, an old text identical to the current one could not be told from
        // it.
        EXPECT_NE(legacy[i]["content"], knowledge[i]["content"]);
    }
}

TEST(RoomReference, SongsPointAtShippedAudio)
{
    const Json music = RoomReference::rows("music");
    ASSERT_EQ(music.size(), 10u);
    // The folder with the audio comes from the environment. If the variable is unset the text is
    // empty, and QDir then means the working directory.
    const QDir assets(qEnvironmentVariable("ORVESSA_ASSET_ROOT"));
    int numbered = 0;
    for (const Json &song : music) {
        const QString file = q(song["file"]);
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(keysOf(song), (std::vector<std::string>{"title", "file"}));
        EXPECT_FALSE(q(song["title"]).isEmpty());
        EXPECT_TRUE(file.endsWith(QStringLiteral(".flac")));
        // Counts names that start with two digits and a dot, as in "01.Remember.flac".
        numbered += core::JsRegExp(QStringLiteral("^\\d\\d\\.")).test(file) ? 1 : 0;
        QFile audio(assets.filePath(QStringLiteral("music/") + file));
        // Ends the whole test at the first file that does not open, so later songs go unchecked
        // until it is there.
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
        // Every native FLAC stream starts with these four bytes, so another format under a .flac
        // name is caught.
        EXPECT_EQ(audio.read(4), QByteArray("fLaC"));
        // Each file has to stay below 102400 bytes.
        EXPECT_LT(audio.size(), 100 * 1024);
    }
    EXPECT_GT(numbered, 5);
    EXPECT_EQ(q(music[0]["file"]), QStringLiteral("01.Remember.flac"));
}

TEST(RoomReference, Live2dCatalogue)
{
    const Json live2d = RoomReference::map("live2d");
    EXPECT_EQ(keysOf(live2d), (std::vector<std::string>{"expressions", "motions", "parameterControls"}));

    // Each triple is id, label and emotion. Emotions are not unique: "shy" belongs to both
    // "bsmile" and "shy", and "crying" to both "tears" and "crying". ExpressionPresets settles
    // which row such a word leads to.
    const std::vector<std::array<const char *, 3>> expressions = {
        {"neutral", "Neutral", "neutral"}, {"smile", "Smile", "happy"},
        {"closed_smile", "Closed Smile", "closed_smile"}, {"closed_eyes", "Closed Eyes", "closed_eyes"},
        {"bsmile", "Soft Shy Smile", "shy"}, {"shy", "Shy", "shy"}, {"smug", "Smug", "smug"},
        {"surprised", "Surprised", "surprised"}, {"angry", "Angry", "angry"}, {"puff", "Pout", "puff"},
        {"tongue", "Tongue", "tongue"}, {"dizzy", "Dizzy", "dizzy"}, {"tear_drop", "Tear Drop", "tear_drop"},
        {"watery_eyes", "Watery Eyes", "watery_eyes"}, {"namida", "Tearful", "sad"}, {"tears", "Tears", "crying"},
        {"crying", "Crying", "crying"}, {"fire", "Fire", "fire"}};
    // The sizes are asserted first, so the loop cannot run past the end of the shorter list.
    ASSERT_EQ(live2d["expressions"].size(), expressions.size());
    for (size_t i = 0; i < expressions.size(); ++i) {
        const Json &row = live2d["expressions"][i];
        EXPECT_EQ(row["id"], expressions[i][0]);
        EXPECT_EQ(row["label"], expressions[i][1]);
        EXPECT_EQ(row["emotion"], expressions[i][2]);
        // Prompt wording may change freely as long as there is some.
        EXPECT_FALSE(q(row["prompt"]).isEmpty());
    }

    const std::vector<std::array<const char *, 2>> motions = {
        {"nod", "Nod"}, {"shake_head", "Shake head"}, {"lean_in", "Lean in"}, {"lean_left", "Lean left"},
        {"lean_right", "Lean right"}, {"sway", "Sway"}, {"bounce", "Bounce"}, {"emphasis", "Emphasis"}};
    ASSERT_EQ(live2d["motions"].size(), motions.size());
    for (size_t i = 0; i < motions.size(); ++i) {
        EXPECT_EQ(live2d["motions"][i]["id"], motions[i][0]);
        EXPECT_EQ(live2d["motions"][i]["label"], motions[i][1]);
        EXPECT_FALSE(q(live2d["motions"][i]["prompt"]).isEmpty());
    }

    // Each line of the literal but the last ends in a blank, because adjacent literals are joined
    // without one. Leaving it out would fuse two ids into one, and the count of 81 below would
    // fail.
    const QStringList ids = QStringLiteral(
        "ParamAngleX ParamAngleY ParamAngleZ ParamAngle_HeadX ParamAngle_HeadY ParamAngle_HeadZ ParamAngle_HeadZ2 "
        "ParamAngleModify_HeadX ParamAngleModify_HeadY ParamBodyAngleX ParamBodyAngleY ParamBodyAngleZ PositionZ "
        "ParamPosition_Z ParamSwitchCtrl_BodyX ParamSwitchCtrl_BodyY ParamSwitchCtrl_BodyZ ParamSwitchCtrl_ChestZ "
        "ParamSwitchCtrl_HipZ ParamBodyInput_BodyX ParamBodyInput_BodyY ParamBodyInput_BodyZ ParamBodyInput_ChestZ "
        "ParamBodyInput_HipZ ParamOutput_BodyX ParamOutput_BodyY ParamOutput_BodyZ ParamOutput_ChestZ ParamOutput_HipZ "
        "ParamPhysicsRAM_BodyX ParamPhysicsRAM_BodyY ParamPhysicsRAM_BodyZ ParamPhysicsRAM_ChestZ ParamPhysicsRAM_HipZ "
        "ParamAngle_BodyX ParamAngle_BodyX2 ParamAngle_BodyX3 ParamAngle_BodyY ParamAngle_BodyY2 ParamAngle_BodyZ "
        "ParamAngle_BodyZ2 ParamAngle_ChestZ ParamAngle_HipZ ParamAngle_ShoulderL ParamAngle_ShoulderR ParamAngle_HipUp "
        "ParamAngle_HipDown ParamEyeBallX ParamEyeBallY ParamEyeLOpen ParamEyeROpen ParamBrowLY ParamBrowRY "
        "ParamMouthForm ParamCheek ParamEyeLSmile ParamEyeRSmile ParamEyeSmile_Happy_L ParamEyeSmile_Happy_R "
        "ParamEyeSmile_Angry_L ParamEyeSmile_Angry_R ParamBrowLAngle ParamBrowRAngle ParamMouthX ParamTongueOut "
        "ParamJawOpen ParamMouthPuckerWiden ParamCheekPuff ParamMouthFunnel ParamMouthPressLipOpen ParamMouthShrug "
        "ParamEyeCircles ParamPupilQuake_L1 ParamPupilQuake_R1 fire ParamHairFront ParamHairSide ParamHairBack "
        "ParamBreath ParamBreath2 ParamBreath3").split(u' ');
    const Json controls = live2d["parameterControls"];
    ASSERT_EQ(ids.size(), 81);
    ASSERT_EQ(controls.size(), 81u);
    // Collected by id for the spot checks, so those need not know the position of a control.
    QHash<QString, std::pair<double, double>> ranges;
    QStringList experimental;
    for (int i = 0; i < 81; ++i) {
        const Json &row = controls[size_t(i)];
        EXPECT_EQ(q(row["id"]), ids[i]);
        EXPECT_FALSE(q(row["label"]).isEmpty());
        EXPECT_FALSE(q(row["prompt"]).isEmpty());
        ranges.insert(ids[i], {row["min"].get<double>(), row["max"].get<double>()});
        // Like spoiler in the knowledge entries, the mark is either true or absent.
        if (row.contains("experimental")) {
            EXPECT_EQ(row["experimental"], true);
            experimental.append(ids[i]);
        }
    }
    EXPECT_EQ(experimental, (QStringList{QStringLiteral("ParamEyeLOpen"), QStringLiteral("ParamEyeROpen")}));
    // Exact comparison of doubles is fine here, because 1.3 in the JSON and 1.3 in the source give
    // the same value. An id missing from the catalogue would yield 0 and 0, which is none of the
    // ranges listed.
    const std::pair<const char *, std::pair<double, double>> spotChecks[] = {
        {"ParamAngleX", {-30, 30}}, {"ParamAngle_HeadZ2", {-30, 30}}, {"ParamBodyAngleY", {-10, 10}},
        {"ParamSwitchCtrl_HipZ", {0, 1}}, {"ParamPhysicsRAM_ChestZ", {-30, 30}}, {"ParamAngle_ShoulderL", {-30, 30}},
        {"ParamEyeBallY", {-1, 1}}, {"ParamBrowRY", {-1, 1}}, {"ParamEyeLOpen", {0, 1}},
        {"ParamMouthPressLipOpen", {-1.3, 1.3}}, {"ParamEyeCircles", {0, 1}}, {"fire", {0, 1}},
        {"ParamHairBack", {-30, 30}}, {"ParamBreath3", {0, 1}}};
    for (const auto &[id, range] : spotChecks)
        EXPECT_EQ(ranges.value(QString::fromUtf8(id)), range) << id;
    EXPECT_EQ(q(controls[0]["label"]), QStringLiteral("Head yaw"));
    EXPECT_EQ(q(controls[3]["label"]), QStringLiteral("Venloe head X"));
}

TEST(RoomReference, ExpressionPresets)
{
    const Json presets = RoomReference::rows("expressions");
    const Json catalogue = RoomReference::map("live2d");
    // One preset for each expression in the Live2D catalogue; the loop pairs the two by position.
    ASSERT_EQ(presets.size(), 18u);
    // The catalogue's limits for each parameter, against which every preset value is held.
    QHash<QString, std::pair<double, double>> ranges;
    for (const Json &row : catalogue["parameterControls"])
        ranges.insert(q(row["id"]), {row["min"].get<double>(), row["max"].get<double>()});
    // The gesture names an action may use. This is a wider set than the catalogue's motions:
    // "breathe" and "wink", for example, are not among those.
    const QSet<QString> gestures = {
        QStringLiteral("look_at_chat"), QStringLiteral("breathe"), QStringLiteral("smile"), QStringLiteral("nod"),
        QStringLiteral("lean_in"), QStringLiteral("shake_head"), QStringLiteral("head_tilt"), QStringLiteral("shiver"),
        QStringLiteral("bounce"), QStringLiteral("ear_wiggle"), QStringLiteral("sway"), QStringLiteral("smirk"),
        QStringLiteral("blink"), QStringLiteral("emphasis"), QStringLiteral("surprised"), QStringLiteral("tongue_out"),
        QStringLiteral("wink")};
    int openingLook = 0;
    for (size_t i = 0; i < presets.size(); ++i) {
        const Json &row = presets[i];
        SCOPED_TRACE(q(row["id"]).toStdString());
        EXPECT_EQ(row["id"], catalogue["expressions"][i]["id"]);
        EXPECT_EQ(row["label"], catalogue["expressions"][i]["label"]);
        EXPECT_EQ(row["emotion"], catalogue["expressions"][i]["emotion"]);
        // The row names its own id as the expression to show.
        EXPECT_EQ(row["expression"], row["id"]);
        EXPECT_FALSE(row["files"].empty());
        EXPECT_FALSE(row["aliases"].empty());
        // ASSERT, because the next line reads the first action.
        ASSERT_FALSE(row["actions"].empty());
        openingLook += row["actions"][0]["type"] == "look_at_chat" ? 1 : 0;
        for (const Json &action : row["actions"]) {
            EXPECT_TRUE(gestures.contains(q(action["type"])));
            EXPECT_GT(action["duration"].get<double>(), 0);
            // Intensity may be left out, while every action needs a duration above zero.
            if (action.contains("intensity")) {
                EXPECT_TRUE(action["intensity"].get<double>() >= 0 && action["intensity"].get<double>() <= 1);
            }
        }
        const Json &cubism = row["cubism"];
        EXPECT_TRUE(cubism.size() >= 12 && cubism.size() <= 15) << cubism.size();
        for (size_t k = 0; k < cubism.size(); ++k) {
            const QString id = q(cubism[k]["id"]);
            // Has to stop here: [] on a QHash that is not const inserts a missing key with 0 and
            // 0, and the range check below would then test against limits that nobody set.
            ASSERT_TRUE(ranges.contains(id)) << id.toStdString();
            const double value = cubism[k]["value"].get<double>();
            const double weight = cubism[k]["weight"].get<double>();
            EXPECT_TRUE(value >= ranges[id].first && value <= ranges[id].second) << id.toStdString();
            EXPECT_TRUE(weight >= 0 && weight <= 1);
            // The first five entries must be switch parameters, each at 1 with full weight, so the
            // order inside the list matters. Pose values that a preset adds belong after them.
            if (k < 5) {
                EXPECT_TRUE(id.startsWith(QStringLiteral("ParamSwitchCtrl_")));
                EXPECT_EQ(value, 1);
                EXPECT_EQ(weight, 1);
            }
        }
    }
    // All but one of the 18 presets begin by looking at the chat.
    EXPECT_EQ(openingLook, 17);
    const Json &neutral = presets[0];
    EXPECT_EQ(neutral["files"], Json::parse(R"(["neutral","expression_neutral"])"));
    // Compared as whole lists, so the order of the actions counts, and a further member in either
    // action would fail.
    EXPECT_EQ(neutral["actions"],
              Json::parse(R"([{"type":"look_at_chat","duration":1},{"type":"breathe","duration":1.8,"delay":0.1}])"));
    for (const char *alias : {"none", "normal", "default", "calm"})
        EXPECT_TRUE(std::find(neutral["aliases"].begin(), neutral["aliases"].end(), Json(alias)) != neutral["aliases"].end());

    // Words resolve to a preset as the stage does it: rows visited last to first, so the
    // earliest row that names a word keeps it. Every alias must lead back to its own row, and
    // "shy" and "crying" to the earlier rows that carry them as their emotion.
    QHash<QString, QString> index;
    // A later insert replaces an earlier one, which is what gives the first row precedence. For
    // "shy", row 5 stores its own id, then row 4 overwrites it with "bsmile" through its emotion.
    // For "crying", row 16 is overwritten in the same way by row 15, "tears".
    for (auto it = presets.rbegin(); it != presets.rend(); ++it) {
        index.insert(q((*it)["id"]), q((*it)["id"]));
        index.insert(q((*it)["emotion"]), q((*it)["id"]));
        for (const Json &alias : (*it)["aliases"])
            index.insert(q(alias), q((*it)["id"]));
    }
    EXPECT_EQ(index.value(QStringLiteral("shy")), QStringLiteral("bsmile"));
    EXPECT_EQ(index.value(QStringLiteral("crying")), QStringLiteral("tears"));
    // Needs the finished index, since any row visited later could still take a word over. An alias
    // fails here if an earlier row uses the same word as its id, emotion or alias.
    for (const Json &row : presets) {
        for (const Json &alias : row["aliases"])
            EXPECT_EQ(index.value(q(alias)), q(row["id"])) << q(alias).toStdString();
    }
}
