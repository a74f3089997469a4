// Documents for the next turn, text recognition, voice input and the DeepSeek option toggles:
// members of RoomController.
#include "room_engine/room_controller.h"

#include "core/failures.h"
#include "core/site/site_client.h"
#include "providers/deepseek.h"
#include "providers/deepseek_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_attachments.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_voice_input.h"

namespace room_engine {

namespace {

using core::Json;

const QString kTooManyFiles = QStringLiteral("每次最多附加 5 个文件");
const QString kUploadUnfinished = QStringLiteral("文件上传未完成");
const QString kNoReadableText = QStringLiteral("接口没有返回可读取的文字");
const QString kRecognitionCut = QStringLiteral("部分页面文字被截断，请分段识别");
const QString kProcessingFailed = QStringLiteral("处理失败，请重试");
const QString kRecordingFailed = QStringLiteral("录音失败，请重试");
const QString kMicrophoneFailed = QStringLiteral("无法使用麦克风，请检查设备权限");

} // namespace

// What an input operation noted before its first wait; its result counts only while all of it
// is unchanged.
struct RoomController::InputMark
{
    // Compared on its own where an operation only has to know whether it still owns the busy flag.
    qint64 generation = 0;
    QString scope;
    // The whole settings object as JSON text, so changing any serialised setting during the wait
    // voids the result, not just one that concerns uploads.
    QString settings;
    std::optional<QString> cookie;
};

// Must be taken before the first co_await; isInputCurrent() then compares these values with the
// live ones once the answer is in.
RoomController::InputMark RoomController::noteInput() const
{
    return {m_inputGeneration, scope(), core::jsonDumpText(m_settings.toJson()), m_siteClient.cookie()};
}

bool RoomController::isInputCurrent(const InputMark &mark) const
{
    return m_inputGeneration == mark.generation && scope() == mark.scope
        && core::jsonDumpText(m_settings.toJson()) == mark.settings && m_siteClient.cookie() == mark.cookie;
}

bool RoomController::deepseekSupported() const
{
    return providers::Deepseek::supported(m_settings);
}

QCoro::Task<void> RoomController::attachDocument(QByteArray bytes, QString fileName, QString mediaType, bool ocr,
                                                 bool asr)
{
    if (!canSend() || !deepseekSupported())
        co_return;
    // Only a plain upload adds an entry to m_files, so text recognition and transcription stay
    // possible when the list is full.
    if (!ocr && !asr && m_files.size() >= kMaxAttachedFiles) {
        m_error = kTooManyFiles;
        notifyChanged();
        co_return;
    }
    const InputMark mark = noteInput();
    m_inputBusy = true;
    m_error.clear();
    notifyChanged();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    try {
        co_await uploadAttachment(mark, std::move(bytes), std::move(fileName), std::move(mediaType), ocr, asr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure is reported only while the full mark holds; after a switch of scope, settings or
    // cookie it would appear in a conversation it does not belong to.
    if (failure && isInputCurrent(mark)) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "attachment failed", failure);
        m_error = core::failureMessage(failure, kProcessingFailed, core::ShownFailures::Api);
    }
    // Tests the generation alone: if only the scope or the settings changed during the upload, the
    // result is void but the busy flag must still fall, or input would stay blocked.
    if (m_inputGeneration == mark.generation) {
        m_inputBusy = false;
        notifyChanged();
    }
}

// Uploads the bytes, then either adds a file entry or appends the recognised text to the draft.
// Failures are thrown for attachDocument() to report; a stale mark ends the upload silently
// without touching any state.
QCoro::Task<void> RoomController::uploadAttachment(InputMark mark, QByteArray bytes, QString fileName,
                                                   QString mediaType, bool ocr, bool asr)
{
    QString path = QStringLiteral("/files");
    std::optional<QString> purpose = attachmentPurpose(fileName);
    // Speech wins when both flags are set, and it goes out without a purpose.
    if (asr) {
        path = QStringLiteral("/v1/tools/asr");
        purpose.reset();
    } else if (ocr) {
        path = QStringLiteral("/v1/tools/ocr");
        purpose = QStringLiteral("text_recognition");
    }
    const core::RoomSettings settings = m_settings;
    // Read before the bytes are moved into the upload; afterwards the array can no longer be
    // relied on for its size.
    const qint64 size = bytes.size();
    QPointer<RoomController> self(this);
    const std::optional<QString> accountId = m_account ? std::optional<QString>(m_account->id) : std::nullopt;
    const Json answer =
        co_await m_deepseek->upload(settings, path, std::move(bytes), fileName, mediaType, accountId, mark.cookie, purpose);
    if (!self || !isInputCurrent(mark))
        co_return;

    if (!ocr && !asr) {
        const QString id = core::jsonScalarText(core::jsonMember(answer, "id"));
        // An answer without a usable id counts as a failed upload, so no entry is listed that a
        // later turn could not refer to.
        if (!isAttachedFileId(id))
            throw core::ApiFailure(kUploadUnfinished);
        Json file = Json::object();
        file["id"] = core::toUtf8(id);
        file["name"] = core::toUtf8(fileName);
        file["size"] = size;
        file["purpose"] = core::toUtf8(*purpose);
        file["endpoint"] = core::toUtf8(providers::Deepseek::endpoint(settings).toString());
        Json files = m_files;
        files.push_back(std::move(file));
        m_files = std::move(files);
        co_return;
    }

    const QString text = recognisedText(answer, asr);
    if (text.trimmed().isEmpty())
        throw core::ApiFailure(kNoReadableText);
    // Empty parts are dropped before joining: draft "a" and text "b" give "a", a blank line and
    // "b", while an empty draft gives just "b" without leading blank lines.
    QStringList parts;
    for (const QString &part : {m_draft, text}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    const QString joined = parts.join(QStringLiteral("\n\n"));
    co_await saveComposerDraft(joined);
    if (!self)
        co_return;
    // Set after the draft is saved, so the shortened text is kept and the message is only a
    // warning. attachDocument() sends the change notice.
    if (ocr && isRecognitionCut(answer))
        m_error = kRecognitionCut;
}

// Rebuilds the list without the entries carrying this id; an unknown id leaves the contents as
// they were.
void RoomController::removeFile(const QString &fileId)
{
    if (!canSend())
        return;
    Json files = Json::array();
    for (const Json &file : m_files) {
        if (core::jsonScalarText(core::jsonMember(file, "id")) != fileId)
            files.push_back(file);
    }
    m_files = std::move(files);
    notifyChanged();
}

// Flips one option in a copy of the settings and hands that copy to configure(), so m_settings is
// not edited here.
QCoro::Task<void> RoomController::toggleDeepseek(QString key)
{
    if (!canSend())
        co_return;
    Json options = m_settings.options();
    const std::string name = core::toUtf8(key);
    // An unset option counts as off, except deepseekReadUrl, which counts as on: its first toggle
    // therefore stores false, while any other key's first toggle stores true.
    const bool current = m_settings.flag(name, key == u"deepseekReadUrl");
    options[name] = !current;
    core::RoomSettings settings = m_settings;
    settings.setOptions(std::move(options));
    co_await configure(std::move(settings));
}

QCoro::Task<void> RoomController::toggleVoiceInput()
{
    if (m_listening)
        co_await stopVoiceInput();
    else
        co_await startVoiceInput();
}

// Ends the recording and passes the audio to attachDocument() as speech, which appends the
// transcript to the draft.
QCoro::Task<void> RoomController::stopVoiceInput()
{
    m_listening = false;
    m_inputBusy = true;
    notifyChanged();
    const qint64 generation = m_inputGeneration;

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    try {
        QByteArray wav = co_await m_voiceInput->stop();
        if (!self || m_inputGeneration != generation)
            co_return;
        // The flag is handed over: attachDocument() checks canSend() and then raises it again for
        // the transcription. A failed upload is reported there and does not reach the handler
        // below.
        m_inputBusy = false;
        co_await attachDocument(std::move(wav), QStringLiteral("recording.wav"), QStringLiteral("audio/wav"), false, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the generation moved on, the flag and the error belong to whatever came after, so both
    // are left alone.
    if (!self || m_inputGeneration != generation)
        co_return;
    if (failure) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "recording not transcribed", failure);
        m_error = core::failureMessage(failure, kRecordingFailed, core::ShownFailures::Api);
    }
    m_inputBusy = false;
    notifyChanged();
}

QCoro::Task<void> RoomController::startVoiceInput()
{
    if (!canSend() || !deepseekSupported())
        co_return;
    const qint64 generation = m_inputGeneration;
    m_inputBusy = true;
    m_error.clear();
    notifyChanged();

    QPointer<RoomController> self(this);
    // The voice input asks for the end of the recording from inside its own chunk handling: the
    // stop runs from the event loop instead.
    auto finish = [self] {
        QTimer::singleShot(0, self, [self] {
            // Checked again when the timer fires, because the user may have stopped the recording
            // in between; toggleVoiceInput() would then start a new one instead of ending this
            // one.
            if (self && self->m_listening && self->m_voiceInput->isRecording())
                core::runDetached(self->toggleVoiceInput(), [](std::exception_ptr failure) {
                    core::logFailure(lcRoomEngine(), QtWarningMsg, "recording not stopped", failure);
                });
        });
    };
    std::exception_ptr failure;
    try {
        m_voice.stop();
        co_await m_voiceInput->start(std::move(finish));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (m_inputGeneration == generation) {
            core::logFailure(lcRoomEngine(), QtWarningMsg, "microphone not started", failure);
            m_error = core::failureMessage(failure, kMicrophoneFailed, core::ShownFailures::Api);
        }
        m_inputBusy = false;
        notifyChanged();
        co_return;
    }
    if (m_inputGeneration != generation)
        co_return;
    // Set only once the microphone runs, so a toggle before that does not take the stop branch.
    m_listening = true;
    m_inputBusy = false;
    notifyChanged();
}

} // namespace room_engine
