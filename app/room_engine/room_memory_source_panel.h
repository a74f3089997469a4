#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace core {
class SiteText;
}

namespace room_engine {

class RoomController;

// The memory-source card's content in the settings page's memory section: where the signed-in
// account's memories live, and, while the workspace offers it, the choice of what to do with
// this device's guest memories. Shows nothing without an account. It only reads the workspace
// and calls its operations; the page puts it into a site card.
class RoomMemorySourcePanel : public QWidget
{
    Q_OBJECT

public:
    // controller must outlive the panel.
    explicit RoomMemorySourcePanel(RoomController &controller, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void reread();
    void choose(const QString &mode);

    RoomController &m_controller;
    QWidget *m_content;
    QLabel *m_source;
    QPushButton *m_chooseAgain;
    QLabel *m_location;
    QWidget *m_choice;
    QWidget *m_divider;
    core::SiteText *m_heading;
    QLabel *m_counts;
    QList<QPushButton *> m_options;
    core::SiteText *m_note;
    QProgressBar *m_progressBar;
    QLabel *m_progress;
    QWidget *m_errorRow;
    QLabel *m_error;
    QPushButton *m_reread;
};

} // namespace room_engine
