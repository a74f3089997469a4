#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
class SiteAvatar;
}

namespace site_pages {

class FriendLinksPageState;

// "/friend-links", the directory of friend sites with what the site's monitor last saw of each,
// and "/friend-links/apply", the application form with the account's own applications.
class FriendLinksPage : public QWidget
{
    Q_OBJECT

public:
    FriendLinksPage(core::AppContext &context, core::Session &controller, QString path,
                    std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~FriendLinksPage() override;

    FriendLinksPageState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // The columns of the directory as last laid out.
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void navigate(const QString &path) const;
    int availableWidth() const;
    QWidget *hero();
    QWidget *directory();
    QWidget *card(const struct FriendLinkCard &card);
    QWidget *application();
    QWidget *buildForm();
    void syncForm();
    void fillEditors();
    QWidget *myApplications();

    core::AppContext &m_context;
    core::Session &m_controller;
    std::function<void(const QString &)> m_onNavigate;
    FriendLinksPageState *m_state = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    // The form lives as long as the page, so typing survives every refresh.
    QPointer<QWidget> m_form;
    QHash<QString, QWidget *> m_editors;
    QHash<QString, QLabel *> m_counters;
    QHash<QString, QLabel *> m_errors;
    site_shell::SiteAvatar *m_avatar = nullptr;
    QPushButton *m_discover = nullptr;
    QPushButton *m_submit = nullptr;
    bool m_filling = false;
    int m_columns = 0;
};

} // namespace site_pages
