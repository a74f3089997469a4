/*
 * Builds the "/user" page and keeps it in step with one UserCenterPageState, which the hero, both
 * navigations, the tab panels and the overview all receive by reference. The constructor creates
 * that state, gives it dialogs, builds the widgets and connects the signals, and only then starts
 * it. A change signal runs refresh(), which renews the banners, switches visibility by login and
 * tab, and ends in arrange(). A resize of the panel area also leads to arrange(), which moves the
 * same widgets between three layouts instead of creating new ones.
 */
#include "account/user_center_page.h"

#include "account/account_logging.h"
#include "account/user_center_tab_labels.h"
#include "account/user_center_hero.h"
#include "account/user_center_list_panel.h"
#include "account/user_center_navigation.h"
#include "account/user_center_overview.h"
#include "account/user_center_profile_panel.h"
#include "account/user_center_rules.h"
#include "account/user_center_security_panel.h"
#include "account/user_center_widgets.h"
#include "core/async.h"
#include "core/app_context.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_text_scale.h"
#include "core/appearance/window_lifecycle.h"
#include "core/failures.h"
#include "core/session.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_confirm_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace account {

namespace {

// Uses the same 1 to 2 range as layoutFor(), so the 850 breakpoint in arrange() grows at the same
// rate as the other two.
double clampedScale(const QObject *context)
{
    return std::clamp(core::siteTextScale(context), 1.0, 2.0);
}

} // namespace

UserCenterPage::UserCenterPage(core::AppContext &context, core::Session &controller,
                               UserCenterConfig config, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_config(std::move(config))
{
    setObjectName(QStringLiteral("user-center-page"));
    // config was moved into m_config by the initialiser list, so only the member may be read from
    // here on.
    m_state = new UserCenterPageState(m_context, m_controller, m_config.onNavigate,
                                      m_config.binders.value_or(defaultUserCenterBinders()), m_config.clock, this);
    m_state->setView(this);
    UserCenterDialogs dialogs;
    dialogs.confirm = [this](QString title, QString message) { return site_shell::confirmDialog(this, std::move(title), std::move(message)); };
    dialogs.editMessage = [this](QString text, std::function<void(const QString &)> changed) {
        return messageEditDialog(this, std::move(text), std::move(changed));
    };
    m_state->setDialogs(std::move(dialogs));
    // The children take *m_state by reference, so the state must exist first. Connecting after
    // this call means refresh() can't run while the widget pointers are still null.
    build();
    connect(m_state, &UserCenterPageState::changed, this, &UserCenterPage::refresh);
    connect(m_state, &UserCenterPageState::focusContentRequested, this, &UserCenterPage::focusContent);
    // The lifecycle is optional; without it the page gets no resume notice. Only the return to the
    // foreground is passed on.
    if (m_context.lifecycle) {
        connect(m_context.lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            if (foreground)
                m_state->resumed();
        });
    }
    connect(&m_context, &core::AppContext::topRouteChanged, this, [this] {
        m_state->routeChanged(!m_context.isTopRoute || m_context.isTopRoute(this));
    });
    // The signal reports later changes only, so the starting value is handed over once before
    // start(). With no isTopRoute callback the page counts as the top route.
    m_state->routeChanged(!m_context.isTopRoute || m_context.isTopRoute(this));
    m_state->start();
    // Called by hand so that visibility and layout are set whether or not start() signals a
    // change.
    refresh();
}

UserCenterPage::~UserCenterPage()
{
    // Children closing on their way out (an open dialog) report a route change: this page is
    // half gone by then.
    disconnect(&m_context, nullptr, this, nullptr);
    disconnect(m_state, nullptr, this, nullptr);
}

// The breakpoints grow with the text. At scale 1, a width of 655 is Compact, 656 to 1085 is Medium
// and 1086 is Wide. At scale 1.5 the limits become 984 and 1629, so a width of 1100 is still
// Medium.
UserCenterPage::Layout UserCenterPage::layoutFor(int width, double textScale)
{
    const double s = std::clamp(textScale, 1.0, 2.0);
    if (width < 656 * s)
        return Layout::Compact;
    if (width >= 1086 * s)
        return Layout::Wide;
    return Layout::Medium;
}

bool UserCenterPage::overviewColumns() const
{
    return m_columns;
}

QString UserCenterPage::tabLabel(const QString &id) const
{
    return userCenterTabLabel(this, id);
}

void UserCenterPage::build()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("user-center-body"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    // Stays empty here: refresh() clears and refills this layout, so a widget added to it
    // elsewhere would be lost at the next banner change.
    m_banners = new QVBoxLayout;
    m_banners->setSpacing(10);
    column->addLayout(m_banners);

    m_hero = new UserCenterHero(*m_state, body);
    column->addWidget(m_hero);

    auto *signIn = site_shell::siteButton(QStringLiteral("登录"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-sign-in"));
    connect(signIn, &QPushButton::clicked, this, [this] { core::runDetached(this->signIn(), core::logDroppedFailure(lcAccount(), "signIn failed")); });
    auto *signInRow = new QWidget;
    auto *signInLayout = new QHBoxLayout(signInRow);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    signInLayout->addWidget(signIn);
    signInLayout->addStretch(1);
    m_signedOut = new site_shell::NativeSiteSection(QStringLiteral("登录后管理你的内容"), QString(), signInRow);
    m_signedOut->setObjectName(QStringLiteral("account-signed-out"));
    column->addWidget(m_signedOut);

    // Gets no layout here, because arrange() installs one to suit the width. The event filter
    // tells the page when that width changes.
    m_panels = new QWidget(body);
    m_panels->setObjectName(QStringLiteral("account-panels"));
    m_panels->installEventFilter(this);
    m_desktopNavigation = new UserCenterDesktopNavigation(*m_state, m_panels);
    m_compactNavigation = new UserCenterCompactNavigation(*m_state, m_panels);

    m_contentHost = new QWidget;
    m_contentHost->setObjectName(QStringLiteral("account-content"));
    m_contentHost->setFocusPolicy(Qt::StrongFocus);
    auto *hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // The names are what refresh() compares with the current tab id, so they must match the
    // section ids. The content kinds share the single "list" panel.
    m_tabPanels = {{QStringLiteral("profile"), new UserCenterProfilePanel(*m_state, m_contentHost)},
                   {QStringLiteral("security"), new UserCenterSecurityPanel(*m_state, m_contentHost)},
                   {QStringLiteral("list"), new UserCenterListPanel(*m_state, m_contentHost)}};
    for (const auto &[name, panel] : m_tabPanels)
        hostLayout->addWidget(panel);
    m_contentCard = new core::SiteCard(m_contentHost, 28, m_panels);
    m_contentCard->setObjectName(QStringLiteral("account-content-card"));
    m_overview = new UserCenterOverview(*m_state, m_panels);
    column->addWidget(m_panels);
    column->addStretch(1);

    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("个人中心");
    frame.onNavigate = m_config.onNavigate;
    // The shell keeps this callback, so it holds a QPointer and does nothing once the state is
    // gone.
    frame.onRefresh = [state = QPointer<UserCenterPageState>(m_state)]() -> QCoro::Task<void> {
        if (state)
            state->refreshAccount();
        co_return;
    };
    frame.showHeader = true;
    frame.maxWidth = 1280;
    m_shell = site_shell::NativeSiteShell::fill(this, m_context, frame, body);
}

void UserCenterPage::refresh()
{
    const UserCenterPageState &state = *m_state;
    // Changes unrelated to the banners also arrive here, so they are rebuilt only when one of
    // their three inputs differs. m_bannersBuilt forces the first pass, when empty values would
    // equal the defaults.
    if (!m_bannersBuilt || state.error() != m_shownError || state.notice() != m_shownNotice
        || state.loading() != m_shownLoading) {
        m_bannersBuilt = true;
        m_shownError = state.error();
        m_shownNotice = state.notice();
        m_shownLoading = state.loading();
        site_shell::clearLayout(m_banners);
        if (!state.error().isEmpty()) {
            auto *banner = site_shell::nativeSiteFeedback(state.error(), true, [state = QPointer<UserCenterPageState>(m_state)] {
                if (state)
                    core::runDetached(state->load(), core::logDroppedFailure(lcAccount(), "load failed"));
            });
            banner->setObjectName(QStringLiteral("account-error"));
            m_banners->addWidget(banner);
        }
        if (!state.notice().isEmpty()) {
            auto *banner = site_shell::nativeSiteFeedback(state.notice());
            banner->setObjectName(QStringLiteral("account-notice"));
            m_banners->addWidget(banner);
        }
        if (state.loading()) {
            auto *progress = new QProgressBar;
            progress->setObjectName(QStringLiteral("account-progress"));
            // An empty range from 0 to 0 makes QProgressBar show a busy indicator instead of a
            // percentage.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedHeight(4);
            m_banners->addWidget(progress);
        }
    }
    const bool signedIn = state.loggedIn();
    m_hero->setVisible(signedIn);
    m_panels->setVisible(signedIn);
    m_signedOut->setVisible(!signedIn);
    // A tab such as "pixel" selects "list", while "security" selects its own panel. A tab id that
    // matches no name leaves all the panels hidden.
    const QString shownPanel = isContentKind(state.tab()) ? QStringLiteral("list") : state.tab();
    for (const auto &[name, panel] : m_tabPanels)
        panel->setVisible(name == shownPanel);
    arrange();
}

// Returns early when neither the mode nor the column choice has changed, so calling it after each
// refresh and resize stays cheap.
void UserCenterPage::arrange(bool force)
{
    const int width = m_panels->width();
    const double scale = clampedScale(this);
    const Layout layout = layoutFor(width, core::siteTextScale(this));
    // At scale 1 the two cards stand side by side from 850 to 1085. In Wide the overview is a
    // single 250 pixel column, so the flag is false there.
    const bool columns = layout == Layout::Medium && width >= 850 * scale;
    // m_layout starts as Wide, so without m_arranged a first pass in Wide would return here and
    // leave the panels with no layout.
    if (m_arranged && !force && layout == m_layout && columns == m_columns)
        return;
    m_arranged = true;
    m_layout = layout;
    m_columns = columns;
    // A widget holds one layout at a time, so the old one must go before a new one is installed.
    // Deleting a layout leaves its widgets alive, and on the first pass this deletes a null
    // pointer, which does nothing.
    delete m_panels->layout();
    m_contentCard->setPadding(layout == Layout::Compact ? 20 : 28);
    m_overview->setColumns(columns);
    m_desktopNavigation->setVisible(layout != Layout::Compact);
    m_compactNavigation->setVisible(layout == Layout::Compact);
    if (layout == Layout::Compact) {
        auto *column = new QVBoxLayout(m_panels);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(m_compactNavigation);
        column->addWidget(m_contentCard);
        column->addWidget(m_overview);
        m_overview->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    auto *row = new QHBoxLayout(m_panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const bool wide = layout == Layout::Wide;
    m_desktopNavigation->setFixedWidth(wide ? 210 : 190);
    row->addWidget(m_desktopNavigation, 0, Qt::AlignTop);
    row->addSpacing(wide ? 22 : 18);
    if (wide) {
        // The stretch of 1 gives the card what is left: at width 1086 that is 1086 - 210 - 22 - 22
        // - 250 = 582.
        row->addWidget(m_contentCard, 1, Qt::AlignTop);
        row->addSpacing(22);
        m_overview->setFixedWidth(250);
        row->addWidget(m_overview, 0, Qt::AlignTop);
        return;
    }
    // setFixedWidth() in the Wide branch sets both the minimum and the maximum, so both are undone
    // here; otherwise the overview would stay 250 wide.
    m_overview->setMinimumWidth(0);
    m_overview->setMaximumWidth(QWIDGETSIZE_MAX);
    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(m_contentCard);
    column->addWidget(m_overview);
    column->addStretch(1);
    row->addLayout(column, 1);
}

bool UserCenterPage::eventFilter(QObject *watched, QEvent *event)
{
    // arrange() replaces the layout of the widget being resized, so it waits until this event has
    // been handled. Passing this as context drops the call if the page is destroyed first.
    if (watched == m_panels && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { arrange(); });
    return QWidget::eventFilter(watched, event);
}

// Brings the card into view before focusing its host. Without a scroll area the focus is still
// set.
void UserCenterPage::focusContent()
{
    if (QScrollArea *scroll = m_shell->scrollArea())
        scroll->ensureWidgetVisible(m_contentCard, 0, 0);
    m_contentHost->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> UserCenterPage::signIn()
{
    // The page can be closed while the login is open, so members may be touched after the wait
    // only if this pointer is still set. load() runs whatever the outcome of the login, as no
    // result is looked at.
    const QPointer<UserCenterPage> self(this);
    if (m_context.showSiteLogin)
        co_await m_context.showSiteLogin(this);
    else
        site_shell::showSiteLoginFrom(this);
    if (self)
        co_await m_state->load();
}

} // namespace account

#include "moc_user_center_page.cpp"
