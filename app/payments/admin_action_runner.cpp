#include "payments/admin_action_runner.h"

#include "core/failures.h"
#include "core/redaction.h"
#include "payments/payments_logging.h"

#include <QPointer>

namespace payments {

AdminActionRunner::AdminActionRunner(QString fallback, QObject *parent) : QObject(parent), m_fallback(std::move(fallback))
{
}

// A late answer of an action that was running compares against a newer generation.
AdminActionRunner::~AdminActionRunner() { ++m_generation; }

void AdminActionRunner::setNotice(const QString &notice)
{
    m_notice = notice;
    emit changed();
}

void AdminActionRunner::setError(const QString &error)
{
    m_error = error;
    emit changed();
}

QCoro::Task<void> AdminActionRunner::run(Step step, QString secret)
{
    if (m_busy)
        co_return;
    QPointer<AdminActionRunner> alive(this);
    const qint64 g = ++m_generation;
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> work = step(g);
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !current(g))
        co_return;
    if (failure) {
        core::Redaction redaction;
        redaction.addSecret(secret);
        m_error = redaction.apply(core::failureMessage(failure, m_fallback, core::ShownFailures::SiteAndConnection));
        // The failure's own text may quote what was sent; with a secret in play only the redacted
        // line is logged.
        if (secret.isEmpty())
            core::logFailure(lcPayments(), QtDebugMsg, "administration action", failure);
        else
            qCDebug(lcPayments) << "administration action:" << m_error;
    }
    m_busy = false;
    emit finished();
    emit changed();
}

} // namespace payments

#include "moc_admin_action_runner.cpp"
