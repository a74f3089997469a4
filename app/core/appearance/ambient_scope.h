#pragma once

#include <QObject>

namespace core {

// An ambient scope: a value hung on an object (usually a widget) that every object below it
// in the parent chain can find. Scopes are told apart by name; the nearest one wins.
// Installing nullptr removes the scope from host.
void installAmbient(QObject *host, const char *name, QObject *value);

// The value of the nearest scope called name on context or one of its parents, or nullptr.
QObject *findAmbient(const QObject *context, const char *name);

} // namespace core
