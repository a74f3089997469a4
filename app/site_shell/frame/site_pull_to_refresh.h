#pragma once

#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVariantAnimation;

namespace site_shell {

// Pull-to-refresh for a scrolling column: dragging the column down past its top (or wheeling
// up while at the top) by the threshold runs the refresh, and a spinning indicator (stroke 2.5)
// shows until it completes. A pull during a refresh does nothing more.
class SitePullToRefresh : public QWidget
{
    Q_OBJECT

public:
    using Refresh = std::function<QCoro::Task<void>()>;

    static constexpr int kThreshold = 80;
    static constexpr qreal kStroke = 2.5;
    static constexpr int kSize = 36;

    SitePullToRefresh(QScrollArea *scroll, Refresh refresh);

    bool isRefreshing() const { return m_refreshing; }
    // Runs the refresh as a completed pull does.
    void trigger();

signals:
    void refreshFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> run();
    void place();

    QPointer<QScrollArea> m_scroll;
    Refresh m_refresh;
    bool m_refreshing = false;
    bool m_dragging = false;
    qreal m_dragStart = 0;
    qreal m_pull = 0;
    int m_angle = 0;
    QPointer<QVariantAnimation> m_spin;
    core::AliveGuard m_alive;
};

} // namespace site_shell
