/*
 * Draws the community page from one SitePageState: the constructor builds the banner, notice,
 * progress bar, error card and an empty slot for the route's view, and puts them all inside the
 * site shell. From then on control runs one way: clicks call the state, the state emits changed(),
 * and refresh() redraws the frame and lets buildRouteView() create, keep or drop the view in the
 * slot. Scrolling is driven by the state's signals too, and reveal() brings a message into the
 * middle of the viewport. The signals are connected before the state starts and cut before it is
 * disposed.
 */
#include "community/site/site_page.h"

#include "community/site/conversations/conversations_view.h"
#include "community/site/growth/growth_view.h"
#include "community/site/notifications/notifications_view.h"
#include "community/site/stage/article_reader.h"
#include "community/site/stage/stage_view.h"
#include "community/site/plaza/plaza_view.h"
#include "community/site/site_page_common.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "core/session.h"
#include "site_shell/chrome/site_beian_links.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_theme_follower.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace community {

namespace {

constexpr int kRevealMillis = 240;

} // namespace

// The article test comes first, so an article gets its own width whatever its route is.
int SitePage::contentWidth(const SitePageLocation &location)
{
    if (location.article())
        return 940;
    if (location.route == u"/stage")
        return 1056;
    if (location.route == u"/plaza")
        return 1176;
    return 1216;
}

// Builds the widgets once; refresh() later only shows, hides and relabels them. The order at the
// end matters: connect the signals, start the state, then draw.
SitePage::SitePage(core::AppContext &context, room_engine::RoomController &controller, QString path,
                   SitePageOptions options, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("site-page"));
    // A child of the page, so it lives until the page's QObject part is destroyed, after the
    // destructor body has run.
    m_state = new SitePageState(context, controller, path, std::move(options), this);
    m_state->setHost(this);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("site-page-body"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);

    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("site-page-expired"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    // A fixed label: it follows the interface language by itself.
    auto *bannerText = new site_shell::SiteLabel(QStringLiteral("登录已过期，草稿和缓存仍在。重新登录后继续同步。"),
                                                 site_shell::SiteLabel::Tone::Ink, 14);
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    QPushButton *relogin = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("重新登录")),
                                                  site_shell::SiteButtonKind::Filled, QStringLiteral("site-page-relogin"), this, false);
    connect(relogin, &QPushButton::clicked, this, [this] { core::runDetached(m_state->login(), droppedFailure("sign-in")); });
    bannerRow->addWidget(relogin);
    column->addWidget(m_banner);

    m_notice = new QWidget;
    m_notice->setObjectName(QStringLiteral("site-page-notice"));
    auto *noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    // The repository's notices are catalogue texts: the label shows them in the interface language.
    m_noticeText = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 14);
    m_noticeText->setObjectName(QStringLiteral("site-page-notice-text"));
    m_noticeText->setWordWrap(true);
    m_noticeRetry = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("重试")),
                                           site_shell::SiteButtonKind::Text, QStringLiteral("site-page-notice-retry"), this, false);
    // Loads the route's main answer afresh, without appending.
    connect(m_noticeRetry, &QPushButton::clicked, this, [this] { core::runDetached(m_state->load(), droppedFailure("page load")); });
    noticeRow->addWidget(m_noticeText, 1);
    noticeRow->addWidget(m_noticeRetry);
    column->addWidget(m_notice);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("site-page-progress"));
    // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    column->addWidget(m_progress);

    auto *errorBox = new QWidget;
    auto *errorColumn = new QVBoxLayout(errorBox);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    m_errorTitle = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Ink, 17, QFont::DemiBold);
    m_errorTitle->setObjectName(QStringLiteral("site-page-error-title"));
    errorColumn->addWidget(m_errorTitle);
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("site-page-error-text"));
    m_errorText->setWordWrap(true);
    errorColumn->addWidget(m_errorText);
    auto *errorButtons = new QHBoxLayout;
    m_errorRetry = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("重试")),
                                          site_shell::SiteButtonKind::Filled, QStringLiteral("site-page-error-retry"), this, false);
    m_errorLogin = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("登录")),
                                          site_shell::SiteButtonKind::Outlined, QStringLiteral("site-page-error-login"), this, false);
    // The failed step is what gets repeated: after a failed "load more" the flag is true and the
    // next page is appended again, otherwise the whole answer is loaded anew.
    connect(m_errorRetry, &QPushButton::clicked, this,
            [this] { core::runDetached(m_state->load(m_state->fields().loadMoreFailed), droppedFailure("page load")); });
    connect(m_errorLogin, &QPushButton::clicked, this, [this] { core::runDetached(m_state->login(), droppedFailure("sign-in")); });
    errorButtons->addWidget(m_errorRetry);
    errorButtons->addWidget(m_errorLogin);
    errorButtons->addStretch(1);
    // Kept so that refresh() can change the order of the two buttons.
    m_errorButtons = errorButtons;
    errorColumn->addLayout(errorButtons);
    m_error = new core::SiteCard(errorBox, 22);
    m_error->setObjectName(QStringLiteral("site-page-error"));
    column->addWidget(m_error);

    // Holds the route's view; it stays empty until buildRouteView() has data to show.
    m_viewSlot = new QVBoxLayout;
    m_viewSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_viewSlot);
    column->addStretch(1);

    const SitePageLocation where = m_state->location();
    site_shell::NativeSiteShellConfig frame;
    frame.title = m_state->title();
    // The shell keeps this callback, so it holds a guarded pointer and does nothing once the state
    // is gone.
    frame.onNavigate = [state = QPointer<SitePageState>(m_state)](const QString &link) {
        if (state)
            state->go(link);
    };
    // On "/stage" a refresh goes through setPage() with the page last loaded and ends without
    // waiting; on other routes it lasts until load() has finished.
    frame.onRefresh = [state = QPointer<SitePageState>(m_state)]() -> QCoro::Task<void> {
        if (!state)
            co_return;
        if (state->route() == u"/stage")
            state->setPage(state->fields().loadedPage);
        else
            co_await state->load();
    };
    frame.maxWidth = contentWidth(where);
    frame.footer = new site_shell::SiteBeianFooter(where.withoutFragment());
    frame.routeName = where.route;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);

    connect(m_state, &SitePageState::changed, this, &SitePage::refresh);
    connect(m_state, &SitePageState::revealRequested, this, &SitePage::reveal);
    connect(m_state, &SitePageState::scrollToTopRequested, this, [this] {
        if (QScrollArea *area = m_shell->scrollArea())
            area->verticalScrollBar()->setValue(0);
    });
    // reveal() makes its animations children of the scroll bar, which is how they are found here.
    // Stopping one leaves the bar at its current value.
    connect(m_state, &SitePageState::stopScrollingRequested, this, [this] {
        if (QScrollArea *area = m_shell->scrollArea()) {
            for (auto *animation : area->verticalScrollBar()->findChildren<QPropertyAnimation *>())
                animation->stop();
        }
    });
    // Whether the page is on top can only change when the context can tell, so there is nothing to
    // follow without isTopRoute.
    if (m_context.isTopRoute)
        connect(&m_context, &core::AppContext::topRouteChanged, this, &SitePage::refresh);
    // The button texts were translated once when the buttons were made, so a language change has
    // to set them again; refresh() then redraws the view.
    new site_shell::SiteLanguageFollower(this, [this, relogin] {
        relogin->setText(core::siteTranslate(this, QStringLiteral("重新登录")));
        m_noticeRetry->setText(core::siteTranslate(this, QStringLiteral("重试")));
        m_errorRetry->setText(core::siteTranslate(this, QStringLiteral("重试")));
        m_errorLogin->setText(core::siteTranslate(this, QStringLiteral("登录")));
        refresh();
    });
    new site_shell::SiteThemeFollower(this, [this] { site_shell::restyleSiteButtons(this); });
    // Started after the connections so that no change or scroll request it emits is missed. The
    // refresh() that follows draws the first state even if nothing was emitted.
    m_state->start();
    refresh();
}

SitePage::~SitePage()
{
    // Children closing on their way out (an open dialog) report a route change: this page is
    // half gone by then.
    disconnect(&m_context, nullptr, this, nullptr);
    disconnect(m_state, nullptr, this, nullptr);
    // Loads and writes still waiting find the state unmounted and drop their results.
    m_state->dispose();
}

// The state stays the same object; the view follows when it reports the change.
void SitePage::setPath(const QString &path)
{
    m_state->setPath(path);
}

// Brings every part of the frame in line with the state. It may run at any time and as often as
// needed, since it sets each part from the current fields and remembers nothing itself.
void SitePage::refresh()
{
    const SitePageFields &fields = m_state->fields();
    const bool expired = m_state->session().isExpired();
    m_banner->setVisible(expired);
    m_notice->setVisible(!fields.noticeText.isEmpty());
    m_noticeText->setSourceText(fields.noticeText);
    // Disabled during a load so that a second click does not start another one.
    m_noticeRetry->setEnabled(!fields.loading);
    m_progress->setVisible(fields.loading);
    m_error->setVisible(!fields.errorText.isEmpty());
    m_errorText->setText(fields.errorText);
    // Offered where an account is required or the session has run out; on a public page with a
    // live session, retrying is the only choice.
    m_errorLogin->setVisible(m_state->privatePage() || expired);
    // Signed out on a page of one's own, signing in is what helps: it leads, under the page's name.
    const bool signInFirst = m_state->privatePage() && !m_state->signedIn();
    m_errorTitle->setVisible(signInFirst);
    m_errorTitle->setSourceText(m_state->title());
    site_shell::setSiteButtonKind(m_errorLogin, signInFirst ? site_shell::SiteButtonKind::Filled : site_shell::SiteButtonKind::Outlined);
    site_shell::setSiteButtonKind(m_errorRetry, signInFirst ? site_shell::SiteButtonKind::Outlined : site_shell::SiteButtonKind::Filled);
    // Moves the button only when its place is wrong. It is built at index 1 behind the retry
    // button: when signing in should lead, false differs from true and it goes to 0; the next
    // refresh finds it there and leaves it. Moving back inserts it at 1, still ahead of the
    // stretch.
    if ((m_errorButtons->indexOf(m_errorLogin) == 0) != signInFirst) {
        m_errorButtons->removeWidget(m_errorLogin);
        m_errorButtons->insertWidget(signInFirst ? 0 : 1, m_errorLogin);
    }
    buildRouteView();
}

// Works in three steps: drop a view that no longer fits, build one if data has arrived and there
// is none, then redraw what is there.
void SitePage::buildRouteView()
{
    const SitePageFields &fields = m_state->fields();
    const QString route = m_state->route();
    if (fields.pageData.empty() || route != m_viewRoute) {
        // Without data a view is dropped unless it is the plaza's and the route is still "/plaza";
        // with data it is dropped only when the route changed. Going from "/stage" to "/growth"
        // with the data emptied removes the stage view at once, and the growth view is built when
        // its answer arrives.
        if (m_view && (fields.pageData.empty() ? route != u"/plaza" || !m_plaza : route != m_viewRoute)) {
            // The plaza view stays across reloads so that its fields keep focus, caret and
            // composition; other routes' placeholders are simply made again.
            m_view->hide();
            // Deleted later because this may run from a signal of the view itself. The guarded
            // pointers stay set until the real deletion, so they are cleared by hand below.
            m_view->deleteLater();
            m_view = nullptr;
            m_plaza = nullptr;
            // Otherwise the old view, not yet deleted, would be redrawn below.
            m_refreshView = nullptr;
        }
    }
    // Nothing is loaded and no plaza view was kept, so the slot stays empty.
    if (fields.pageData.empty() && !m_plaza)
        return;
    if (!m_view) {
        // Remembered so that the next call can tell a reload of the same route from a move to
        // another.
        m_viewRoute = route;
        if (route == u"/plaza") {
            // Not made through routeView(), so m_refreshView stays empty and the plaza is redrawn
            // only by its own branch below.
            m_plaza = new PlazaView(*m_state);
            m_view = m_plaza;
        } else if (m_state->article()) {
            m_view = routeView<ArticleReader>();
        } else if (route == u"/stage") {
            m_view = routeView<StageView>();
        } else if (route == u"/conversations") {
            m_view = routeView<ConversationsView>();
        } else if (route == u"/growth") {
            m_view = routeView<GrowthView>();
        } else if (route == u"/notifications") {
            m_view = routeView<NotificationsView>();
        } else {
            // Other routes have no view: their load refuses them, so no data ever arrives.
            return;
        }
        m_viewSlot->addWidget(m_view);
    }
    if (m_plaza) {
        // A plaza view kept across a reload is hidden until the new data arrives, but still
        // refreshed.
        m_plaza->setVisible(!fields.pageData.empty());
        m_plaza->refresh();
    }
    if (m_refreshView)
        m_refreshView();
}

// Scrolls so that the middle of the message's header sits in the middle of the viewport, as far as
// the scroll range allows.
void SitePage::reveal(const QString &messageId, bool instant)
{
    // An unknown message and a header already destroyed both give null here, and the request is
    // then ignored.
    QObject *key = m_state->messageKeys.value(messageId);
    auto *header = qobject_cast<QWidget *>(key);
    QScrollArea *area = m_shell->scrollArea();
    if (!header || !area || !area->widget())
        return;
    // The cards of the anchored page may have been made in this very turn: lay them out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPoint inColumn = header->mapTo(area->widget(), QPoint(0, header->height() / 2));
    QScrollBar *bar = area->verticalScrollBar();
    // With the header's middle at 1500 and a viewport 600 high the target is 1200; if the bar ends
    // at 1000, it becomes 1000. A header near the top, at 100, would give -200 and is held at the
    // minimum.
    const int target = std::clamp(inColumn.y() - area->viewport()->height() / 2, bar->minimum(), bar->maximum());
    if (instant) {
        bar->setValue(target);
        return;
    }
    // Owned by the scroll bar, so it cannot outlive it, and a stop request can find it there. It
    // deletes itself when it ends or is stopped.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kRevealMillis);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace community

#include "moc_site_page.cpp"
