#pragma once

#include "secure_store.h"

namespace platform {

// The Secret Service keychain through qtkeychain, with its insecure plain-file fallback off:
// when no keychain answers, reads and writes fail instead of leaving secrets on disk.
class KeychainSecureStore final : public SecureStore
{
public:
    explicit KeychainSecureStore(QString serviceName = defaultServiceName());
    static QString defaultServiceName();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_serviceName;
};

} // namespace platform
