/*
 * Derives a layout scale from one number kept as a dynamic property of the application object;
 * before that object exists, reads give 1 and writes are dropped.
 */
#include "core/appearance/site_text_scale.h"

#include <QCoreApplication>
#include <QVariant>

namespace core {

namespace {
constexpr char kProperty[] = "siteBodyFontSize";
}

double siteTextScale(const QObject *)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return 1;
    bool ok = false;
    const double size = application->property(kProperty).toDouble(&ok);
    // A size of 21 gives 21 / 14 = 1.5; an unset, non-numeric, zero or negative one gives 1.
    return ok && size > 0 ? size / kSiteBodyFontSize : 1;
}

void setSiteBodyFontSize(double pixels)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->setProperty(kProperty, pixels);
}

} // namespace core
