#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
}

namespace admin {

class ManagementActions;
class ManagementState;

// "/admin" (content management in the site session) and "/terminal" (the management terminal
// with its own administrator sign-in): the verification, the panel chips and the open panel's
// body, drawn again from the state at every change.
class ManagementPage : public QWidget
{
    Q_OBJECT

public:
    ManagementPage(core::AppContext &context, core::Session &controller, QString path,
                   std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~ManagementPage() override;

    ManagementState &state() const { return *m_state; }
    ManagementActions &actions() const { return *m_actions; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *signInSection();
    QWidget *panelRow();
    QWidget *content();
    // The panels other subsystems build; kept while the panel and the account stay.
    QWidget *embeddedPanel(const QString &panel);
    QCoro::Task<void> signInThroughSite();

    core::AppContext &m_context;
    std::function<void(const QString &)> m_navigate;
    std::unique_ptr<ManagementState> m_state;
    std::unique_ptr<ManagementActions> m_actions;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QPointer<QWidget> m_embedded;
    QString m_embeddedKey;
    int m_builtWidth = 0;
};

} // namespace admin
