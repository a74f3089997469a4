/*
 * Finds the application library, resolves its entry by name and turns the entry's integer result
 * into success, an error text or a silent refusal.
 */
#include "app_library.h"

#include "embedding/app_start.h"

#include <QCoreApplication>
#include <QFile>

namespace runner {
namespace {

using AppEntry = int (*)(QWidget *host, platform::Embedding *embedding);

} // namespace

QString AppLibrary::defaultPath()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so");
    return QFile::exists(beside) ? beside : QStringLiteral(ORVESSA_APP_LIBRARY_DIR "/libApp.so");
}

bool AppLibrary::run(const QString &path, QWidget *host, platform::Embedding *embedding)
{
    m_library.setFileName(path);
    // resolve() loads the library on demand, so a missing file and a missing symbol both end in
    // null. Nothing checks the cast: AppEntry must match the entry's real signature.
    const auto entry = reinterpret_cast<AppEntry>(m_library.resolve("orvessa_app_main"));
    if (!entry) {
        m_errorText = QStringLiteral("Cannot load the application library: %1").arg(m_library.errorString());
        return false;
    }
    if (const int code = entry(host, embedding); code != 0) {
        // A start the user declined has been explained already.
        if (code != platform::kAppStartDeclined)
            m_errorText = QStringLiteral("The application could not start (code %1).").arg(code);
        return false;
    }
    return true;
}

} // namespace runner
