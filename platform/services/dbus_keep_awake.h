#pragma once

#include "keep_awake.h"

#include <QObject>
#include <QString>

#include <optional>

namespace platform {

// Inhibits the desktop's screen saver through org.freedesktop.ScreenSaver on the session bus.
// The desktop drops an inhibition when our bus connection closes, so a crash leaves none behind.
class DbusKeepAwake final : public QObject, public KeepAwake
{
    Q_OBJECT
public:
    explicit DbusKeepAwake(QString applicationName, QString reason = QStringLiteral("Playing media"));
    ~DbusKeepAwake() override;

    QCoro::Task<bool> setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_cookie.has_value(); }

    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

private:
    QString m_applicationName;
    QString m_reason;
    bool m_wanted = false;
    std::optional<quint32> m_cookie;
};

} // namespace platform
