#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>

namespace platform {

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always, UnableToDetermine };

struct GeoPosition
{
    double latitude = 0;
    double longitude = 0;
    // Metres; 0 when the source does not say.
    double accuracy = 0;
    QDateTime timestamp;
};

// The device's position, with the platform's permission answers.
class Geolocation
{
public:
    virtual ~Geolocation() = default;
    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    // Asks the user where the platform can; answers the permission afterwards.
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // Throws PlatformError when no position arrives in time, the service is off or access was
    // refused.
    virtual QCoro::Task<GeoPosition> currentPosition(std::chrono::milliseconds timeout) = 0;
};

} // namespace platform
