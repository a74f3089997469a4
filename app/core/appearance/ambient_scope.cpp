/*
 * Keeps a value in a dynamic property of its host and finds it by walking up the parents. Both
 * functions build the property's name the same way, so a scope is found only under the exact name
 * it was installed with.
 */
#include "core/appearance/ambient_scope.h"

#include <QPointer>
#include <QVariant>

namespace core {

namespace {

QByteArray propertyName(const char *name)
{
    return QByteArrayLiteral("_orvessa_ambient_") + name;
}

} // namespace

void installAmbient(QObject *host, const char *name, QObject *value)
{
    if (!host)
        return;
    // The QPointer does not keep the value alive; its owner must.
    host->setProperty(propertyName(name).constData(),
                      value ? QVariant::fromValue(QPointer<QObject>(value)) : QVariant());
}

QObject *findAmbient(const QObject *context, const char *name)
{
    const QByteArray property = propertyName(name);
    for (const QObject *object = context; object; object = object->parent()) {
        const QVariant value = object->property(property.constData());
        if (value.isValid()) {
            // A scope whose value is gone hides nothing above it.
            if (QObject *found = value.value<QPointer<QObject>>().data())
                return found;
        }
    }
    return nullptr;
}

} // namespace core
