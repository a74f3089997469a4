#pragma once

#include "secure_store.h"
#include "services/geolocation.h"
#include "services/keep_awake.h"
#include "services/lazy_module.h"

#include <memory>

namespace platform {

// The location service from the Qt Positioning module, loaded at its first use.
class LazyGeolocation final : public Geolocation
{
public:
    LazyGeolocation();
    ~LazyGeolocation() override;
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<GeoPosition> currentPosition(std::chrono::milliseconds timeout) override;

private:
    Geolocation &service();

    LazyModule m_module;
    std::unique_ptr<Geolocation> m_service;
};

// The keychain from the qtkeychain module, loaded at the first read or write.
class LazySecureStore final : public SecureStore
{
public:
    LazySecureStore();
    ~LazySecureStore() override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    void prepare() override;

private:
    SecureStore &store();

    LazyModule m_module;
    std::unique_ptr<SecureStore> m_store;
};

// Keeping the screen awake over D-Bus, from a module loaded when first asked to.
class LazyKeepAwake final : public KeepAwake
{
public:
    explicit LazyKeepAwake(QString applicationName);
    ~LazyKeepAwake() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_service && m_service->isEnabled(); }

private:
    KeepAwake &service();

    QString m_applicationName;
    LazyModule m_module;
    std::unique_ptr<KeepAwake> m_service;
};

} // namespace platform
