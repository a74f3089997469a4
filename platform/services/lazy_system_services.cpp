/*
 * Puts location, secret storage and keep-awake behind proxies that load their modules on first
 * real use. Each proxy has an accessor that resolves the module's creation function once and owns
 * the returned object; the coroutines await that object's matching method. A failed load throws
 * inside the coroutine, so the caller sees it on awaiting the task. The proxy must outlive the
 * tasks it has started.
 */
#include "lazy_system_services.h"

namespace platform {

namespace {

using CreateGeolocation = Geolocation *(*)();
using CreateSecureStore = SecureStore *(*)();
using CreateKeepAwake = KeepAwake *(*)(const QString *applicationName);

} // namespace

LazyGeolocation::LazyGeolocation() : m_module(QStringLiteral("liborvessa_platform_location.so")) {}

LazyGeolocation::~LazyGeolocation() = default;

// The pointer is set after resolve() and the creation call succeed, so a failed load can be tried
// again by the next request.
Geolocation &LazyGeolocation::service()
{
    if (!m_service)
        m_service.reset(reinterpret_cast<CreateGeolocation>(m_module.resolve("orvessa_create_geolocation"))());
    return *m_service;
}

QCoro::Task<bool> LazyGeolocation::isLocationServiceEnabled()
{
    co_return co_await service().isLocationServiceEnabled();
}

QCoro::Task<LocationPermission> LazyGeolocation::checkPermission()
{
    co_return co_await service().checkPermission();
}

QCoro::Task<LocationPermission> LazyGeolocation::requestPermission()
{
    co_return co_await service().requestPermission();
}

QCoro::Task<GeoPosition> LazyGeolocation::currentPosition(std::chrono::milliseconds timeout)
{
    co_return co_await service().currentPosition(timeout);
}

LazySecureStore::LazySecureStore() : m_module(QStringLiteral("liborvessa_platform_keychain.so")) {}

LazySecureStore::~LazySecureStore() = default;

SecureStore &LazySecureStore::store()
{
    if (!m_store)
        m_store.reset(reinterpret_cast<CreateSecureStore>(m_module.resolve("orvessa_create_secure_store"))());
    return *m_store;
}

// Maps libraries without creating the store: m_store stays empty until the first read, write or
// remove.
void LazySecureStore::prepare()
{
    // qtkeychain reads the Secret Service through libsecret, which it loads at its first job.
    m_module.loadAhead({QStringLiteral("libsecret-1.so.0")});
}

QCoro::Task<std::optional<QString>> LazySecureStore::read(QString key)
{
    co_return co_await store().read(std::move(key));
}

QCoro::Task<void> LazySecureStore::write(QString key, QString value)
{
    co_await store().write(std::move(key), std::move(value));
}

QCoro::Task<void> LazySecureStore::remove(QString key)
{
    co_await store().remove(std::move(key));
}

LazyKeepAwake::LazyKeepAwake(QString applicationName)
    : m_applicationName(std::move(applicationName)), m_module(QStringLiteral("liborvessa_platform_dbus.so"))
{
}

LazyKeepAwake::~LazyKeepAwake() = default;

KeepAwake &LazyKeepAwake::service()
{
    if (!m_service) {
        const auto make = reinterpret_cast<CreateKeepAwake>(m_module.resolve("orvessa_create_keep_awake"));
        // The name crosses the module boundary by pointer. It is a member declared before
        // m_service, so it is destroyed after the service.
        m_service.reset(make(&m_applicationName));
    }
    return *m_service;
}

// A first setEnabled(false) answers true without loading the module. After setEnabled(true) has
// created the service, a later false is passed on to it, because there may be something to
// release.
QCoro::Task<bool> LazyKeepAwake::setEnabled(bool enabled)
{
    // Nothing was ever asked to stay awake: there is nothing to let go of.
    if (!enabled && !m_service)
        co_return true;
    co_return co_await service().setEnabled(enabled);
}

} // namespace platform
