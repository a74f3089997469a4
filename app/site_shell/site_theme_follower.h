#pragma once

#include <QObject>

#include <functional>

class QTimer;
class QWidget;

namespace site_shell {

// Runs restyle once after the application's palette changed (a theme or season switch), for
// views whose style sheets hold colours of the palette they were made in. Bursts of changes (a
// theme animating) run it once.
class SiteThemeFollower : public QObject
{
    Q_OBJECT

public:
    SiteThemeFollower(QWidget *widget, std::function<void()> restyle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    std::function<void()> m_restyle;
    QTimer *m_timer;
};

} // namespace site_shell
