/*
 * Shows a 28-pixel account picture that is either a child avatar view or a painted profile icon.
 * Construction, a new parent and showing lead to bind(), which subscribes to the room found
 * through the application context. The room's notices and a new account name lead to refresh(),
 * which compares a signature of what the picture depends on with the last one and rebuilds the
 * avatar only when they differ. paintEvent() draws the icon only while there is no avatar.
 */
#include "site_shell/navigation/site_account_picture.h"

#include "core/app_context.h"
#include "core/appearance/site_palette.h"
#include "core/site/site_client.h"
#include "core/site_room_access.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_icon.h"

#include <QEvent>
#include <QPainter>

namespace site_shell {

SiteAccountPicture::SiteAccountPicture(std::optional<QString> accountName, QWidget *parent)
    : QWidget(parent), m_accountName(std::move(accountName))
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    bind();
}

void SiteAccountPicture::setAccountName(std::optional<QString> accountName)
{
    m_accountName = std::move(accountName);
    refresh();
}

void SiteAccountPicture::setInk(const QColor &ink)
{
    m_ink = ink;
    update();
}

bool SiteAccountPicture::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bind();
    return QWidget::event(event);
}

void SiteAccountPicture::bind()
{
    const core::AppContext *context = core::AppContext::of(this);
    const core::SiteRoomAccess *room = context ? context->siteRoom : nullptr;
    // m_shown records that a first bind took place. Without it a missing room would equal the
    // initial null m_room, and the first refresh would be skipped.
    if (room == m_room && m_shown)
        return;
    core::disconnectAll(m_connections);
    m_room = room;
    if (room && room->observe)
        m_connections = room->observe(this, [this] { refresh(); });
    m_shown = true;
    // No real signature equals "-": it is either empty or six fields with separators. The refresh
    // below therefore runs in full after each new binding.
    m_signature = QStringLiteral("-");
    refresh();
}

QString SiteAccountPicture::signature() const
{
    if (!m_room || !m_room->account)
        return {};
    const std::optional<core::Account> account = m_room->account();
    const std::optional<QString> cookie = m_room->siteClient ? m_room->siteClient->cookie() : std::nullopt;
    // The separator keeps neighbouring fields apart, so "ab" and "c" give another signature than
    // "a" and "bc".
    return QStringList{account ? account->id : QString(), account ? account->avatar : QString(), m_room->siteUrl(),
                       m_room->expired() ? QStringLiteral("1") : QStringLiteral("0"), cookie.value_or(QString()),
                       m_accountName ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QChar(0x1f));
}

void SiteAccountPicture::refresh()
{
    const QString now = signature();
    if (now == m_signature)
        return;
    m_signature = now;
    delete m_avatar;
    m_avatar = nullptr;
    const std::optional<core::Account> account = m_room && m_room->account ? m_room->account() : std::nullopt;
    const bool signedIn = m_room && m_room->signedIn();
    if (m_accountName && signedIn && account && !account->avatar.isEmpty()) {
        m_avatar = new SiteAvatar(kSize, this);
        // A fresh view per account, so one account's picture never shows for another.
        m_avatar->setObjectName(QStringLiteral("nav-account-avatar:") + account->id);
        m_avatar->setName(account->displayName());
        m_avatar->setSiteUrl(m_room->siteUrl());
        if (const std::optional<QString> cookie = m_room->siteClient ? m_room->siteClient->cookie() : std::nullopt)
            m_avatar->setHeaders({{QByteArrayLiteral("Cookie"), cookie->toUtf8()}});
        m_avatar->setUrl(account->avatar);
        // A child created while its parent is already visible stays hidden until it is shown
        // explicitly.
        m_avatar->show();
    }
    update();
}

void SiteAccountPicture::paintEvent(QPaintEvent *)
{
    if (m_avatar)
        return;
    QPainter painter(this);
    const QColor ink = m_ink.isValid() ? m_ink : core::SitePalette::of(this).ink();
    painter.drawImage(QRectF(0, 0, kSize, kSize), siteIconImage(QStringLiteral("user"), kSize, devicePixelRatioF(), ink));
}

} // namespace site_shell

#include "moc_site_account_picture.cpp"
