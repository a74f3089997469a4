#pragma once

#include <QLibrary>
#include <QString>

class QWidget;

namespace platform {
class Embedding;
}

namespace runner {

// The App library, loaded at run time; its one entry builds the application in the host view.
class AppLibrary
{
public:
    // libApp.so beside the executable when installed; the build's output folder while developing.
    static QString defaultPath();

    // Loads the library and calls its entry once, on the calling (UI) thread. False, with
    // errorText(), when the library or its entry is missing or the entry reports a failure;
    // false with no errorText() when the user declined the start.
    bool run(const QString &path, QWidget *host, platform::Embedding *embedding);
    const QString &errorText() const { return m_errorText; }

private:
    QLibrary m_library; // never unloaded: App's objects live until the process ends
    QString m_errorText;
};

} // namespace runner
