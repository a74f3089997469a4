/*
 * Gets audio bytes out of a speech service's answer and names their format from the content. For a
 * JSON answer, speechAudioFromJson finds the text and decodes it as hexadecimal or Base64 without
 * looking at the result; sniffSpeechAudio is the step that refuses bytes recognized as neither WAV
 * nor MP3.
 */
#include "providers/speech/speech_audio.h"

#include "core/failures.h"
#include "core/js_regex.h"
#include "core/json.h"
#include "providers/speech/speech_patterns.h"

namespace providers {
namespace {

using core::Json;

bool startsWithMpegFrame(const QByteArray &bytes)
{
    if (bytes.startsWith("ID3"))
        return true;
    // Eleven set bits mark a frame: FF FB passes since FB & E0 is E0, FF 1F does not. This needs
    // at least two bytes, which the caller's size test ensures.
    return quint8(bytes[0]) == 0xFF && (quint8(bytes[1]) & 0xE0) == 0xE0;
}

// The first candidate member that holds text; the providers differ only in where they put it.
QString audioText(const Json &answer)
{
    const Json &choices = core::jsonMember(answer, "choices");
    // Both arms give a temporary whose life this reference extends, so the candidate pointers
    // below stay valid until the return.
    const Json &first = choices.is_array() && !choices.empty() ? choices.front() : Json();
    const Json &audio = core::jsonMember(core::jsonMember(first, "message"), "audio");
    const Json *candidates[] = {
        &audio,
        &core::jsonMember(audio, "data"),
        &core::jsonMember(core::jsonMember(answer, "audio"), "data"),
        &core::jsonMember(core::jsonMember(answer, "data"), "audio"),
    };
    for (const Json *candidate : candidates) {
        if (candidate->is_string() && !candidate->get_ref<const std::string &>().empty())
            return core::fromUtf8(candidate->get_ref<const std::string &>());
    }
    return {};
}

QByteArray decodeBase64(const QByteArray &text)
{
    // One character past a whole group is no Base64 at all; Qt would silently drop it.
    QByteArray unpadded = text;
    // Padding is left out of the length check alone: QUJDRA== counts 6 characters and passes,
    // QUJDR counts 5, leaves 1 and is refused.
    while (unpadded.endsWith('='))
        unpadded.chop(1);
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || unpadded.size() % 4 == 1)
        throw core::FormatError(QStringLiteral("invalid Base64 audio"));
    return *decoded;
}

} // namespace

SpeechAudio sniffSpeechAudio(QByteArray bytes)
{
    if (bytes.size() >= 44 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE")
        return {std::move(bytes), QStringLiteral("wav")};
    if (bytes.size() >= 4 && startsWithMpegFrame(bytes))
        return {std::move(bytes), QStringLiteral("mp3")};
    throw core::ApiFailure(QStringLiteral("服务未返回 WAV / MP3 音频，请检查接口和音频格式"));
}

QByteArray speechAudioFromJson(const QByteArray &body)
{
    const Json answer = core::parseJson(body, QStringLiteral("invalid JSON audio answer"));
    QString text = audioText(answer);
    if (text.isEmpty())
        throw core::ApiFailure(QStringLiteral("语音服务未返回音频数据"));
    static const core::JsRegExp dataUrl(QString::fromUtf8(speech_patterns::kDataUrlPrefix));
    static const core::JsRegExp hexDigits(QString::fromUtf8(speech_patterns::kHexDigits));
    text = dataUrl.replace(text, QString());
    const QByteArray latin = text.toLatin1();
    // Hexadecimal is tried first because its digits are also Base64 characters: deadbeef gives the
    // 4 bytes DE AD BE EF, not 6 Base64 bytes. An odd count such as abc falls through to Base64.
    if (hexDigits.test(text) && text.size() % 2 == 0)
        return QByteArray::fromHex(latin);
    // Characters outside Latin-1 would be folded to "?" by toLatin1 and could pass as Base64.
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            throw core::FormatError(QStringLiteral("invalid Base64 audio"));
    }
    return decodeBase64(latin);
}

} // namespace providers
