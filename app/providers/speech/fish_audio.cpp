/*
 * Keeps the Fish Audio rules together. body() runs validate() first, then asks emotion() for a
 * word and puts it as a tag before the text. emotion() yields only words listed in emotions(),
 * taken directly or through the expression table, or nothing, in which case the text goes out
 * untagged.
 */
#include "providers/speech/fish_audio.h"

#include "core/build_settings.h"
#include "core/failures.h"
#include "core/room_settings.h"

#include <QHash>

#include <algorithm>

namespace providers::FishAudio {
namespace {

// A reply's expression (named by the character stage) read as the closest emotion.
QString emotionOfExpression(const QString &expression)
{
    // Each value has to be a word of emotions(), because emotion() passes a hit on without
    // checking it again.
    static const QHash<QString, QString> table = {
        {QStringLiteral("closed_smile"), QStringLiteral("happy")},
        {QStringLiteral("closed_eyes"), QStringLiteral("calm")},
        {QStringLiteral("shy"), QStringLiteral("embarrassed")},
        {QStringLiteral("smug"), QStringLiteral("proud")},
        {QStringLiteral("fire"), QStringLiteral("excited")},
        {QStringLiteral("tear_drop"), QStringLiteral("sad")},
        {QStringLiteral("watery_eyes"), QStringLiteral("sad")},
        {QStringLiteral("crying"), QStringLiteral("sad")},
        {QStringLiteral("puff"), QStringLiteral("angry")},
        {QStringLiteral("tongue"), QStringLiteral("happy")},
        {QStringLiteral("dizzy"), QStringLiteral("surprised")},
    };
    // An expression missing from the table gives an empty text, which means no tag.
    return table.value(expression);
}

bool isVoiceId(const QString &voice)
{
    if (voice.size() != 32)
        return false;
    // Only ASCII digits and letters pass, in either case; a full-width digit fails.
    return std::all_of(voice.begin(), voice.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

} // namespace

const QList<QPair<QString, QString>> &emotions()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("happy"), QStringLiteral("开心")},      {QStringLiteral("calm"), QStringLiteral("平静")},
        {QStringLiteral("excited"), QStringLiteral("兴奋")},    {QStringLiteral("sad"), QStringLiteral("难过")},
        {QStringLiteral("angry"), QStringLiteral("生气")},      {QStringLiteral("surprised"), QStringLiteral("惊讶")},
        {QStringLiteral("embarrassed"), QStringLiteral("害羞")}, {QStringLiteral("proud"), QStringLiteral("得意")},
        {QStringLiteral("curious"), QStringLiteral("好奇")},    {QStringLiteral("empathetic"), QStringLiteral("体贴")},
        {QStringLiteral("whispering"), QStringLiteral("轻声")},
    };
    return table;
}

bool isEmotion(const QString &word)
{
    // The comparison is exact, so "Happy" is not found.
    for (const auto &entry : emotions()) {
        if (entry.first == word)
            return true;
    }
    return false;
}

const QStringList &emotionModels()
{
    // validate() refuses a model that is not listed here, so a new model must be added before
    // body() accepts it.
    static const QStringList models = {QStringLiteral("s2.1-pro"), QStringLiteral("drama-3"), QStringLiteral("s2-pro"),
                                       QStringLiteral("s2.1-pro-free"), QStringLiteral("s1")};
    return models;
}

QString emotion(const core::RoomSettings &settings)
{
    const QString style = settings.option("fishStyle", QStringLiteral("auto"));
    if (style == u"auto") {
        // The reply may name an emotion itself, which goes before the table: "sad" stays "sad",
        // "puff" becomes "angry", an unknown word gives none.
        const QString expression = settings.option("replyEmotion");
        return isEmotion(expression) ? expression : emotionOfExpression(expression);
    }
    return isEmotion(style) ? style : QString();
}

void validate(const core::RoomSettings &settings)
{
    // The order of the checks decides which message is shown when several settings are wrong.
    if (!emotionModels().contains(settings.ttsModel))
        throw core::ApiFailure(QStringLiteral("请选择支持情感提示的 Fish Audio 模型"));
    // An empty voice is allowed; body() then leaves out "reference_id".
    if (!settings.voice.isEmpty() && !isVoiceId(settings.voice))
        throw core::ApiFailure(QStringLiteral("Fish Audio 音色 ID 应为 32 位十六进制字符"));
    if (settings.ttsKey.trimmed().isEmpty())
        throw core::ApiFailure(QStringLiteral("请填写 Fish Audio API 密钥"));
    // The address must match the built-in endpoint exactly; even an extra slash at the end is
    // refused.
    if (settings.ttsUrl != core::buildSettings().fishAudioTtsEndpoint)
        throw core::ApiFailure(QStringLiteral("Fish Audio 请使用官方接口地址"));
}

core::Json body(const core::RoomSettings &settings, const QString &text)
{
    validate(settings);
    const QString word = emotion(settings);
    QString tag;
    // The model s1 gets round brackets and the others square ones: "(happy) text" against "[happy]
    // text". The tag becomes part of the spoken text's field, not a field of its own.
    if (!word.isEmpty())
        tag = settings.ttsModel == u"s1" ? u'(' + word + QStringLiteral(") ") : u'[' + word + QStringLiteral("] ");
    core::Json object = core::Json::object();
    object["text"] = core::toUtf8(tag + text);
    if (!settings.voice.isEmpty())
        object["reference_id"] = core::toUtf8(settings.voice);
    object["format"] = "mp3";
    return object;
}

} // namespace providers::FishAudio
