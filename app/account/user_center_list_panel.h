#pragma once

#include "core/json.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace account {

class UserCenterPageState;

// The list tabs: the user's articles, messages, bookmarks or pixel works, searched and ten to
// a page, with their view, edit and delete actions.
class UserCenterListPanel : public QWidget
{
    Q_OBJECT

public:
    explicit UserCenterListPanel(UserCenterPageState &state, QWidget *parent = nullptr);

private:
    void refresh();
    QWidget *itemCard(const QString &kind, const core::Json &item);
    QWidget *emptyState(const QString &kind);

    UserCenterPageState &m_state;
    QVBoxLayout *m_heading = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_write = nullptr;
    QPushButton *m_createPixel = nullptr;
    QProgressBar *m_progress = nullptr;
    QVBoxLayout *m_items = nullptr;
    QPushButton *m_previous = nullptr;
    QLabel *m_pager = nullptr;
    QPushButton *m_next = nullptr;
    QString m_shownKind;
    QString m_shownItems;
};

} // namespace account
