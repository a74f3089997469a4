/*
 * Publishes platform services to a tree of objects under one fixed name, shared by install() and
 * maybeOf().
 */
#include "core/platform_services_scope.h"

#include "core/appearance/ambient_scope.h"

namespace core {

namespace {

const char kPlatformScope[] = "platformServices";

} // namespace

PlatformServicesScope::PlatformServicesScope(platform::PlatformServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void PlatformServicesScope::install(QObject *host, PlatformServicesScope *scope)
{
    installAmbient(host, kPlatformScope, scope);
}

PlatformServicesScope *PlatformServicesScope::maybeOf(const QObject *context)
{
    // Null when nothing is found, and also when the object found is of another type.
    return qobject_cast<PlatformServicesScope *>(findAmbient(context, kPlatformScope));
}

} // namespace core
