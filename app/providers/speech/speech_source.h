#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

class QTemporaryDir;

namespace providers {

// The file one utterance plays from: "speech.wav" or "speech.mp3" in a new private folder
// ("orvessa-tts-" and a unique suffix, mode 0700) of the system's temporary folder.
class SpeechSource
{
public:
    ~SpeechSource();
    SpeechSource(const SpeechSource &) = delete;
    SpeechSource &operator=(const SpeechSource &) = delete;

    // Writes bytes and flushes them to disk. format is "wav" or "mp3". Throws core::StateError
    // when the folder or the file cannot be made.
    static std::unique_ptr<SpeechSource> prepare(const QByteArray &bytes, const QString &format);

    QUrl url() const { return m_url; }
    QString folder() const;
    // Deletes the folder with its contents; nothing remains to play.
    void dispose();

private:
    SpeechSource() = default;

    std::unique_ptr<QTemporaryDir> m_folder;
    QUrl m_url;
};

} // namespace providers
