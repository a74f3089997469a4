#pragma once

#include <QVariant>

class QObject;

namespace core {

// The value of a property set on object with setProperty (an invalid one if unset), for a name
// no class declares: the name is looked for among the object's own properties only, not first
// through every class it derives from, which is most of the cost of QObject::property on a
// widget. For lookups that walk a widget's parents.
QVariant dynamicProperty(const QObject *object, const char *name);

} // namespace core
