#pragma once

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace core {
class Clock;
}

namespace agent {

// The running task's progress text and its elapsed time. Only this line redraws every second.
class AgentActivityLine : public QWidget
{
    Q_OBJECT

public:
    AgentActivityLine(const core::Clock &clock, QWidget *parent = nullptr);

    // startedAt in microseconds since the epoch on the clock.
    void setActivity(const QString &label, qint64 startedAt);
    QString label() const;
    QString elapsedText() const;

private:
    void tick();

    const core::Clock &m_clock;
    QLabel *m_label;
    QLabel *m_elapsed;
    qint64 m_startedAt = 0;
    QTimer m_timer;
};

} // namespace agent
