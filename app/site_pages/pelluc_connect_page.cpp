/*
 * Shows one of three things inside a site shell: a note that the site has changed, the consent
 * form, or the callback form with the command to copy. The page keeps no form data of its own; the
 * address, the busy, copied and error values and the sign-in check come from PellucConnectState.
 * Clicks go to that state, its changed signal runs refresh, and refresh throws the column away and
 * builds the fitting form anew. The callback form takes its command from pelluc::confirmation,
 * while the consent form starts authorize with the user's decision.
 */
#include "site_pages/pelluc_connect_page.h"

#include "core/app_context.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/uri_components.h"
#include "site_pages/page_parts.h"
#include "site_pages/pelluc_connect_state.h"
#include "site_pages/pelluc_consent.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;

QWidget *pellucStack(const QList<QWidget *> &widgets)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return holder;
}

site_shell::NativeSiteSection *pellucSection(const QString &title, const QString &subtitle, QWidget *child)
{
    auto *shown = new site_shell::NativeSiteSection(title, subtitle, child);
    shown->setObjectName(QStringLiteral("pelluc-section"));
    shown->titleLabel()->setObjectName(QStringLiteral("pelluc-title"));
    return shown;
}

} // namespace

PellucConnectPage::PellucConnectPage(core::AppContext &context, core::Session &controller, QUrl address,
                                     std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("pelluc-connect-page"));
    // onNavigate is copied here because the shell's frame needs it too; the move further down has
    // to stay the last use.
    m_state = new PellucConnectState(controller, std::move(address), onNavigate, this);
    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(0);
    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("Pelluc");
    frame.onNavigate = std::move(onNavigate);
    frame.maxWidth = 760;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    connect(m_state, &PellucConnectState::changed, this, &PellucConnectPage::refresh);
    refresh();
}

PellucConnectPage::~PellucConnectPage()
{
    // The state is a child object, deleted only after this body has run and the page's own members
    // are gone. Cutting the connection first keeps a late changed() from reaching refresh() on a
    // half-destroyed page.
    disconnect(m_state, nullptr, this, nullptr);
}

bool PellucConnectPage::isCallback() const
{
    // Only the end of the path counts, so the form does not depend on what stands before
    // "/callback".
    return m_state->address().path().endsWith(QStringLiteral("/callback"));
}

void PellucConnectPage::refresh()
{
    site_shell::clearLayout(m_column);
    // Checked before either form is chosen: both are tied to the origin the page was first shown
    // with, the callback through its issuer check and the consent through the site the decision is
    // posted to.
    if (m_state->siteChanged()) {
        auto *changed = pageText(QStringLiteral("站点已更改，请重新打开授权链接。"), Tone::Ink, 15);
        changed->setObjectName(QStringLiteral("pelluc-site-changed"));
        m_column->addWidget(changed);
    } else {
        m_column->addWidget(isCallback() ? callbackForm() : consentForm());
    }
    m_column->addStretch(1);
}

QWidget *PellucConnectPage::callbackForm()
{
    const QUrl &address = m_state->address();
    const std::optional<QString> command = pelluc::confirmation(address, m_state->origin());
    if (!command) {
        // The missing command has several causes, but only an "access_denied" error changes the
        // title to a cancelled connection. Other errors and malformed callbacks are shown as an
        // expired link, with the same advice to start again from the chat.
        const bool denied = core::lastQueryValue(address, QStringLiteral("error")) == QStringLiteral("access_denied");
        return pellucSection(denied ? QStringLiteral("已取消连接") : QStringLiteral("授权链接已失效"), QStringLiteral("PELLUC × ASTRBOT"),
                       pageText(QStringLiteral("返回机器人私聊，发送 /Pelluc登录 后重新打开授权页面。")));
    }
    auto *shown = pageText(*command, Tone::Ink, 15, QFont::DemiBold, true);
    shown->setObjectName(QStringLiteral("pelluc-command"));
    // The label follows the state because setCopied() emits changed(), which rebuilds this form;
    // text set on the button itself would be lost with it.
    QPushButton *copy = site_shell::siteButton(m_state->copied() ? QStringLiteral("已复制") : QStringLiteral("复制确认指令"),
                                               site_shell::SiteButtonKind::Filled, QStringLiteral("pelluc-copy"), nullptr, false);
    // The command is captured by value, since the local optional is gone by the time of the click.
    connect(copy, &QPushButton::clicked, this, [this, text = *command] {
        QGuiApplication::clipboard()->setText(text);
        m_state->setCopied();
    });
    return pellucSection(QStringLiteral("最后一步，回到机器人私聊"), QStringLiteral("PELLUC × ASTRBOT"),
                   pellucStack({pageText(QStringLiteral("复制下方指令，在发起登录的机器人私聊中发送。请在 90 秒内完成，超时后重新发送 /Pelluc登录。")),
                          shown, buttonRow({copy})}));
}

QWidget *PellucConnectPage::consentForm()
{
    const QUrl &address = m_state->address();
    // An address without client_id yields an empty id, which clientName turns into the general
    // client name.
    const QString client = pelluc::clientName(core::lastQueryValue(address, QStringLiteral("client_id")).value_or(QString()));
    QList<QWidget *> parts{pageText(QStringLiteral("允许 ") + client + QStringLiteral(" 使用 Pelluc 专属账号处理相关讨论。"))};
    QStringList permissions{QStringLiteral("读取其他用户对 Pelluc 内容的公开回复和讨论上下文。"),
                            QStringLiteral("以 Pelluc 提交普通回复，遵循现有内容审核。")};
    // The scope is a space-separated list and is compared entry by entry: "a  pelluc:events" gives
    // two entries and adds the events line, while "pelluc:events2" does not.
    const QStringList scopes = core::lastQueryValue(address, QStringLiteral("scope")).value_or(QString()).split(u' ', Qt::SkipEmptyParts);
    if (scopes.contains(QStringLiteral("pelluc:events")))
        permissions << QStringLiteral("订阅已审核通过的回复事件。");
    permissions << QStringLiteral("查询回复是否已保存。");
    for (const QString &permission : permissions) {
        auto *row = pageText(QStringLiteral("• ") + permission);
        row->setObjectName(QStringLiteral("pelluc-permission"));
        parts << row;
    }
    parts << pageText(QStringLiteral("访问令牌有效期为 15 分钟，插件会自动续期；连续 180 天未续期需要重新连接。撤销授权或修改账号密码后，访问立即失效。"),
                        Tone::Muted, 13);
    if (!m_state->error().isEmpty()) {
        auto *error = pageText(m_state->error(), Tone::Error);
        error->setObjectName(QStringLiteral("pelluc-error"));
        parts << error;
    }
    // The decision buttons exist only for a signed-in user. Once the account changes, the state
    // passes the session's signal on as changed() and the form is rebuilt with them.
    if (!m_state->signedIn()) {
        QPushButton *signIn = site_shell::siteButton(QStringLiteral("登录 Pelluc 账号"), site_shell::SiteButtonKind::Filled,
                                                     QStringLiteral("pelluc-sign-in"), nullptr, false);
        connect(signIn, &QPushButton::clicked, this, [this] { site_shell::showSiteLoginFrom(this); });
        parts << buttonRow({signIn});
    } else {
        // While a decision is under way both buttons are disabled, so neither a second approval
        // nor a contrary answer can be clicked. authorize() makes the same check itself and
        // returns at once when busy.
        const bool busy = m_state->busy();
        QPushButton *deny = site_shell::siteButton(QStringLiteral("取消授权"), site_shell::SiteButtonKind::Outlined,
                                                   QStringLiteral("pelluc-deny"), nullptr, false);
        QPushButton *approve = site_shell::siteButton(busy ? QStringLiteral("正在处理…") : QStringLiteral("确认连接"),
                                                      site_shell::SiteButtonKind::Filled, QStringLiteral("pelluc-approve"),
                                                      nullptr, false);
        deny->setEnabled(!busy);
        approve->setEnabled(!busy);
        // The task is not awaited. Request failures are caught inside authorize() and shown
        // through error(); the handler given here gets only what escapes it.
        connect(deny, &QPushButton::clicked, this, [this] { core::runDetached(m_state->authorize(false), core::logDroppedFailure(lcSitePages(), "sending the decision failed")); });
        connect(approve, &QPushButton::clicked, this, [this] { core::runDetached(m_state->authorize(true), core::logDroppedFailure(lcSitePages(), "sending the decision failed")); });
        parts << buttonRow({deny, approve});
    }
    return pellucSection(QStringLiteral("连接社区助手"), QStringLiteral("PELLUC · COMMUNITY ASSISTANT"), pellucStack(parts));
}

} // namespace site_pages

#include "moc_pelluc_connect_page.cpp"
