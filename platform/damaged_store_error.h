#pragma once

#include "platform_error.h"

namespace platform {

// A store's file exists but cannot be read as one: it was cut short or holds something else.
// The file is left exactly as it is; what to do with it is the user's choice.
class DamagedStoreError : public PlatformError
{
public:
    enum class Damage {
        // The file begins like a store of ours but its contents are cut short or garbled.
        Garbled,
        // The file does not begin like a store at all.
        NotAStore,
    };

    DamagedStoreError(QString message, QString filePath, Damage damage)
        : PlatformError("DamagedStoreError", std::move(message)), m_filePath(std::move(filePath)), m_damage(damage) {}

    const QString &filePath() const { return m_filePath; }
    Damage damage() const { return m_damage; }

private:
    QString m_filePath;
    Damage m_damage;
};

} // namespace platform
