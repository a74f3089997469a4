/*
 * Draws the notification list from the page's current fields. refresh throws the old widgets away
 * and builds hero, cards, pager and, for an empty list, a note anew, so it has to be called again
 * for new fields to show. Nothing here edits the data: buttons and cards start detached tasks on
 * NotificationActions or a page load. While a write or a mark is under way, these controls are
 * switched off.
 */
#include "community/site/notifications/notifications_view.h"

#include "community/site/notifications/notification_actions.h"
#include "community/site/site_notifications.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_state.h"
#include "community/site/site_page_views.h"
#include "community/site/site_pager.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/async.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace community {

namespace {

// A card the whole of which opens its notification.
class TappableCard : public core::SiteCard
{
public:
    TappableCard(QWidget *child, std::function<void()> onTap) : core::SiteCard(child, 18), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

    // Switches the tap off while the page is busy without disabling the card and its children.
    void setTappable(bool tappable) { m_tappable = tappable; }

protected:
    // A tap is a left release inside the card, so a press dragged off the card does nothing. An
    // enabled button on the card accepts its own click, which then does not reach this handler.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
        core::SiteCard::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
    bool m_tappable = true;
};

// Turns the bool result into none: the button has no use for it, since an accepted mark shows
// through the page data.
QCoro::Task<void> markRead(NotificationActions &actions, core::SiteNotification item)
{
    co_await actions.markNotificationRead(std::move(item));
}

} // namespace

// Builds only what outlasts a refresh: the column, the pager and the actions. The view stays empty
// until refresh is called.
NotificationsView::NotificationsView(SitePageState &page, QWidget *parent)
    : QWidget(parent), m_page(page), m_actions(std::make_unique<NotificationActions>(page))
{
    setObjectName(QStringLiteral("notifications-view"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    m_pager = new SitePager(page, this);
}

// Defined here, where NotificationActions is complete; the header only declares it, and the
// unique_ptr could not delete it there.
NotificationsView::~NotificationsView() = default;

void NotificationsView::refresh()
{
    // The pager is handed over as the widget to keep: it is made once in the constructor and added
    // again under the cards.
    site_shell::clearLayout(m_column, {m_pager});
    const SitePageFields &fields = m_page.fields();
    const QList<core::SiteNotification> items = notificationItems(fields.pageData);
    const int unread = core::notificationUnreadCount(core::jsonMember(fields.pageData, "unread"), items);
    // NotificationActions checks the same two flags before a mark, so the controls are off when a
    // mark would be turned away.
    const bool busy = fields.writing || fields.markingRead;

    auto *count = site_shell::givenLabel(QStringLiteral("未读 ") + QString::number(unread), site_shell::SiteLabel::Tone::Accent, 15, QFont::DemiBold);
    count->setObjectName(QStringLiteral("notification-count"));
    count->setWordWrap(false);
    QPushButton *readAll = site_shell::siteButton(QStringLiteral("全部已读"), site_shell::SiteButtonKind::Filled,
                                                  QStringLiteral("notification-read-all"), this);
    readAll->setEnabled(unread >= 1 && !busy);
    connect(readAll, &QPushButton::clicked, this,
            [this] { core::runDetached(m_actions->markAllNotificationsRead(), droppedFailure("mark all read")); });
    QPushButton *reload = site_shell::siteButton(QStringLiteral("刷新"), site_shell::SiteButtonKind::Outlined,
                                                 QStringLiteral("notification-refresh"), this);
    // Reloading has one condition more than the other controls: a load already running also turns
    // it off.
    reload->setEnabled(!fields.loading && !busy);
    connect(reload, &QPushButton::clicked, this, [this] { core::runDetached(m_page.load(), droppedFailure("page load")); });
    auto *hero = new site_shell::SitePageHero(QStringLiteral("站内信"), QStringLiteral("INBOX"),
                                              QStringLiteral("这里会收纳你收到的回复、点赞和互动提醒。"),
                                              {count, readAll, reload});
    if (hero->eyebrowLabel())
        hero->eyebrowLabel()->setTranslate(false);
    m_column->addWidget(hero);

    for (const core::SiteNotification &item : items) {
        const QString id = item.id();
        const core::Json &record = item.record();
        auto *body = new QWidget;
        auto *lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto *title = site_shell::givenLabel(site_shell::textOf(record, "title"), site_shell::SiteLabel::Tone::Ink, 16, QFont::DemiBold);
        title->setObjectName(QStringLiteral("notification-title-") + id);
        titleRow->addWidget(title, 0);
        if (item.unread()) {
            auto *dot = site_shell::givenLabel(QStringLiteral("●"), site_shell::SiteLabel::Tone::Accent, 10);
            dot->setObjectName(QStringLiteral("notification-unread-") + id);
            // The dot says nothing to a screen reader, so it gets a name that can be read out.
            dot->setAccessibleName(QStringLiteral("未读"));
            dot->setWordWrap(false);
            titleRow->addWidget(dot, 0);
        }
        titleRow->addStretch(1);
        lines->addLayout(titleRow);
        // A notification without a date gets no date line rather than an empty one.
        const core::Json &created = core::jsonMember(record, "created_at");
        if (!created.is_null())
            lines->addWidget(site_shell::givenLabel(site_shell::dateText(created), site_shell::SiteLabel::Tone::Muted, 13));
        auto *content = site_shell::givenLabel(site_shell::textOf(record, "content"), site_shell::SiteLabel::Tone::Ink, 14);
        content->setObjectName(QStringLiteral("notification-content-") + id);
        lines->addWidget(content);

        auto *actionsRow = new QHBoxLayout;
        actionsRow->setSpacing(8);
        // Holds its own copy of the notification, as the button or card can be used long after
        // items is gone. The view button and the card share it.
        auto open = [this, item] { core::runDetached(m_actions->openNotification(item), droppedFailure("open notification")); };
        // Only a link brings the view button; the card can still be tapped without one, which just
        // marks the notification read.
        if (!item.link().isEmpty()) {
            QPushButton *view = site_shell::siteButton(QStringLiteral("查看"), site_shell::SiteButtonKind::Text,
                                                       QStringLiteral("notification-open-") + id, this);
            view->setEnabled(!busy);
            connect(view, &QPushButton::clicked, this, open);
            actionsRow->addWidget(view);
        }
        if (item.unread()) {
            QPushButton *mark = site_shell::siteButton(QStringLiteral("标为已读"), site_shell::SiteButtonKind::Text,
                                                       QStringLiteral("notification-mark-") + id, this);
            mark->setEnabled(!busy);
            connect(mark, &QPushButton::clicked, this, [this, item] {
                core::runDetached(markRead(*m_actions, item), droppedFailure("mark read"));
            });
            actionsRow->addWidget(mark);
        } else {
            auto *read = new site_shell::SiteLabel(QStringLiteral("已读"), site_shell::SiteLabel::Tone::Muted, 13);
            read->setObjectName(QStringLiteral("notification-read-") + id);
            actionsRow->addWidget(read);
        }
        actionsRow->addStretch(1);
        lines->addLayout(actionsRow);

        auto *card = new TappableCard(body, open);
        card->setObjectName(QStringLiteral("notification-") + id);
        // The same condition as for the buttons, so the card does not react while they are
        // disabled.
        card->setTappable(!busy);
        m_column->addWidget(card);
    }

    // A missing total counts as one page; 0 or less is raised to 1, and a number past INT_MAX is
    // cut to it before the narrowing to int.
    const qint64 pages = integerOf(core::jsonMember(core::jsonMember(fields.pageData, "pagination"), "totalPages")).value_or(1);
    m_pager->setPages(int(std::clamp<qint64>(pages, 1, INT_MAX)));
    m_column->addWidget(m_pager);
    if (items.isEmpty())
        m_column->addWidget(siteEmptyText(QStringLiteral("暂时没有通知。")));
}

} // namespace community

#include "moc_notifications_view.cpp"
