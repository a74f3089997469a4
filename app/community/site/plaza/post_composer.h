#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace site_shell {
class SiteComposerField;
class SiteLabel;
}

namespace community {

class PlazaActions;
class SitePageState;

// The comment box under an article: for visitors an invitation to sign in; for a signed-in user
// a field of at most 4,000 characters (up to four lines, with its counter) over the page's
// composer text and draft, and "发布", which posts it through the page.
class PostComposer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 4000;

    PostComposer(SitePageState &page, PlazaActions &actions, QWidget *parent = nullptr);

    site_shell::SiteComposerField *field() const { return m_field; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *loginButton() const { return m_login; }
    // Follows the page: signed in or not, writing or not.
    void refresh();

private:
    void retranslate();
    void restyle();

    SitePageState &m_page;
    PlazaActions &m_actions;
    QStackedWidget *m_stack = nullptr;
    site_shell::SiteLabel *m_invitation = nullptr;
    QPushButton *m_login = nullptr;
    site_shell::SiteComposerField *m_field = nullptr;
    site_shell::SiteLabel *m_counter = nullptr;
    QPushButton *m_submit = nullptr;
    bool m_setting = false;
};

} // namespace community
