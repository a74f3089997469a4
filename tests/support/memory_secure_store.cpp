/*
 * Keeps secrets in a public hash that tests can fill and inspect directly. Each operation is
 * logged first, then checked for the scripted failure, and only then touches the items, so a
 * failing call shows in the log but changes nothing.
 */
#include "memory_secure_store.h"

#include "platform_error.h"

namespace test_support {
namespace {

void check(const QString &key, const QString &failOnKey)
{
    // An empty failOnKey turns the failure off.
    if (!failOnKey.isEmpty() && key == failOnKey)
        throw platform::PlatformError(QStringLiteral("keychain unavailable"));
}

} // namespace

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    operations.append(QStringLiteral("read ") + key);
    check(key, failOnKey);
    const auto it = items.constFind(key);
    co_return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    operations.append(QStringLiteral("write ") + key);
    check(key, failOnKey);
    items.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    operations.append(QStringLiteral("remove ") + key);
    check(key, failOnKey);
    items.remove(key);
    co_return;
}

} // namespace test_support
