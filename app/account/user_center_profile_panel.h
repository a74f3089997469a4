#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace site_shell {
class SiteIcon;
class SiteLabel;
}

namespace account {

class UserCenterPageState;

// The profile tab: nickname and bio editing, the account's read-only facts and, for an
// administrator, the management shortcuts.
class UserCenterProfilePanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBioLimit = 300;

    explicit UserCenterProfilePanel(UserCenterPageState &state, QWidget *parent = nullptr);

private:
    void refresh();
    void copyEditors();

    UserCenterPageState &m_state;
    QLineEdit *m_nickname = nullptr;
    QPlainTextEdit *m_bio = nullptr;
    QLabel *m_bioCounter = nullptr;
    site_shell::SiteIcon *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_discard = nullptr;
    QPushButton *m_save = nullptr;
    QToolButton *m_informationToggle = nullptr;
    QWidget *m_information = nullptr;
    QList<QLabel *> m_facts;
    QWidget *m_admin = nullptr;
};

} // namespace account
