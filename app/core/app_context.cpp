/*
 * Hangs an AppContext on a host object as a dynamic property and finds it again by walking up the
 * parents. The calls for links, theme and notices pass on to a hook or the snack bar host, and do
 * nothing while that is unset.
 */
#include "core/app_context.h"

#include "core/dynamic_property.h"
#include "core/window/snack_bar_host.h"

#include <QPointer>
#include <QVariant>

namespace core {

namespace {

const char kContextProperty[] = "_orvessa_app_context";

} // namespace

AppContext::AppContext(QObject *parent) : QObject(parent) {}

AppContext::~AppContext() = default;

void AppContext::install(QObject *host, AppContext *context)
{
    if (!host)
        return;
    // The QPointer turns null when the context is deleted before its host, which of() checks for.
    // Setting an invalid QVariant removes a dynamic property.
    host->setProperty(kContextProperty, context ? QVariant::fromValue(QPointer<AppContext>(context)) : QVariant());
}

AppContext *AppContext::of(const QObject *context)
{
    for (const QObject *object = context; object; object = object->parent()) {
        const QVariant value = dynamicProperty(object, kContextProperty);
        // A host whose context is gone hides nothing above it.
        if (value.isValid()) {
            if (AppContext *found = value.value<QPointer<AppContext>>().data())
                return found;
        }
    }
    return nullptr;
}

void AppContext::navigate(const QString &link, bool replace) const
{
    if (onNavigate)
        onNavigate(link, replace);
}

void AppContext::toggleTheme() const
{
    if (onToggleTheme)
        onToggleTheme();
}

void AppContext::showSnackBar(const QString &text) const
{
    if (snackBars)
        snackBars->showSnackBar(text);
}

} // namespace core

#include "moc_app_context.cpp"
