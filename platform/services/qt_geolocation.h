#pragma once

#include "geolocation.h"

#include <QObject>

#include <functional>

class QGeoPositionInfoSource;

namespace platform {

// Qt Positioning (GeoClue on the Linux desktop). Linux has no permission prompt of its own:
// access is decided by the location service when a position is read, so a refusal is only known
// after a read; requesting permission therefore reads a position once.
class QtGeolocation final : public QObject, public Geolocation
{
    Q_OBJECT
public:
    // Makes the source for one read; by default the system's default source.
    using SourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;
    explicit QtGeolocation(SourceFactory factory = {});

    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<GeoPosition> currentPosition(std::chrono::milliseconds timeout) override;

private:
    SourceFactory m_factory;
    bool m_refused = false;
};

} // namespace platform
