#pragma once

#include "core/window/snack_bar_host.h"

#include <QLabel>

#include <chrono>

class QTimer;

namespace shell {

// The window's snack bar: one notice at a time at the bottom centre, over everything, closing
// by itself; a new notice replaces the one on show.
class SnackBarOverlay final : public QLabel, public core::SnackBarHost
{
    Q_OBJECT

public:
    explicit SnackBarOverlay(QWidget *window, std::chrono::milliseconds lifetime = std::chrono::seconds(4));

    void showSnackBar(const QString &text) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QTimer *m_timer;
};

} // namespace shell
