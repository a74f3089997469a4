#include "runner_session.h"

#include "embedding/embedding.h"
#include "registered_plugins.h"
#include "services/package_info.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QThreadPool>

#include <clocale>

#include <malloc.h>

namespace runner {

RunnerSession::RunnerSession(RunnerOptions options)
    : m_options(std::move(options)),
      m_embedding(std::make_unique<platform::Embedding>()),
      m_window(std::make_unique<MainWindow>(*m_embedding))
{
    if (m_options.plugins.isEmpty())
        m_options.plugins = registeredPlugins();
}

RunnerSession::~RunnerSession()
{
    m_window.reset();
}

bool RunnerSession::start(platform::PluginRegistry *registry)
{
    m_window->setUp(registry ? *registry : *m_embedding, m_options.plugins);
    return m_app.run(m_options.appLibraryPath, m_window->engineView(), m_embedding.get());
}

int runApplication(int argc, char *argv[], const std::function<void(MainWindow &)> &afterShow)
{
    // Pictures decoded on worker threads are large and short-lived. With glibc's adaptive
    // threshold they soon land in per-thread heaps, which keep the freed pages for good; a fixed
    // threshold maps each one alone and gives it back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The worker threads (decoding, the character's frames) make few small allocations: one heap
    // shared among them rather than one each, which would hold its own spare pages.
    mallopt(M_ARENA_MAX, 2);
    // Qt::AA_ShareOpenGLContexts stays off: on X11 it makes Qt set up OpenGL before the first
    // frame, which costs more than half a second. The web engine, loaded on first use, then
    // composites in software, which its few views (sign-in, embedded players) can afford.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvessa_vizid"));
    QApplication::setOrganizationName(QStringLiteral("orvessa"));
    QApplication::setApplicationVersion(platform::buildVersion());
    // Closing the main window ends the application.
    QApplication::setQuitOnLastWindowClosed(true);
    // The media player refuses to start under a locale that formats numbers differently.
    std::setlocale(LC_NUMERIC, "C");
    // Reading the system's fonts takes tens of milliseconds that the first page's text would wait
    // for; a worker reads them while the application library loads and the page is built.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });

    RunnerSession session;
    if (!session.start()) {
        if (session.errorText().isEmpty())
            return 0;
        QMessageBox::critical(nullptr, QStringLiteral("汐珀空间"), session.errorText());
        return 1;
    }
    session.window().show();
    if (afterShow)
        afterShow(session.window());
    return application.exec();
}

} // namespace runner
