/*
 * Shows an administration workbench to those entitled to it and a sign-in hint to others. The
 * constructor builds the fixed frame with its hero and an empty slot, and refresh() fills the
 * slot. Session signals and cookie changes all lead to refresh(), which compares entitled() and
 * identityKey() with what is shown and replaces the content only when they call for it. The path
 * is fixed at construction and selects the kind of workbench.
 */
#include "admin/community_admin_page.h"

#include "admin/community_admin_workbench.h"
#include "core/app_context.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace admin {

CommunityAdminPage::CommunityAdminPage(core::AppContext &context, core::Session &controller, QString path,
                                       std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_path(std::move(path))
{
    setObjectName(QStringLiteral("community-admin-page"));
    // playTesting() reads m_path, which the initialiser list has already set; the path parameter
    // itself has been moved from.
    const QString title = playTesting() ? QStringLiteral("Google Play 测试申请") : QStringLiteral("注销申请工作台");
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    QPushButton *back = site_shell::siteButton(QStringLiteral("返回管理中心"), site_shell::SiteButtonKind::Text,
                                               QStringLiteral("admin-back"), nullptr, false);
    QPushButton *terminal = site_shell::siteButton(QStringLiteral("数据终端"), site_shell::SiteButtonKind::Text,
                                                   QStringLiteral("admin-terminal"), nullptr, false);
    // The buttons' handlers copy onNavigate, so they have to be connected before it is moved into
    // the frame below.
    connect(back, &QPushButton::clicked, this, [onNavigate] {
        if (onNavigate)
            onNavigate(QStringLiteral("/admin"));
    });
    connect(terminal, &QPushButton::clicked, this, [onNavigate] {
        if (onNavigate)
            onNavigate(QStringLiteral("/terminal"));
    });
    auto *hero = new site_shell::SitePageHero(
        title, playTesting() ? QStringLiteral("GOOGLE PLAY · CLOSED TEST") : QStringLiteral("ORVESSA · PRIVATE REQUESTS"),
        QStringLiteral("仅超级管理员可查看与处理。"), {back, terminal});
    hero->setObjectName(QStringLiteral("admin-hero"));
    column->addWidget(hero);
    auto *holder = new QWidget;
    m_slot = new QVBoxLayout(holder);
    m_slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    column->addStretch(1);
    site_shell::NativeSiteShellConfig frame;
    frame.title = title;
    frame.onNavigate = std::move(onNavigate);
    frame.maxWidth = 1280;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::siteSessionChanged})
        connect(&m_controller, signal, this, &CommunityAdminPage::refresh);
    // The terminal's sign-in sets its cookie through a reply, without the controller noticing.
    connect(&m_controller.siteClient().cookies(), &core::SiteCookieJar::cookieChanged, this, &CommunityAdminPage::refresh);
    // Comes last because it puts its widget into m_slot, which has to exist by then.
    refresh();
}

CommunityAdminPage::~CommunityAdminPage() = default;

bool CommunityAdminPage::playTesting() const
{
    // Any other ending, such as "/admin/account-deletions", gets the texts for deletion requests.
    return m_path.endsWith(QStringLiteral("/play-testing"));
}

QString CommunityAdminPage::identityKey() const
{
    const std::optional<core::Account> &account = m_controller.account();
    core::SiteClient &client = m_controller.siteClient();
    // Everything a workbench depends on, joined by line breaks. With account "42", no admin
    // session and revision 3, the middle lines read "42", "user" and "3"; an admin sign-in turns
    // "user" into "admin", and the key differs.
    return QStringList{m_controller.settings().siteUrl, account ? account->id : QStringLiteral("-"),
                       client.hasAdminSession() ? QStringLiteral("admin") : QStringLiteral("user"),
                       QString::number(client.sessionRevision()), m_path}
        .join(u'\n');
}

bool CommunityAdminPage::entitled() const
{
    // Expiry outranks both grounds below, so even an admin session does not help once the
    // controller counts as expired.
    if (m_controller.isExpired())
        return false;
    const std::optional<core::Account> &account = m_controller.account();
    return (account && account->role == u"super_admin") || m_controller.siteClient().hasAdminSession();
}

void CommunityAdminPage::refresh()
{
    const bool show = entitled();
    const QString key = identityKey();
    // Many signals change nothing that matters here. Keeping the workbench for an equal key
    // preserves what the user has open or typed in it.
    if (show && m_workbench && key == m_key)
        return;
    // The hint is the same for everyone, so a changed key is no reason to build it again.
    if (!show && m_accessLine)
        return;
    // At most one of the two is on the page, and deleting a null pointer does nothing. The checks
    // above rely on both members reading as null once their widget is gone.
    delete m_workbench;
    delete m_accessLine;
    m_key = key;
    if (show) {
        m_workbench = new CommunityAdminWorkbench(m_controller, m_path, m_context.services.fileDialogs);
        m_slot->addWidget(m_workbench);
    } else {
        auto *line = new site_shell::SiteLabel(QStringLiteral("请先在数据终端登录超级管理员账号，再返回本页。"),
                                               site_shell::SiteLabel::Tone::Muted, 15);
        line->setTranslate(false);
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("admin-access"));
        m_accessLine = line;
        m_slot->addWidget(line);
    }
}

} // namespace admin

#include "moc_community_admin_page.cpp"
