#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QObject;

namespace site_shell {

// Starts a task of a menu or button nobody waits for; a failure is only logged, since the views
// it opens report their own.
void detachNavigationTask(QCoro::Task<void> task);

// Switches the interface language of the scope above context ("language:" keys); codes other
// than "zh", "ja" and "en" change nothing.
void switchSiteLanguage(const QObject *context, const QString &code);

} // namespace site_shell
