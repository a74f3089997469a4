#pragma once

#include <QPointer>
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

class PrivacyState;

// "/privacy", the privacy policy built into the application, and "/delete-account", the
// sections on retention and deletion with the user's deletion request. Chinese readers get the
// Chinese texts, everyone else the English ones.
class PrivacyPage : public QWidget
{
    Q_OBJECT

public:
    PrivacyPage(core::AppContext &context, core::Session &controller, QString route,
                std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~PrivacyPage() override;

    PrivacyState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }

private:
    void build();
    void refresh();
    QWidget *requestCard();
    void navigate(const QString &path) const;

    core::AppContext &m_context;
    core::Session &m_controller;
    std::function<void(const QString &)> m_onNavigate;
    PrivacyState *m_state = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_slot;
    QString m_language;
};

} // namespace site_pages
