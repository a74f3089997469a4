// The location service over Qt Positioning, loaded at its first use.
#include "services/qt_geolocation.h"

extern "C" Q_DECL_EXPORT platform::Geolocation *orvessa_create_geolocation()
{
    return new platform::QtGeolocation;
}
