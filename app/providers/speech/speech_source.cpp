/*
 * Puts one utterance's bytes into a file of its own so that a player can open it by local URL.
 * prepare makes the folder, writes and syncs the file and only then sets the URL, so a returned
 * source starts with a complete file behind it. If a step throws, the half-built object is
 * destroyed and its destructor removes the folder through dispose.
 */
#include "providers/speech/speech_source.h"

#include "core/failures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace providers {

SpeechSource::~SpeechSource()
{
    dispose();
}

std::unique_ptr<SpeechSource> SpeechSource::prepare(const QByteArray &bytes, const QString &format)
{
    if (format != u"wav" && format != u"mp3")
        throw core::StateError(QStringLiteral("unknown speech format ") + format);
    std::unique_ptr<SpeechSource> source(new SpeechSource);
    // QTemporaryDir makes the folder atomically with a fresh name and mode 0700, so no other user
    // can place or swap the file the player opens.
    source->m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvessa-tts-XXXXXX"));
    if (!source->m_folder->isValid())
        throw core::StateError(QStringLiteral("cannot create the speech folder: ") + source->m_folder->errorString());
    QFile file(source->m_folder->filePath(QStringLiteral("speech.") + format));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || ::fsync(file.handle()) != 0)
        throw core::StateError(QStringLiteral("cannot write the speech file: ") + file.errorString());
    file.close();
    source->m_url = QUrl::fromLocalFile(file.fileName());
    return source;
}

QString SpeechSource::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

void SpeechSource::dispose()
{
    m_url.clear();
    // Taking the folder out of the member first makes a second call do nothing, such as the
    // destructor's after an explicit dispose.
    if (auto folder = std::exchange(m_folder, nullptr))
        folder->remove();
}

} // namespace providers
