#pragma once

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace account {

class UserCenterPageState;

// The overview cards beside (or under) the centre's panel: payments, growth, the security
// summary and the room.
class UserCenterOverview : public QWidget
{
    Q_OBJECT

public:
    explicit UserCenterOverview(UserCenterPageState &state, QWidget *parent = nullptr);

    // Growth and security side by side.
    void setColumns(bool columns);
    bool columns() const { return m_columns; }

private:
    void refresh();
    QWidget *paymentsCard();
    QWidget *growthCard();
    QWidget *securityCard();
    QWidget *roomCard();

    UserCenterPageState &m_state;
    bool m_columns = false;
    QVBoxLayout *m_layout = nullptr;
    QString m_shown;
};

} // namespace account
