#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

namespace platform {

// A heavy part of the platform layer (the web engine, the media player) built as a module of
// its own beside the platform library and loaded on first use, so start-up never pays for it.
class LazyModule
{
public:
    explicit LazyModule(QString baseName);

    // Loads the module once and resolves symbol. Throws PlatformError with the loader's reason.
    QFunctionPointer resolve(const char *symbol);
    bool isLoaded() const { return m_library.isLoaded(); }
    // Maps the module (and libraries it loads at run time, by file name) without touching this
    // object, so any thread may: its first resolve() then finds them loaded. Failures are left
    // for that resolve() to report.
    void loadAhead(const QStringList &alsoLibraries = {}) const;

    // The folder that holds the platform library and its modules.
    static QString directory();

private:
    QString m_baseName;
    QLibrary m_library;
};

} // namespace platform
