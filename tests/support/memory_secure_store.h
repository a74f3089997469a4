#pragma once

#include "secure_store.h"

#include <QHash>
#include <QStringList>

namespace test_support {

// Secrets in memory. failOnKey makes any operation on that item throw PlatformError.
class MemorySecureStore final : public platform::SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QHash<QString, QString> items;
    QString failOnKey;
    QStringList operations;
};

} // namespace test_support
