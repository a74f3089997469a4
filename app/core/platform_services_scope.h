#pragma once

#include "services/platform_services.h"

#include <QObject>

namespace core {

// The embedding's platform services for the views below a host: the root installs the real
// ones, tests install fakes. A view that finds none has no such service.
class PlatformServicesScope : public QObject
{
    Q_OBJECT

public:
    explicit PlatformServicesScope(platform::PlatformServices services, QObject *parent = nullptr);

    const platform::PlatformServices &services() const { return m_services; }

    static void install(QObject *host, PlatformServicesScope *scope);
    // The nearest scope above context, or nullptr.
    static PlatformServicesScope *maybeOf(const QObject *context);

private:
    platform::PlatformServices m_services;
};

} // namespace core
