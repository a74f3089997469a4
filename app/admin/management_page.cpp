/*
 * Shows the management page and redraws its whole column when ManagementState reports a change.
 * The constructor makes the state, the actions that work on it, two sign-in fields and the shell.
 * rebuild() then empties the column and fills it from the state: feedback, a progress bar, and
 * either the sign-in section or the panel row with the chosen panel. Clicks call the state or the
 * actions, or navigate away, and a changed signal leads to the next redraw. The sign-in fields and
 * an embedded panel are carried over from one redraw to the next.
 */
#include "admin/management_page.h"

#include "admin/admin_logging.h"
#include "admin/management_actions.h"
#include "admin/management_dialogs.h"
#include "admin/management_form_panels.h"
#include "admin/management_list_panel.h"
#include "admin/management_rows.h"
#include "admin/mail/mail_campaign_manager.h"
#include "admin/management_state.h"
#include "core/app_context.h"
#include "core/session.h"
#include "payments/admin/official_services_manager.h"
#include "payments/admin/payment_admin.h"
#include "core/appearance/flow_layout.h"
#include "core/async.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"
#include "site_shell/site_links.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace admin {

namespace {

// A free coroutine with parameters by value: they move into the coroutine frame and last until it
// ends. A coroutine lambda would keep its captures in the lambda object, which may be gone by the
// time it resumes.
QCoro::Task<void> openStoredFile(QPointer<QWidget> page, QString siteUrl, QString link)
{
    co_await site_shell::openSiteLink(page, std::move(siteUrl), std::move(link));
}

} // namespace

// The order matters: the actions take a reference to the state, and content() reads the width of
// m_shell, so the first rebuild() comes last. onNavigate is copied into m_navigate before the body
// moves it into the shell's configuration.
ManagementPage::ManagementPage(core::AppContext &context, core::Session &controller, QString path,
                               std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_navigate(onNavigate)
{
    setObjectName(QStringLiteral("management-page"));
    m_state = std::make_unique<ManagementState>(controller, std::move(path));
    m_actions = std::make_unique<ManagementActions>(*m_state, managementDialogs(this));

    m_username = new QLineEdit;
    m_username->setObjectName(QStringLiteral("terminal-username"));
    m_username->setPlaceholderText(QStringLiteral("管理员账号"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("terminal-password"));
    m_password->setPlaceholderText(QStringLiteral("密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    ManagementState *state = m_state.get();
    connect(m_username, &QLineEdit::textEdited, this, [state](const QString &text) { state->username = text; });
    connect(m_password, &QLineEdit::textEdited, this, [state](const QString &text) { state->password = text; });
    connect(m_password, &QLineEdit::returnPressed, this, [state] {
        // Enter reaches this handler even while the sign-in button is disabled, so busy is checked
        // here to keep a second sign-in from starting.
        if (!state->busy())
            core::runDetached(state->login(), core::logDroppedFailure(lcAdmin(), "the terminal sign-in"));
    });
    connect(state, &ManagementState::passwordCleared, this, [this] { m_password->clear(); });

    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(14);
    site_shell::NativeSiteShellConfig frame;
    frame.title = m_state->terminal() ? QStringLiteral("管理终端") : QStringLiteral("内容管理");
    frame.onNavigate = std::move(onNavigate);
    frame.maxWidth = 1280;
    frame.onRefresh = [state] { return state->refresh(); };
    m_shell = new site_shell::NativeSiteShell(m_context, frame, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    connect(state, &ManagementState::changed, this, &ManagementPage::rebuild);
    rebuild();
}

// Left to Qt, the child widgets would be deleted in the QWidget destructor, after the members that
// hold the state and the actions. Hence the explicit deletes, with dispose() ahead of them.
ManagementPage::~ManagementPage()
{
    m_state->dispose();
    m_password->clear();
    // Both fields may sit inside the shell at this point. Deleting them first takes them out of
    // its tree; if the shell went first, it would delete them as children and these lines would
    // delete them a second time.
    delete m_username;
    delete m_password;
    // The panels hold the state and the actions: they go before them.
    delete m_shell;
}

// Rebuilds only when the width crosses 600 in either direction: going from 590 to 610 rebuilds,
// from 700 to 900 does not.
void ManagementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The metric cards take their width from the page.
    if ((event->size().width() >= 600) != (m_builtWidth >= 600))
        rebuild();
}

void ManagementPage::rebuild()
{
    m_builtWidth = width();
    // The sign-in fields and an embedded panel outlive the redraw: take them out of the widgets
    // about to go.
    for (QWidget *kept : {static_cast<QWidget *>(m_username), static_cast<QWidget *>(m_password), m_embedded.data()}) {
        // A visible child of the page outside its layout could be drawn over the shell, so the
        // kept widgets are hidden; signInSection() and embeddedPanel() show them again when they
        // are used. m_embedded is null until the first embedded panel is made.
        if (kept) {
            kept->hide();
            kept->setParent(this);
        }
    }
    site_shell::clearLayout(m_column, {m_username, m_password, m_embedded});
    ManagementState &state = *m_state;
    if (!state.error().isEmpty()) {
        ManagementState *owner = m_state.get();
        site_shell::NativeSiteFeedback *error = site_shell::nativeSiteFeedback(state.error(), true, [owner] {
            core::runDetached(owner->refresh(), core::logDroppedFailure(lcAdmin(), "retrying the management page"));
        });
        error->setObjectName(QStringLiteral("management-error"));
        m_column->addWidget(error);
    }
    if (!state.notice().isEmpty()) {
        site_shell::NativeSiteFeedback *notice = site_shell::nativeSiteFeedback(state.notice());
        notice->setObjectName(QStringLiteral("management-notice"));
        m_column->addWidget(notice);
    }
    if (state.loading()) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("management-progress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(4);
        m_column->addWidget(progress);
    }
    // An account counts as verified when me() is an object with at least one member. Unverified
    // during a load, the page shows neither the sign-in section nor the panels, only the progress
    // bar and feedback.
    const bool verified = state.me().is_object() && !state.me().empty();
    if (!verified && !state.loading())
        m_column->addWidget(signInSection());
    if (verified) {
        m_column->addWidget(panelRow());
        m_column->addWidget(content());
    }
    m_column->addStretch(1);
}

// Offers the terminal sign-in where the state allows it, and the site's own sign-in in either
// case. The two fields are moved into this section, not made anew, so typed text survives a
// redraw.
QWidget *ManagementPage::signInSection()
{
    ManagementState &state = *m_state;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (state.canUseTerminalSignIn()) {
        column->addWidget(m_username);
        column->addWidget(m_password);
        m_username->show();
        m_password->show();
        QPushButton *login = site_shell::siteButton(state.busy() ? QStringLiteral("登录中…") : QStringLiteral("登录管理终端"),
                                                    site_shell::SiteButtonKind::Filled, QStringLiteral("terminal-login"),
                                                    nullptr, false);
        login->setEnabled(!state.busy());
        ManagementState *owner = m_state.get();
        connect(login, &QPushButton::clicked, login, [owner] {
            core::runDetached(owner->login(), core::logDroppedFailure(lcAdmin(), "the terminal sign-in"));
        });
        column->addWidget(login, 0, Qt::AlignLeft);
        if (!state.loginError().isEmpty()) {
            auto *failed = new site_shell::SiteLabel(state.loginError(), site_shell::SiteLabel::Tone::Error, 14);
            failed->setObjectName(QStringLiteral("terminal-login-error"));
            failed->setTranslate(false);
            failed->setWordWrap(true);
            column->addWidget(failed);
        }
    } else {
        m_username->hide();
        m_password->hide();
    }
    QPushButton *site = site_shell::siteButton(QStringLiteral("使用站点管理员账号登录"), site_shell::SiteButtonKind::Text, QStringLiteral("management-site-login"));
    connect(site, &QPushButton::clicked, this, [this] {
        core::runDetached(signInThroughSite(), core::logDroppedFailure(lcAdmin(), "the site sign-in"));
    });
    column->addWidget(site, 0, Qt::AlignLeft);
    auto *section = new site_shell::NativeSiteSection(QStringLiteral("需要管理员权限"),
                                                      QStringLiteral("请使用 admin 或 super_admin 角色账号登录。"), body);
    section->setObjectName(QStringLiteral("management-sign-in"));
    return section;
}

QCoro::Task<void> ManagementPage::signInThroughSite()
{
    // The page may be destroyed while the sign-in is awaited, so self is taken before the first
    // suspension, and after it no member may be used until self has been checked.
    QPointer<ManagementPage> self = this;
    if (m_context.showSiteLogin)
        co_await m_context.showSiteLogin(this);
    else
        site_shell::showSiteLoginFrom(this);
    if (!self)
        co_return;
    co_await m_state->verify();
}

QWidget *ManagementPage::panelRow()
{
    ManagementState &state = *m_state;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("management-panels"));
    auto *flow = new core::FlowLayout(row, 8);
    auto navigate = m_navigate;
    // These two buttons leave the page through navigate; the chips below stay on it and choose a
    // panel.
    if (core::isText(core::jsonMember(state.me(), "role"), "super_admin")) {
        QPushButton *deletions = site_shell::siteButton(QStringLiteral("注销申请"), site_shell::SiteButtonKind::Text, QStringLiteral("management-deletions"));
        connect(deletions, &QPushButton::clicked, deletions, [navigate] { navigate(QStringLiteral("/admin/account-deletions")); });
        QPushButton *testing = site_shell::siteButton(QStringLiteral("Google Play 测试申请"), site_shell::SiteButtonKind::Text, QStringLiteral("management-play-testing"));
        connect(testing, &QPushButton::clicked, testing, [navigate] { navigate(QStringLiteral("/admin/play-testing")); });
        flow->addWidget(deletions);
        flow->addWidget(testing);
    }
    ManagementState *owner = m_state.get();
    for (const QString &key : state.panels()) {
        const bool selected = key == state.panel();
        QPushButton *chip = site_shell::siteButton(panelLabel(key), selected ? site_shell::SiteButtonKind::Filled
                                                                             : site_shell::SiteButtonKind::Outlined,
                                                   QStringLiteral("panel-") + key, nullptr, false);
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setEnabled(!state.busy());
        connect(chip, &QPushButton::clicked, chip, [owner, key] { owner->choosePanel(key); });
        flow->addWidget(chip);
    }
    if (state.terminal()) {
        if (!state.admin()) {
            QPushButton *verify = site_shell::siteButton(QStringLiteral("验证终端账号"), site_shell::SiteButtonKind::Text, QStringLiteral("management-verify-terminal"));
            verify->setEnabled(!state.busy());
            connect(verify, &QPushButton::clicked, verify, [owner] { owner->dropVerification(); });
            flow->addWidget(verify);
        }
        QPushButton *signOut = site_shell::siteButton(QStringLiteral("退出终端"), site_shell::SiteButtonKind::Text, QStringLiteral("management-sign-out"));
        signOut->setEnabled(!state.busy());
        connect(signOut, &QPushButton::clicked, signOut, [owner] {
            core::runDetached(owner->signOut(), core::logDroppedFailure(lcAdmin(), "the terminal sign-out"));
        });
        flow->addWidget(signOut);
    }
    return row;
}

QWidget *ManagementPage::content()
{
    ManagementState &state = *m_state;
    const QString panel = state.panel();
    // Turns null when the page is destroyed, so openLink can return before it touches m_state.
    QPointer<QWidget> guard = this;
    // The values follow the member order of PanelContext. The context is a local, so panels copy
    // out the callbacks they need later; state and actions refer to the page's own objects. A
    // shell 1000 wide gives a body width of 952, and one of 300 gives the minimum of 320.
    PanelContext context{state, *m_actions, m_navigate,
                         [this, guard](const QString &link) {
                             if (!guard)
                                 return;
                             core::runDetached(openStoredFile(guard, m_state->controller().settings().siteUrl, link),
                                               core::logDroppedFailure(lcAdmin(), "opening a stored file"));
                         },
                         std::max(320, m_shell->width() - 48)};
    // The embedded managers are for super administrators; another account gets an empty widget
    // here instead of falling through to the list, which serves the panel keys not named in this
    // method.
    if (panel == u"payments" || panel == u"official-services" || panel == u"mail")
        return state.superAdmin() ? embeddedPanel(panel) : new QWidget;
    if (panel == u"dashboard" || panel == u"analytics")
        return metricCards(state.result(), context.width);
    if (panel == u"settings")
        return settingsPanel(context);
    if (panel == u"notifications")
        return notificationsPanel(context);
    if (panel == u"account")
        return accountPanel(context);
    return listFrame(context);
}

// Reuses the embedded panel while panel and account scope stay the same, so its contents outlive
// redraws and visits to other panels: going from mail to settings and back brings up the same
// widget. A change of either one deletes it and builds a new one.
QWidget *ManagementPage::embeddedPanel(const QString &panel)
{
    const QString key = panel + u'\n' + m_state->accountScope();
    if (m_embedded && m_embeddedKey == key) {
        m_embedded->show();
        return m_embedded;
    }
    // rebuild() has already moved the old panel out of the column and under the page, so it can be
    // deleted here. With no panel yet this deletes null, which does nothing.
    delete m_embedded;
    m_embeddedKey = key;
    const ManagementService api = m_state->api();
    if (panel == u"mail")
        m_embedded = new MailCampaignManager(api);
    else if (panel == u"payments")
        m_embedded = new payments::PaymentAdmin(api);
    else
        m_embedded = new payments::OfficialServicesManager(api, m_navigate);
    m_embedded->setObjectName(QStringLiteral("embedded-") + panel);
    return m_embedded;
}

} // namespace admin

#include "moc_management_page.cpp"
