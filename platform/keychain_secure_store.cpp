/*
 * Reads, writes and deletes keychain items, each by one qtkeychain job awaited as a coroutine. The
 * three methods share one order: make the job, begin waiting for its finished signal, start it,
 * then look at its error. An item that is not there is a normal outcome for read and remove; other
 * errors leave as PlatformError.
 */
#include "keychain_secure_store.h"

#include "platform_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace platform {
namespace {

template<typename JobType>
std::unique_ptr<JobType> makeJob(const QString &service, const QString &key)
{
    // The unique_ptr owns the job, so its own deletion is off: error() and textData() are read
    // after it has finished.
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// A QCoro task runs at once up to its first wait, so calling this before start() already listens
// for the signal, and a job that finishes quickly is not missed.
QCoro::Task<void> finish(QKeychain::Job *job)
{
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char *operation, const QKeychain::Job &job)
{
    // errorString() describes the keychain's state, never the secret itself.
    throw PlatformError(QStringLiteral("keychain %1 failed (%2): %3")
                            .arg(QLatin1String(operation))
                            .arg(int(job.error()))
                            .arg(job.errorString()));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName)
    : m_serviceName(std::move(serviceName))
{
}

QString KeychainSecureStore::defaultServiceName()
{
    return QStringLiteral("orvessa_vizid");
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    auto finished = finish(job.get());
    job->start();
    co_await finished;
    // Tested before the general check, so a missing item gives nullopt, not an exception.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    auto finished = finish(job.get());
    job->start();
    co_await finished;
    if (job->error() != QKeychain::NoError)
        fail("write", *job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    auto finished = finish(job.get());
    job->start();
    co_await finished;
    // A missing item passes, since it is already as the caller wants it.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("delete", *job);
}

} // namespace platform
