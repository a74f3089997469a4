#pragma once

#include "core/async.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace core {
class SeasonThemeController;
}

namespace site_shell {

// The season chips at the foot of the mobile panel: "季节主题" above "自动", "春", "夏", "秋"
// and "冬"; a chip picks its mode and keeps the hemisphere. Nothing without a season
// controller in scope.
class SiteSeasonChoices : public QWidget
{
    Q_OBJECT

public:
    static const QStringList &modes();

    explicit SiteSeasonChoices(QWidget *parent = nullptr);

    // nullptr while there is no controller.
    QPushButton *chip(const QString &mode) const;

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void rebuild();
    void refresh();
    QCoro::Task<void> choose(QString mode);

    QPointer<core::SeasonThemeController> m_controller;
    QMetaObject::Connection m_connection;
    QList<QPushButton *> m_chips;
    core::AliveGuard m_alive;
};

} // namespace site_shell
