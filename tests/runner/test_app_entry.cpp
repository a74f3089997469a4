// A stand-in for the App library: its entry records how it was called, for the runner's tests.
#include "embedding/embedding.h"

#include <QThread>
#include <QWidget>

namespace {

// The count grows for as long as the library stays loaded, while the three flags below are
// overwritten and so describe the latest call.
int g_calls = 0;
bool g_onUiThread = false;
bool g_hadWindowManager = false;
bool g_hostInWindow = false;

} // namespace

extern "C" Q_DECL_EXPORT int orvessa_app_main(QWidget *host, platform::Embedding *embedding)
{
    ++g_calls;
    g_onUiThread = host && QThread::currentThread() == host->thread();
    g_hadWindowManager = embedding && embedding->services().windowManager != nullptr;
    // A top-level widget returns itself from window(), so this is true only for a host placed
    // inside another widget's window.
    g_hostInWindow = host && host->window() != host;
    return RUNNER_TEST_APP_RESULT;
}

extern "C" Q_DECL_EXPORT int runner_test_app_calls()
{
    return g_calls;
}

extern "C" Q_DECL_EXPORT bool runner_test_app_saw(const char *what)
{
    const QByteArray name(what);
    if (name == "ui-thread")
        return g_onUiThread;
    if (name == "window-manager")
        return g_hadWindowManager;
    if (name == "host-in-window")
        return g_hostInWindow;
    return false;
}
