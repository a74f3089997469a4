/*
 * Shows the password form and the accounts bound at other services, and keeps both in step with
 * UserCenterPageState. Typed text goes into the state through setEditor() and clicks start the
 * state's coroutines; results come back through two signals. changed runs refresh(), which sets
 * what is enabled and redraws the provider sections, while editorsChanged runs copyEditors(),
 * which puts the state's texts into the fields. The state is held by reference, so it has to
 * outlive the panel.
 */
#include "account/user_center_security_panel.h"

#include "account/account_logging.h"
#include "account/user_center_rules.h"
#include "account/user_center_state.h"
#include "account/user_center_widgets.h"
#include "core/async.h"
#include "core/failures.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace account {

UserCenterSecurityPanel::UserCenterSecurityPanel(UserCenterPageState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-security-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionHeading(QStringLiteral("账户安全"), QStringLiteral("lock")));

    auto *links = new QHBoxLayout;
    QPushButton *privacy = site_shell::siteButton(QStringLiteral("隐私政策"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-privacy"));
    QPushButton *deletion = site_shell::siteButton(QStringLiteral("申请注销账号"), site_shell::SiteButtonKind::Outlined,
                                         QStringLiteral("account-delete-account"));
    connect(privacy, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/privacy")); });
    connect(deletion, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/delete-account")); });
    links->addWidget(privacy);
    links->addWidget(deletion);
    links->addStretch(1);
    column->addLayout(links);

    column->addWidget(new site_shell::SiteLabel(QStringLiteral("密码安全"), site_shell::SiteLabel::Tone::Ink, 16,
                                                QFont::DemiBold));
    passwordEditor(QStringLiteral("currentPassword"), QStringLiteral("当前密码"), column);
    passwordEditor(QStringLiteral("newPassword"), QStringLiteral("新密码"), column);
    passwordEditor(QStringLiteral("confirmPassword"), QStringLiteral("确认新密码"), column);
    auto *passwordActions = new QHBoxLayout;
    m_update = site_shell::siteButton(QStringLiteral("更新密码"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-update-password"));
    // The texts are not passed along: changePassword() reads them from the state's editors. A
    // click handler cannot wait for the task, so it runs detached and a failure that escapes it is
    // logged.
    connect(m_update, &QPushButton::clicked, this,
            [this] { core::runDetached(m_state.changePassword(),
                                       core::logDroppedFailure(lcAccount(), "changePassword failed")); });
    m_forgot = site_shell::siteButton(QStringLiteral("没有当前密码？使用邮箱验证"), site_shell::SiteButtonKind::Text,
                            QStringLiteral("account-forgot-password"));
    connect(m_forgot, &QPushButton::clicked, this,
            [this] { m_state.navigate(QStringLiteral("/login?forgot=1&redirect=%2Fuser-center")); });
    passwordActions->addWidget(m_update);
    passwordActions->addWidget(m_forgot);
    passwordActions->addStretch(1);
    column->addLayout(passwordActions);

    // The providers get a layout of their own so that refresh() can empty it without touching the
    // password fields above.
    m_providers = new QVBoxLayout;
    m_providers->setSpacing(12);
    column->addLayout(m_providers);
    column->addStretch(1);

    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterSecurityPanel::refresh);
    connect(&m_state, &UserCenterPageState::editorsChanged, this, &UserCenterSecurityPanel::copyEditors);
    // The signals report only later changes, so the first state is drawn by hand. This comes last
    // because refresh() uses m_update, m_forgot and m_providers.
    refresh();
}

QLineEdit *UserCenterSecurityPanel::passwordEditor(const QString &name, const QString &label, QVBoxLayout *into)
{
    into->addWidget(new site_shell::SiteLabel(label, site_shell::SiteLabel::Tone::Ink, 13));
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("account-") + name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumHeight(36);
    // textEdited fires for the user's typing but not for setText(), so copyEditors() can fill a
    // field without the text going back to the state as a new edit.
    connect(edit, &QLineEdit::textEdited, this, [this, name](const QString &text) { m_state.setEditor(name, text); });
    into->addWidget(edit);
    // The name is also the key in the state's editor map, so it has to match the names that
    // changePassword() and unbind() read.
    m_editors.append({name, edit});
    return edit;
}

void UserCenterSecurityPanel::copyEditors()
{
    for (const auto &[name, edit] : m_editors) {
        const QString text = m_state.editor(name);
        // Setting the same text again would move the cursor to the end, so an unchanged field is
        // left alone.
        if (edit->text() != text)
            edit->setText(text);
    }
}

void UserCenterSecurityPanel::refresh()
{
    const bool busy = m_state.busy();
    for (const auto &[name, edit] : m_editors)
        edit->setEnabled(!busy);
    // write() turns a request down without a message while the state is busy or loading, so the
    // button is off in both cases.
    m_update->setEnabled(!busy && !m_state.loading());
    m_forgot->setVisible(hasRealEmail(m_state.profile()));
    m_forgot->setEnabled(!busy);

    // The bound accounts are drawn again only when they or the busy mark change.
    const QString shown = core::jsonDumpText(core::jsonMember(m_state.profile(), "oauth_accounts"))
                          + (busy ? QStringLiteral("#busy") : QString());
    // changed also fires while the user types, and the comparison keeps the buttons from being
    // torn down each time. With an empty account list, going busy turns the text from "[]" into
    // "[]#busy" and forces one redraw. The count check lets the first call through, when nothing
    // has been drawn yet.
    if (shown == m_shownProviders && m_providers->count() > 0)
        return;
    m_shownProviders = shown;
    site_shell::clearLayout(m_providers);
    for (const OAuthProviderTexts &provider : oauthProviders()) {
        auto *section = new QWidget;
        section->setObjectName(QStringLiteral("account-provider-") + provider.provider);
        auto *layout = new QVBoxLayout(section);
        layout->setContentsMargins(0, 6, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(new site_shell::SiteLabel(provider.title, site_shell::SiteLabel::Tone::Ink, 16, QFont::DemiBold));
        const core::Json bound = boundAccounts(m_state.profile(), provider.provider);
        for (const core::Json &account : bound) {
            const core::Json &nickname = core::jsonMember(account, "nickname");
            // Only a null nickname falls back to the provider's default name; an empty string does
            // not.
            auto *name = new QLabel(QStringLiteral("已绑定：")
                                    + (nickname.is_null() ? provider.defaultName : core::jsonScalarText(nickname)));
            name->setObjectName(QStringLiteral("account-bound-name"));
            auto *since = new QLabel(QStringLiteral("绑定时间：") + site_shell::dateText(core::jsonMember(account, "created_at")));
            QPushButton *unbind = site_shell::siteButton(provider.unbind, site_shell::SiteButtonKind::Outlined,
                                               QStringLiteral("account-unbind-") + provider.provider);
            unbind->setEnabled(!busy);
            // The handler keeps its own copy of the provider id and passes no account id.
            connect(unbind, &QPushButton::clicked, this, [this, id = provider.provider] {
                core::runDetached(m_state.unbind(id), core::logDroppedFailure(lcAccount(), "unbind failed"));
            });
            layout->addWidget(name);
            layout->addWidget(since);
            layout->addWidget(unbind, 0, Qt::AlignLeft);
        }
        if (bound.empty()) {
            QPushButton *bind = site_shell::siteButton(provider.bind, site_shell::SiteButtonKind::Outlined, QStringLiteral("account-bind-") + provider.provider);
            bind->setEnabled(!busy);
            connect(bind, &QPushButton::clicked, this, [this, id = provider.provider] {
                core::runDetached(m_state.bindOAuth(id), core::logDroppedFailure(lcAccount(), "bindOAuth failed"));
            });
            layout->addWidget(bind, 0, Qt::AlignLeft);
        }
        m_providers->addWidget(section);
    }
}

} // namespace account

#include "moc_user_center_security_panel.cpp"
