/*
 * Checks the object's own dynamic names first, then reads the property.
 */
#include "core/dynamic_property.h"

#include <QObject>

namespace core {

QVariant dynamicProperty(const QObject *object, const char *name)
{
    return object->dynamicPropertyNames().contains(name) ? object->property(name) : QVariant();
}

} // namespace core
