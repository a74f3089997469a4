#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace account {

class UserCenterPageState;

// The security tab: the privacy and deletion links, the password change and the accounts of
// other services bound to this one.
class UserCenterSecurityPanel : public QWidget
{
    Q_OBJECT

public:
    explicit UserCenterSecurityPanel(UserCenterPageState &state, QWidget *parent = nullptr);

private:
    void refresh();
    void copyEditors();
    QLineEdit *passwordEditor(const QString &name, const QString &label, QVBoxLayout *into);

    UserCenterPageState &m_state;
    QList<QPair<QString, QLineEdit *>> m_editors;
    QPushButton *m_update = nullptr;
    QPushButton *m_forgot = nullptr;
    QVBoxLayout *m_providers = nullptr;
    QString m_shownProviders;
};

} // namespace account
