/*
 * Records 16-bit PCM from the default microphone and emits it in chunks as it arrives. start()
 * validates the device and format, opens a QAudioSource and connects its readyRead to drain(),
 * which emits what is waiting. release() returns the object to idle.
 */
#include "qt_audio_recorder.h"

#include "platform_error.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace platform {

QtAudioRecorder::QtAudioRecorder() = default;

QtAudioRecorder::~QtAudioRecorder()
{
    release();
}

// Answers true without asking; a microphone that cannot be opened shows up as an exception from
// start().
QCoro::Task<bool> QtAudioRecorder::hasPermission()
{
    co_return true;
}

bool QtAudioRecorder::isRecording() const
{
    return m_source && m_input;
}

void QtAudioRecorder::release()
{
    if (!m_source)
        return;
    // Disconnecting first keeps the state change caused by stop() from reaching the handler set up
    // in start().
    m_source->disconnect(this);
    m_source->stop();
    delete m_source;
    m_source = nullptr;
    // The device belongs to the source and goes with it, so this pointer must be cleared too.
    m_input = nullptr;
}

void QtAudioRecorder::drain()
{
    if (!m_input)
        return;
    const QByteArray samples = m_input->readAll();
    if (!samples.isEmpty())
        emit pcmReceived(samples);
}

QCoro::Task<void> QtAudioRecorder::start(RecordingFormat format)
{
    // Restarting discards the earlier recording's unread samples, because release() does not
    // drain.
    release();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw PlatformError(QStringLiteral("no microphone is available"));
    if (format.sampleRate <= 0 || format.channels <= 0)
        throw PlatformError(QStringLiteral("invalid recording format"));
    QAudioFormat wanted;
    wanted.setSampleRate(format.sampleRate);
    wanted.setChannelCount(format.channels);
    // Two bytes per sample: 16000 Hz with 1 channel gives 32000 bytes a second.
    wanted.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(wanted))
        throw PlatformError(QStringLiteral("the microphone cannot record 16-bit PCM at %1 Hz with %2 channels")
                                .arg(format.sampleRate)
                                .arg(format.channels));
    m_source = new QAudioSource(device, wanted, this);
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        release();
        throw PlatformError(QStringLiteral("the microphone could not be opened"));
    }
    connect(m_input, &QIODevice::readyRead, this, &QtAudioRecorder::drain);
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
            drain();
            release();
            emit failed(QStringLiteral("the microphone stopped delivering sound"));
        }
    });
    co_return;
}

QCoro::Task<void> QtAudioRecorder::stop()
{
    // Drains first, as the last samples can no longer be read once the source is released.
    drain();
    release();
    co_return;
}

} // namespace platform

#include "moc_qt_audio_recorder.cpp"
