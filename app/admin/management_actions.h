#pragma once

#include "admin/management_dialogs.h"
#include "core/async.h"
#include "core/json.h"

#include <QString>

namespace admin {

class ManagementState;

// Every button of the management panels that changes the site: asks what it must ask, then
// runs through the state's action runner. Ids go into paths as single segments.
class ManagementActions
{
public:
    ManagementActions(ManagementState &state, ManagementDialogs dialogs)
        : m_state(state), m_dialogs(std::move(dialogs)) {}

    void toggleStatus(const core::Json &article);
    void togglePin(const core::Json &article);
    void approve(const core::Json &message);
    void remove(const QString &panel, const core::Json &row);
    void addCategory();
    void removeCategory(const core::Json &category);

    void setRole(const core::Json &user, const QString &role, const QString &label);
    // field is "nickname" or "password".
    void editUser(const core::Json &user, const QString &field);

    void setLinkStatus(const core::Json &link, const QString &status);
    // action is "avatar" or "check".
    void linkAction(const core::Json &link, const QString &action);
    void createLink();

    void updatePassword();
    void saveNotifications();
    void saveSettings();
    void testStorage();
    void importStorage(bool scan);

    // The settings object to send: the site keys, and for a super administrator the storage keys.
    core::Json settingsBody() const;

private:
    QCoro::Task<void> approveFlow(core::Json message);
    QCoro::Task<void> removeFlow(QString panel, core::Json row);
    QCoro::Task<void> addCategoryFlow();
    QCoro::Task<void> removeCategoryFlow(core::Json category);
    QCoro::Task<void> setRoleFlow(core::Json user, QString role, QString label);
    QCoro::Task<void> editUserFlow(core::Json user, QString field);
    QCoro::Task<void> createLinkFlow();
    QCoro::Task<void> importStorageFlow(bool scan);
    QCoro::Task<void> testStorageAction(core::Json body);
    void run(QCoro::Task<void> flow);

    ManagementState &m_state;
    ManagementDialogs m_dialogs;
    core::AliveGuard m_alive;
};

} // namespace admin
