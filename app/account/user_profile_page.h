#pragma once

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

namespace account {

class UserProfilePageState;

// The public profile of one site user on "/users/<id>": who they are, their counters, their
// public articles with a category filter, and following them.
class UserProfilePage : public QWidget
{
    Q_OBJECT

public:
    UserProfilePage(core::AppContext &context, core::Session &controller, QString route,
                    std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~UserProfilePage() override;

    UserProfilePageState &state() const { return *m_state; }
    // The same page given another route.
    void setRoute(const QString &route);
    // The display name and " 的公开主页".
    QString title() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    QWidget *header();
    QWidget *counters();
    QWidget *articleSection();
    QWidget *articleCard(const QString &siteUrl, const struct UserProfileArticle &article);
    void follow();
    void navigate(const QString &path) const;

    core::AppContext &m_context;
    core::Session &m_controller;
    std::function<void(const QString &)> m_onNavigate;
    UserProfilePageState *m_state = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    int m_shownWidthClass = -1;
};

} // namespace account
