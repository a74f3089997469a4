#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;

namespace platform {
class AudioRecorder;
class AudioRecorders;
}

namespace room_engine {

// The composer's microphone: raw 16-bit PCM at 16 kHz, mono, collected in memory for at most two
// minutes and handed back as one WAV file. One recording at a time; a new start discards the
// previous one.
class RoomVoiceInput : public QObject
{
    Q_OBJECT

public:
    // 120 seconds of the recorded format (16,000 samples x 2 bytes x 120).
    static constexpr qsizetype kMaxBytes = 3'840'000;
    static constexpr std::chrono::seconds kMaxDuration{120};

    // recorders must outlive the object.
    explicit RoomVoiceInput(platform::AudioRecorders &recorders, const core::Clock &clock = core::Clock::system(),
                            QObject *parent = nullptr);
    ~RoomVoiceInput() override;

    // Starts recording. finish asks the owner to end the recording: it is called when the two
    // minutes are up, for every chunk that arrives once the buffer is full, and when the stream
    // breaks off. Throws core::ApiFailure "请允许使用麦克风后重试" when the microphone is refused, and
    // the recorder's platform::PlatformError when it cannot start. A start abandoned by a later
    // cancel or start returns without recording.
    QCoro::Task<void> start(std::function<void()> finish);
    // The WAV of everything recorded since start. Throws core::ApiFailure "没有录到声音，请重试"
    // when nothing was recorded.
    QCoro::Task<QByteArray> stop();
    // Stops and discards the recording. A failure to stop the recorder is passed on (the
    // recorder is released all the same).
    QCoro::Task<void> cancel();

    bool isRecording() const { return m_recorder != nullptr; }

    // The 44-byte header of 16-bit mono PCM at 16 kHz, then the bytes.
    static QByteArray wav(const QByteArray &pcm);

private:
    void take(const QByteArray &chunk, quint64 generation, const std::function<void()> &finish);
    void unsubscribe();

    platform::AudioRecorders &m_recorders;
    const core::Clock &m_clock;
    std::shared_ptr<platform::AudioRecorder> m_recorder;
    QMetaObject::Connection m_chunks;
    QMetaObject::Connection m_failures;
    QPointer<QTimer> m_limitTimer;
    QByteArray m_buffer;
    quint64 m_generation = 0;
};

} // namespace room_engine
