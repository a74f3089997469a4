/*
 * Records microphone audio into a buffer and hands it back as a WAV file. start() first cancels an
 * earlier recording, then connects the recorder's chunks to take(); stop() drains the recorder and
 * wraps the buffer, while cancel() throws it away. As these coroutines can overlap at their waits,
 * a generation number and the current recorder tell each whether it still owns the state. Reaching
 * a limit only calls the owner's callback; it doesn't stop the recording.
 */
#include "room_engine/room_voice_input.h"

#include "core/failures.h"
#include "services/audio_recorder.h"

#include <QTimer>
#include <QtEndian>

#include <algorithm>

namespace room_engine {
namespace {

// Together these give 16000 * 1 * 2 = 32000 bytes for each second of sound.
constexpr int kSampleRate = 16000;
constexpr int kChannels = 1;
constexpr int kBytesPerSample = 2;

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// Released from the event loop, never inside one of its own signals.
std::shared_ptr<platform::AudioRecorder> shared(std::unique_ptr<platform::AudioRecorder> recorder)
{
    return std::shared_ptr<platform::AudioRecorder>(recorder.release(), [](platform::AudioRecorder *made) {
        made->deleteLater();
    });
}

} // namespace

RoomVoiceInput::RoomVoiceInput(platform::AudioRecorders &recorders, const core::Clock &clock, QObject *parent)
    : QObject(parent)
    , m_recorders(recorders)
    , m_clock(clock)
{
}

RoomVoiceInput::~RoomVoiceInput()
{
    unsubscribe();
    delete m_limitTimer;
}

QCoro::Task<void> RoomVoiceInput::start(std::function<void()> finish)
{
    co_await cancel();
    // Read after cancel(), which raises it. If a second start() comes during a wait below, its own
    // cancel() moves the number on and this one gives up.
    const quint64 generation = m_generation;
    QPointer<RoomVoiceInput> self(this);
    // Held here as well, so that a cancel during a wait cannot delete it under this coroutine.
    const std::shared_ptr<platform::AudioRecorder> recorder = shared(m_recorders.create());
    m_recorder = recorder;
    // A later cancel, start or stop owns the state once the generation moved or the recorder went.
    const auto abandoned = [&] { return !self || m_generation != generation || m_recorder != recorder; };

    std::exception_ptr failure;
    try {
        const bool permitted = co_await recorder->hasPermission();
        if (!permitted)
            throw core::ApiFailure(QStringLiteral("请允许使用麦克风后重试"));
        if (abandoned())
            co_return;

        platform::RecordingFormat format;
        format.sampleRate = kSampleRate;
        format.channels = kChannels;
        format.autoGain = false;
        format.echoCancel = false;
        format.noiseSuppress = false;
        co_await recorder->start(format);
        if (abandoned()) {
            // The recorder may have begun after the other caller had already stopped it, so it is
            // stopped once more here.
            co_await recorder->stop();
            co_return;
        }

        // Connected only after the last check, so an abandoned start leaves no connection or timer
        // behind.
        m_chunks = connect(recorder.get(), &platform::AudioRecorder::pcmReceived, this,
                           [this, generation, finish](const QByteArray &chunk) { take(chunk, generation, finish); });
        m_failures = connect(recorder.get(), &platform::AudioRecorder::failed, this, [finish] { finish(); });
        m_limitTimer = m_clock.callAfter(kMaxDuration, this, [finish] { finish(); });
    } catch (...) {
        // A handler can't contain co_await, so the exception is kept and thrown again after the
        // cleanup.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Only this start's own state is torn down; a later owner keeps its recording.
    if (!abandoned())
        co_await cancel();
    std::rethrow_exception(failure);
}

void RoomVoiceInput::take(const QByteArray &chunk, quint64 generation, const std::function<void()> &finish)
{
    if (generation != m_generation)
        return;
    const qsizetype room = kMaxBytes - m_buffer.size();
    // With 100 bytes of room, a chunk of 250 adds its first 100, loses the rest and calls finish.
    // A chunk that fits exactly calls it too.
    if (room > 0)
        m_buffer.append(chunk.constData(), std::min(chunk.size(), room));
    // Once full, every further chunk asks again until the owner stops.
    if (chunk.size() >= room)
        finish();
}

QCoro::Task<QByteArray> RoomVoiceInput::stop()
{
    delete m_limitTimer;
    QPointer<RoomVoiceInput> self(this);
    const std::shared_ptr<platform::AudioRecorder> recorder = m_recorder;
    std::exception_ptr failure;
    if (recorder) {
        // The subscription stays while the recorder hands over what it still buffers.
        try {
            co_await recorder->stop();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The object was deleted during the wait: the result is empty, and no member may be touched.
    if (!self)
        co_return QByteArray();
    unsubscribe();
    const QByteArray pcm = std::exchange(m_buffer, QByteArray());
    // A start() during the wait may have put in its own recorder, which must stay.
    if (m_recorder == recorder)
        m_recorder.reset();
    if (failure)
        std::rethrow_exception(failure);
    if (pcm.isEmpty())
        throw core::ApiFailure(QStringLiteral("没有录到声音，请重试"));
    co_return wav(pcm);
}

QCoro::Task<void> RoomVoiceInput::cancel()
{
    // Raised before the wait, so that coroutines already under way see at once that they have lost
    // the state.
    ++m_generation;
    delete m_limitTimer;
    // Disconnected before the recorder stops, unlike in stop(), because what it still hands over
    // is unwanted.
    unsubscribe();
    const std::shared_ptr<platform::AudioRecorder> recorder = std::exchange(m_recorder, nullptr);
    if (recorder) {
        QPointer<RoomVoiceInput> self(this);
        co_await recorder->stop();
        if (!self)
            co_return;
    }
    m_buffer.clear();
}

void RoomVoiceInput::unsubscribe()
{
    disconnect(m_chunks);
    disconnect(m_failures);
}

QByteArray RoomVoiceInput::wav(const QByteArray &pcm)
{
    const auto length = quint32(pcm.size());
    QByteArray out;
    out.reserve(44 + pcm.size());
    out.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 of header minus 8 is 36. One second of
    // sound, 32000 bytes, gives 32036 here.
    appendLe32(out, length + 36);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    // The format block is 16 bytes long: type 1 for plain PCM, channels, sample rate, bytes per
    // second (32000), bytes per frame (2) and bits per sample. Readers rely on this order.
    appendLe32(out, 16);
    appendLe16(out, 1);
    appendLe16(out, kChannels);
    appendLe32(out, kSampleRate);
    appendLe32(out, kSampleRate * kChannels * kBytesPerSample);
    appendLe16(out, kChannels * kBytesPerSample);
    appendLe16(out, 16);
    out.append("data", 4);
    appendLe32(out, length);
    out.append(pcm);
    return out;
}

} // namespace room_engine

#include "moc_room_voice_input.cpp"
