/*
 * Measures which parts of a widget are repainted by watching its events through an event filter;
 * clear starts a new measurement.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace live2d_stage_test {

// The regions of the paints a widget receives.
class PaintLog final : public QObject
{
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted() const { return m_painted; }
    int paints() const { return m_paints; }
    void clear()
    {
        m_painted = QRegion();
        m_paints = 0;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            m_painted += static_cast<QPaintEvent *>(event)->region();
            ++m_paints;
        }
        // False passes the event on, so the widget still paints; true would swallow it.
        return false;
    }

private:
    QRegion m_painted;
    int m_paints = 0;
};

} // namespace live2d_stage_test
