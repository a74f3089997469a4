#pragma once

#include <QLibrary>
#include <QString>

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

    // The folder that holds the platform library and its modules.
    static QString directory();

private:
    QString m_baseName;
    QLibrary m_library;
};

} // namespace platform
