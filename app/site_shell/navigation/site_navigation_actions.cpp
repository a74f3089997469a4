/*
 * Runs navigation work that no caller awaits: switchSiteLanguage looks up the locale controller
 * for its context and passes a storing coroutine to detachNavigationTask, which takes over the
 * task.
 */
#include "site_shell/navigation/site_navigation_actions.h"

#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"
#include "failure.h"
#include "site_shell/site_shell_logging.h"

#include <QPointer>

namespace site_shell {

namespace {

// The parameters are taken by value because the coroutine may outlive the caller's references; the
// QPointer covers a controller destroyed before the body runs.
QCoro::Task<void> storeLanguage(QPointer<core::LocaleController> locale, QString code)
{
    if (locale)
        co_await locale->setLanguage(std::move(code));
}

} // namespace

void detachNavigationTask(QCoro::Task<void> task)
{
    core::runDetached(std::move(task), [](std::exception_ptr failure) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "navigation task failed", failure);
    });
}

void switchSiteLanguage(const QObject *context, const QString &code)
{
    if (core::LocaleController *locale = core::SiteLocaleScope::maybeOf(context))
        detachNavigationTask(storeLanguage(locale, code));
}

} // namespace site_shell
