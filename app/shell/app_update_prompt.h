#pragma once

#include "core/update/app_update_release.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

namespace shell {

// Offers a release found by an automatic check: the installed version, the release's tag and
// what updating keeps. "view" accepts (open the update page); "later" or a tap beside the dialog
// rejects. While editing, the user is asked to save first and cannot go to the update page.
class AppUpdatePrompt : public QDialog
{
    Q_OBJECT

public:
    AppUpdatePrompt(const core::AppUpdateRelease &release, const QString &installed, bool editing,
                    QWidget *parent = nullptr);

    QPushButton *laterButton() const { return m_later; }
    // Null while editing.
    QPushButton *viewButton() const { return m_view; }
    QLabel *saveFirstLine() const { return m_saveFirst; }

    // Opens the prompt over the window of context; true when the user chose to view the update.
    static QCoro::Task<bool> ask(QWidget *context, core::AppUpdateRelease release, QString installed, bool editing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_later;
    QPushButton *m_view = nullptr;
    QLabel *m_saveFirst = nullptr;
};

} // namespace shell
