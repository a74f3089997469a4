/*
 * Finds, loads and looks up symbols in a module that sits in the same folder as the library
 * containing this code. resolve() loads through QLibrary and keeps it for later lookups, while
 * loadAhead() merely maps files through the system loader.
 */
#include "lazy_module.h"

#include "platform_error.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace platform {

LazyModule::LazyModule(QString baseName) : m_baseName(std::move(baseName))
{
}

QString LazyModule::directory()
{
    // dladdr maps the address of this very function to the file it was loaded from, so the folder
    // does not depend on the working directory or a search path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&LazyModule::directory), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

void LazyModule::loadAhead(const QStringList &alsoLibraries) const
{
    // The loader counts its loads: these stay, as the module's own use keeps them anyway.
    const QStringList files = QStringList{directory() + u'/' + m_baseName} + alsoLibraries;
    for (const QString &file : files)
        dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_LOCAL);
}

QFunctionPointer LazyModule::resolve(const char *symbol)
{
    if (!m_library.isLoaded()) {
        m_library.setFileName(directory() + u'/' + m_baseName);
        if (!m_library.load())
            throw PlatformError(QStringLiteral("cannot load %1: %2").arg(m_baseName, m_library.errorString()));
    }
    // A missing symbol throws but leaves the library loaded, so isLoaded() stays true and another
    // symbol can still be resolved.
    const QFunctionPointer function = m_library.resolve(symbol);
    if (!function)
        throw PlatformError(QStringLiteral("%1 has no %2").arg(m_baseName, QLatin1String(symbol)));
    return function;
}

} // namespace platform
