#pragma once

#include "core/async.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <optional>

class QPushButton;

namespace core {
class SeasonThemeController;
}

namespace site_shell {

// The season modes the picker offers, with their catalogue labels, in order.
struct SeasonModeLabel
{
    QString mode;
    QString label;
};
const QList<SeasonModeLabel> &seasonModeLabels();

// One mode of the picker: its label, and a check mark while it is the chosen mode.
class SeasonModeRow : public QAbstractButton
{
    Q_OBJECT

public:
    SeasonModeRow(QString mode, QString label, QWidget *parent = nullptr);
    const QString &mode() const { return m_mode; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_mode;
};

// The season dialog: the five modes, the two hemispheres and a note. It lies inside the window
// over a dimmed backdrop (a click there or Escape closes it), follows every change of the
// season controller, and tells through the window's snack bar when a choice could not be stored.
class SiteSeasonPicker : public QDialog
{
    Q_OBJECT

public:
    SiteSeasonPicker(core::SeasonThemeController *controller, QWidget *parent);

    const QList<SeasonModeRow *> &modeRows() const { return m_rows; }
    QPushButton *northChip() const { return m_north; }
    QPushButton *southChip() const { return m_south; }
    QPushButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void choose(const QString &mode, std::optional<bool> southern);
    QCoro::Task<void> save(QString mode, std::optional<bool> southern);

    QPointer<core::SeasonThemeController> m_controller;
    QList<SeasonModeRow *> m_rows;
    QPushButton *m_north = nullptr;
    QPushButton *m_south = nullptr;
    QPushButton *m_close = nullptr;
    core::AliveGuard m_alive;
};

// Shows the season picker over the window of context and completes when it closes; without a
// season controller in scope it shows nothing and completes at once.
QCoro::Task<void> showSiteSeasonPicker(QWidget *context);

} // namespace site_shell
