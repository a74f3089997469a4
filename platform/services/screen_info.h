#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace platform {

struct ScreenDetails
{
    QString name;
    // In device-independent pixels.
    QRect geometry;
    QRect availableGeometry;
    qreal devicePixelRatio = 1;
    qreal refreshRate = 0;
    bool primary = false;

    bool operator==(const ScreenDetails &) const = default;
};

// The displays attached to the desktop.
class ScreenInfo
{
public:
    virtual ~ScreenInfo() = default;
    // The primary display first.
    virtual QList<ScreenDetails> screens() const = 0;
    // The display that shows most of widget's window.
    virtual std::optional<ScreenDetails> screenOf(const QWidget *widget) const = 0;
};

} // namespace platform
