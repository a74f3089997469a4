#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace platform {

// What the recorder is asked for. Samples are always signed 16-bit little-endian PCM.
struct RecordingFormat
{
    int sampleRate = 16000;
    int channels = 1;
    // Processing the platform might apply to the microphone; the desktop recorder applies none.
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

// One microphone recording that delivers its samples as they arrive.
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the application may use the microphone.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts delivering pcmReceived. Throws PlatformError when it cannot start.
    virtual QCoro::Task<void> start(RecordingFormat format) = 0;
    // Delivers what is still buffered, then stops. Stopping a stopped recorder does nothing.
    virtual QCoro::Task<void> stop() = 0;
    virtual bool isRecording() const = 0;

signals:
    void pcmReceived(const QByteArray &samples);
    // The recording broke off (device gone); it has stopped.
    void failed(const QString &message);
};

class AudioRecorders
{
public:
    virtual ~AudioRecorders() = default;
    virtual std::unique_ptr<AudioRecorder> create() = 0;
};

} // namespace platform
