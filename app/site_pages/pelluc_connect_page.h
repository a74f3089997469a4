#pragma once

#include <QUrl>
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

namespace site_pages {

class PellucConnectState;

// The community assistant's pages under "/pelluc/": the consent form, where the signed-in user
// lets the chat-bot plug-in act through the assistant's own account, and the callback form
// ("/callback"), which turns the site's answer into the command the user pastes into the bot's
// private chat.
class PellucConnectPage : public QWidget
{
    Q_OBJECT

public:
    PellucConnectPage(core::AppContext &context, core::Session &controller, QUrl address,
                      std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~PellucConnectPage() override;

    PellucConnectState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    bool isCallback() const;

private:
    void refresh();
    QWidget *callbackForm();
    QWidget *consentForm();

    core::AppContext &m_context;
    PellucConnectState *m_state = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace site_pages
