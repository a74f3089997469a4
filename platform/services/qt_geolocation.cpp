/*
 * Reads one position per call from a fresh Qt Positioning source and derives the permission state
 * from how those reads end. currentPosition() gets a source from the factory, lets
 * requestOnePosition() tie its signals and a guard timer to one completion, and turns the answer
 * into a GeoPosition or a PlatformError. A refused read sets m_refused and a valid position clears
 * it. checkPermission() just reports that flag, while requestPermission() runs a read to refresh
 * it.
 */
#include "qt_geolocation.h"

#include "completion.h"
#include "platform_error.h"

#include <QGeoPositionInfoSource>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>
#include <variant>

namespace platform {
namespace {

Q_LOGGING_CATEGORY(lcServices, "orvessa.platform.services")

constexpr std::chrono::seconds kPermissionProbe{15};
constexpr std::chrono::seconds kGuardMargin{2};

QString describe(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("access to the location was refused");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("the location service is switched off");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("no position arrived in time");
    default:
        return QStringLiteral("the location service failed");
    }
}

} // namespace

QtGeolocation::QtGeolocation(SourceFactory factory) : m_factory(std::move(factory))
{
    // Calling an empty std::function throws, so the system source fills the gap.
    if (!m_factory)
        m_factory = [](QObject *parent) { return QGeoPositionInfoSource::createDefaultSource(parent); };
}

QCoro::Task<bool> QtGeolocation::isLocationServiceEnabled()
{
    // Being able to create a source is the whole test; no position is requested.
    std::unique_ptr<QGeoPositionInfoSource> source(m_factory(nullptr));
    co_return source != nullptr;
}

QCoro::Task<LocationPermission> QtGeolocation::checkPermission()
{
    // Before the first read nothing has been refused, so the answer is WhileInUse.
    co_return m_refused ? LocationPermission::Denied : LocationPermission::WhileInUse;
}

QCoro::Task<LocationPermission> QtGeolocation::requestPermission()
{
    // This object may be destroyed during the read, so m_refused is touched afterwards only while
    // alive is set.
    QPointer<QtGeolocation> alive(this);
    try {
        co_await currentPosition(kPermissionProbe);
    } catch (const PlatformError &error) {
        // Only a refusal says anything about permission; currentPosition noted it.
        qCDebug(lcServices) << "location probe failed:" << error.summary();
    }
    if (!alive)
        co_return LocationPermission::UnableToDetermine;
    // A time-out leaves the flag as it was: after an earlier refusal the answer is still Denied.
    co_return m_refused ? LocationPermission::Denied : LocationPermission::WhileInUse;
}

namespace {

using Outcome = std::variant<QGeoPositionInfo, QGeoPositionInfoSource::Error>;

// Asks source for one position; the first answer, an error or the guard's time-out, completes.
Completion<Outcome> requestOnePosition(QGeoPositionInfoSource *source, QTimer *guard,
                                       std::chrono::milliseconds timeout)
{
    Completion<Outcome> outcome;
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                     [outcome](const QGeoPositionInfo &info) { outcome.complete(info); });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [outcome](QGeoPositionInfoSource::Error error) { outcome.complete(error); });
    // Some sources never report their own time-out: give up a little after it.
    guard->setSingleShot(true);
    QObject::connect(guard, &QTimer::timeout, source,
                     [outcome] { outcome.complete(QGeoPositionInfoSource::UpdateTimeoutError); });
    // The margin lets a source report its own time-out first: a 15 s request is given up after 17
    // s.
    guard->start(timeout + kGuardMargin);
    // Comes after the connections, so an error emitted during this call is still caught.
    source->requestUpdate(int(timeout.count()));
    return outcome;
}

} // namespace

QCoro::Task<GeoPosition> QtGeolocation::currentPosition(std::chrono::milliseconds timeout)
{
    // No parent is passed, because the unique_ptr is the owner. Source and guard live in the
    // coroutine frame, so they last through the wait and go on return or throw.
    std::unique_ptr<QGeoPositionInfoSource> source(m_factory(nullptr));
    if (!source)
        throw PlatformError(QStringLiteral("no location service is available"));
    QPointer<QtGeolocation> alive(this);
    QTimer guard;
    const Completion<Outcome> outcome = requestOnePosition(source.get(), &guard, timeout);
    const Outcome result = co_await outcome;
    if (const auto *error = std::get_if<QGeoPositionInfoSource::Error>(&result)) {
        // Only AccessError counts as a refusal; a switched-off or silent service says nothing
        // about permission.
        if (*error == QGeoPositionInfoSource::AccessError && alive)
            m_refused = true;
        throw PlatformError(describe(*error));
    }
    const QGeoPositionInfo &info = std::get<QGeoPositionInfo>(result);
    if (!info.isValid())
        throw PlatformError(QStringLiteral("the location service gave no position"));
    if (alive)
        m_refused = false;
    const QGeoCoordinate coordinate = info.coordinate();
    // An accuracy of 0.0 also stands for a source that gave none, so it does not mean an exact
    // position.
    co_return GeoPosition{
        coordinate.latitude(),
        coordinate.longitude(),
        info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy) ? info.attribute(QGeoPositionInfo::HorizontalAccuracy) : 0.0,
        info.timestamp(),
    };
}

} // namespace platform

#include "moc_qt_geolocation.cpp"
