#pragma once

#include <QWidget>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace account {

class UserCenterPageState;

// The centre's sections on a card: a search over them, the groups with their entries and the
// sign-out.
class UserCenterDesktopNavigation : public QWidget
{
    Q_OBJECT

public:
    explicit UserCenterDesktopNavigation(UserCenterPageState &state, QWidget *parent = nullptr);

private:
    void refresh();

    UserCenterPageState &m_state;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_entries = nullptr;
    QPushButton *m_logout = nullptr;
    QString m_shown;
};

// The sections on narrow windows: a drop-down of the tabs and a menu of the material screens
// and the sign-out.
class UserCenterCompactNavigation : public QWidget
{
    Q_OBJECT

public:
    explicit UserCenterCompactNavigation(UserCenterPageState &state, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void arrange();

    UserCenterPageState &m_state;
    QComboBox *m_sections = nullptr;
    QToolButton *m_materials = nullptr;
    bool m_row = true;
    bool m_arranged = false;
};

} // namespace account
