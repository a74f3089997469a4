/*
 * Shows a busy indicator, the current step of a task and the seconds since it began. A one-second
 * timer and setActivity both go through tick, which works the time out anew from the clock, so
 * late or missed ticks add no drift. The clock is held by reference and must outlive the widget.
 */
#include "agent/panel/agent_activity_line.h"

#include "agent/panel/agent_timeline.h"
#include "core/appearance/locale_controller.h"
#include "core/clock.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace agent {

AgentActivityLine::AgentActivityLine(const core::Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_label(new QLabel(this))
    , m_elapsed(new QLabel(this))
{
    setObjectName(QStringLiteral("agent-progress"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    auto *spinner = new QProgressBar(this);
    // An equal minimum and maximum put the bar in its busy state, with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(14, 14);
    layout->addWidget(spinner);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    m_label->setObjectName(QStringLiteral("agent-activity-text"));
    m_elapsed->setFont(small);
    m_elapsed->setObjectName(QStringLiteral("agent-activity-elapsed"));
    layout->addWidget(m_label, 1);
    layout->addWidget(m_elapsed);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &AgentActivityLine::tick);
    m_timer.start();
}

void AgentActivityLine::setActivity(const QString &label, qint64 startedAt)
{
    m_startedAt = startedAt;
    const QString shown = core::siteTranslate(this, label);
    // An unchanged text is not announced again, so repeated calls with the same step stay silent.
    if (m_label->text() != shown) {
        m_label->setText(shown);
        // Screen readers hear each new step of the task as it comes.
        QAccessibleEvent changed(m_label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    tick();
}

QString AgentActivityLine::label() const
{
    return m_label->text();
}

QString AgentActivityLine::elapsedText() const
{
    // Whole seconds, rounded down: a start at 5,000,000 and a clock at 7,900,000 give 2. A clock
    // behind the start gives 0, not a negative time.
    const qint64 seconds = std::max<qint64>(0, (m_clock.microsecondsSinceEpoch() - m_startedAt) / 1'000'000);
    return agentElapsedText(seconds);
}

void AgentActivityLine::tick()
{
    m_elapsed->setText(elapsedText());
}

} // namespace agent

#include "moc_agent_activity_line.cpp"
