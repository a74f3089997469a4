/*
 * Builds the bottom bar from dockDestinations() plus the "more" entry and keeps each item's key
 * and Chinese label as properties of its button, so later passes need only the buttons. A click
 * hands the key to onNavigate, except "/more", which opens the panel. The panel closes with a key,
 * and openMore() then searches, signs out or navigates; theme and language actions run while the
 * panel stays open. Painting and item placement both start from cardRect(), so they agree.
 */
#include "site_shell/navigation/site_mobile_dock.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_catalogue.h"
#include "core/appearance/site_palette.h"
#include "core/site_room_access.h"
#include "site_shell/navigation/site_mobile_navigation.h"
#include "site_shell/navigation/site_mobile_panel.h"
#include "site_shell/navigation/site_nav_button.h"
#include "site_shell/navigation/site_navigation_actions.h"
#include "site_shell/navigation/site_navigation_entries.h"
#include "site_shell/search/site_search_dialog.h"
#include "site_shell/site_language_follower.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace site_shell {

QString dockLabel(const QObject *context, const QString &key, const QString &chinese)
{
    // The chat label comes from the message catalogue by its id; the other labels are translated
    // from their Chinese text.
    if (key == u"/chatroom")
        return core::siteMessage(core::siteLanguageOf(context), QStringLiteral("dock.chat"));
    return core::siteTranslate(context, chinese);
}

SiteMobileDock::SiteMobileDock(SiteMobileDockConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config))
{
    setObjectName(QStringLiteral("site-mobile-dock"));
    QList<SiteNavEntry> entries = dockDestinations();
    entries.append(dockMoreEntry());
    for (const SiteNavEntry &entry : entries) {
        auto *item = new SiteNavButton(entry.icon, entry.label, SiteNavButton::Shape::Stacked, this);
        item->setObjectName(QStringLiteral("dock-") + entry.key);
        // The Chinese text is kept as the source, so relabel() translates from it and not from the
        // label last shown.
        item->setProperty("chineseLabel", entry.label);
        item->setProperty("entryKey", entry.key);
        connect(item, &QAbstractButton::clicked, this, [this, key = entry.key] {
            if (key == u"/more")
                openMore();
            else if (m_config.onNavigate)
                m_config.onNavigate(key);
        });
        m_items.append(item);
    }
    // Needs the finished m_items. The argument is m_config's own member, so the assignment inside
    // is a self-assignment, which QString allows.
    setCurrentPath(m_config.currentPath);
    new SiteLanguageFollower(this, [this] { relabel(); });
    relabel();
}

void SiteMobileDock::setCurrentPath(const QString &path)
{
    m_config.currentPath = path;
    for (SiteNavButton *item : m_items) {
        const QString key = item->property("entryKey").toString();
        // Exact: the panel's section rules do not apply here.
        item->setActive(key != u"/more" && key == path);
        item->setActiveColor(core::SitePalette::of(this).accent());
    }
}

SiteNavButton *SiteMobileDock::item(const QString &key) const
{
    // Looks up by the entry's own key, such as "/more"; null when no item has it.
    for (SiteNavButton *item : m_items) {
        if (item->property("entryKey").toString() == key)
            return item;
    }
    return nullptr;
}

void SiteMobileDock::relabel()
{
    for (SiteNavButton *item : m_items) {
        const QString label =
            dockLabel(this, item->property("entryKey").toString(), item->property("chineseLabel").toString());
        item->setText(label);
        item->setAccessibleName(label);
    }
}

const core::SiteRoomAccess *SiteMobileDock::room() const
{
    // Null when no context is found or it carries no room, so openMore() tests the result before
    // each use.
    const core::AppContext *context = core::AppContext::of(this);
    return context ? context->siteRoom : nullptr;
}

QRect SiteMobileDock::cardRect() const
{
    // A dock 800 wide gives a card 440 wide at x 180; a dock 360 wide is filled from edge to edge.
    const int width = qMin(kMaxWidth, this->width());
    return {(this->width() - width) / 2, 0, width, height()};
}

QSize SiteMobileDock::sizeHint() const
{
    return {kMaxWidth, kHeight};
}

void SiteMobileDock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void SiteMobileDock::layoutItems()
{
    const QRect card = cardRect().adjusted(6, 4, -6, -4);
    const int count = int(m_items.size());
    for (int index = 0; index < count; ++index) {
        // Each right edge uses the formula of the next left edge, so the items meet without gaps
        // and the rounding is spread. With 428 to share among six items, the first offsets are 0,
        // 71, 142 and 214: widths of 71, 71 and 72.
        const int left = card.left() + card.width() * index / count;
        const int right = card.left() + card.width() * (index + 1) / count;
        m_items.at(index)->setGeometry(left, card.top(), right - left, card.height());
    }
}

void SiteMobileDock::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset centres the 1 pixel outline on whole pixels, which keeps it sharp and
    // inside the card.
    card.addRoundedRect(QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    painter.fillPath(card, palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawPath(card);
}

QCoro::Task<void> SiteMobileDock::openMore()
{
    // The dock can be destroyed while the panel is open, so self is tested after the wait, before
    // a member is used.
    QPointer<SiteMobileDock> self(this);
    const core::SiteRoomAccess *room = this->room();
    const auto accountName = [room]() -> std::optional<QString> {
        if (!room || !room->signedIn())
            return std::nullopt;
        return room->account()->displayName();
    };
    const SitePanelBuilder builder = [&](SiteMobilePanel &panel) -> QWidget * {
        SiteMobileNavigationConfig config;
        config.onSelected = [panel = QPointer<SiteMobilePanel>(&panel)](const QString &chosen) {
            if (panel)
                panel->closeWith(chosen);
        };
        config.onAction = [self](const QString &action) {
            if (!self)
                return;
            if (action == u"theme") {
                if (const core::AppContext *context = core::AppContext::of(self))
                    context->toggleTheme();
            } else if (action.startsWith(QStringLiteral("language:"))) {
                // Drops the nine characters of "language:", so "language:ja" gives "ja".
                switchSiteLanguage(self, action.mid(9));
            }
        };
        config.currentPath = m_config.currentPath;
        config.accountName = accountName();
        config.administrator = room && room->administrator();
        auto *content = new SiteMobileNavigation(config);
        connect(content, &SiteMobileNavigation::dismissed, &panel, [&panel] { panel.closeWith(std::nullopt); });
        // Made again whenever the room changes: a sign-out under way shows at once.
        if (room && room->observe)
            room->observe(content, [content, room, accountName] { content->setAccount(accountName(), room->administrator()); });
        return content;
    };
    // builder refers to locals of this coroutine; they live in its frame and so last through the
    // wait.
    const std::optional<QString> key = co_await showSiteMobilePanel(this, builder);
    // No key means the panel was dismissed without a choice, and nothing follows.
    if (!self || !key)
        co_return;
    if (*key == u"search") {
        if (room)
            co_await showSiteSearch(this, *room, m_config.onNavigate);
    } else if (*key == u"logout") {
        if (room && room->logout)
            room->logout();
    } else if (m_config.onNavigate) {
        m_config.onNavigate(*key);
    }
}

} // namespace site_shell

#include "moc_site_mobile_dock.cpp"
