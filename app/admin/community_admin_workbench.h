#pragma once

#include "core/json.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace platform {
class FileDialogs;
}

namespace core {
class Session;
}

namespace admin {

class CommunityAdminState;

// The workbench's contents for one identity (site, account, administrator session, session
// revision, path): lines, settings, filter, list cards and pager over one CommunityAdminState.
// Typing updates only the controls it affects; every other change of the state redraws.
class CommunityAdminWorkbench : public QWidget
{
    Q_OBJECT

public:
    CommunityAdminWorkbench(core::Session &controller, QString path,
                            std::shared_ptr<platform::FileDialogs> dialogs, QWidget *parent = nullptr);
    ~CommunityAdminWorkbench() override;

    CommunityAdminState &state() const { return *m_state; }

private:
    void refresh();
    // Enables the buttons whose rule reads the typed texts and ticks.
    void syncControls();
    void fillFields();
    void act(std::function<QCoro::Task<void>()> action);
    QPushButton *button(const QString &label, std::function<QCoro::Task<void>()> action, const QString &name,
                        bool enabled = true);
    QPushButton *textButton(const QString &label, std::function<void()> onClick, const QString &name, bool enabled);
    QWidget *check(const QString &label, bool value, const QString &name, std::function<void(bool)> onChange);
    QWidget *linkSection();
    QWidget *settingsGroup();
    QWidget *filterRow();
    QWidget *pager();
    QWidget *deletion(const core::Json &item);
    QWidget *application(const core::Json &item);
    QWidget *previewBlock();

    CommunityAdminState *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    // The four persistent fields survive redraws, so typing is never cut off.
    QPointer<QLineEdit> m_search;
    QPointer<QLineEdit> m_joinLink;
    QPointer<QLineEdit> m_invitationLink;
    QPointer<QLineEdit> m_previewLink;
    QPointer<QPushButton> m_saveInvitation;
    QPointer<QPushButton> m_saveSettings;
    QPointer<QCheckBox> m_publication;
    QPointer<QPushButton> m_savePreviewLink;
    QPointer<QCheckBox> m_sendTick;
    QPointer<QPushButton> m_send;
    QHash<QString, QPointer<QPushButton>> m_completeButtons;
    QHash<QString, core::Json> m_shownItems;
    bool m_settingsOpen = false;
};

} // namespace admin
