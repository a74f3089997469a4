#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
}

namespace admin {

class CommunityAdminWorkbench;

// "/admin/play-testing" and "/admin/account-deletions": the super administrator's workbench for
// closed-test applications and account-deletion requests. It shows the workbench only to a live
// session of a super administrator or one holding the terminal's administrator cookie, and
// replaces it whole whenever the site, the account, that cookie, the session or the path changes.
class CommunityAdminPage : public QWidget
{
    Q_OBJECT

public:
    CommunityAdminPage(core::AppContext &context, core::Session &controller, QString path,
                       std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~CommunityAdminPage() override;

    bool playTesting() const;
    // The workbench now shown, or nullptr when the access line stands in its place.
    CommunityAdminWorkbench *workbench() const { return m_workbench; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // The five values the workbench is keyed on, joined.
    QString identityKey() const;
    bool entitled() const;

private:
    void refresh();

    core::AppContext &m_context;
    core::Session &m_controller;
    QString m_path;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_slot = nullptr;
    QPointer<CommunityAdminWorkbench> m_workbench;
    QPointer<QWidget> m_accessLine;
    QString m_key;
};

} // namespace admin
