#pragma once

#include "audio_recorder.h"

#include <QAudioDevice>
#include <QPointer>

class QAudioSource;
class QIODevice;

namespace platform {

// The default microphone through QAudioSource, read as it fills.
class QtAudioRecorder final : public AudioRecorder
{
    Q_OBJECT
public:
    QtAudioRecorder();
    ~QtAudioRecorder() override;

    // The Linux desktop asks no permission for the microphone: always yes. A missing microphone
    // is start()'s failure, not a refusal.
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(RecordingFormat format) override;
    QCoro::Task<void> stop() override;
    bool isRecording() const override;

private:
    void drain();
    void release();

    QAudioSource *m_source = nullptr;
    QPointer<QIODevice> m_input;
};

class QtAudioRecorders final : public AudioRecorders
{
public:
    std::unique_ptr<AudioRecorder> create() override { return std::make_unique<QtAudioRecorder>(); }
};

} // namespace platform
