#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace platform {

// Secrets kept by the system keychain. Failures throw PlatformError; a missing item is not one.
class SecureStore
{
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Loads ahead what the first read needs, on whichever thread calls it, so that the read
    // itself does not wait for it. Leaves the store as it is.
    virtual void prepare() {}
};

} // namespace platform
