/*
 * Builds the frame around a page body and keeps its parts in step with width, scroll offset,
 * keyboard and sign-in. The constructor makes the parts from the config; later changes go through
 * refreshFrame, which sets margins and makes or deletes the dock, and then place, which sets
 * geometry and stacking by hand because no layout manages the shell's direct children.
 * refreshHeader rewrites the header's config separately. onScroll keeps m_scrolled for the header
 * and m_dockHidden for the dock, and refreshes only when one of them flips.
 */
#include "site_shell/native_site_shell.h"

#include "core/app_context.h"
#include "core/appearance/site_text_scale.h"
#include "core/site_room_access.h"
#include "core/window/keyboard_inset.h"
#include "site_shell/chrome/site_beian_links.h"
#include "site_shell/frame/site_background.h"
#include "site_shell/frame/site_pull_to_refresh.h"
#include "site_shell/navigation/site_header.h"
#include "site_shell/navigation/site_mobile_dock.h"
#include "site_shell/navigation/site_navigation_actions.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_theme_follower.h"
#include "site_shell/site_uri.h"
#include "site_shell/site_scroll_area.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// These decide where the body starts and how much room stays below it. The drawn height of the
// header comes from SiteHeader, in place.
constexpr int kNarrowHeaderHeight = 58;
constexpr int kWideHeaderHeight = 76;
constexpr int kDockSpace = 100;
constexpr int kPlainSpace = 36;

} // namespace

// Does nothing when there is no application context above the widget. The dialog's task is handed
// off, so the caller does not learn how the sign-in ended.
void showSiteLoginFrom(QWidget *context)
{
    core::AppContext *app = core::AppContext::of(context);
    if (!app)
        return;
    if (app->showSiteLogin)
        detachNavigationTask(app->showSiteLogin(context));
    else
        app->navigate(QStringLiteral("/login"));
}

NativeSiteShell::NativeSiteShell(core::AppContext &context, NativeSiteShellConfig config, QWidget *child,
                                 QWidget *parent)
    : QWidget(parent), m_context(context), m_config(std::move(config)), m_child(child)
{
    setObjectName(QStringLiteral("native-site-shell"));
    m_background = new SiteBackground(nullptr, this);
    m_background->lower();
    // dockInPlay reads the inset, so the dock goes when the keyboard opens and can return when it
    // closes.
    core::followKeyboardInset(this, [this] { refreshFrame(); });
    // Pages keep their widgets across a theme switch; their site buttons take the new colours.
    new SiteThemeFollower(this, [this] { restyleSiteButtons(this); });

    // With fixedBody both m_scroll and m_columnLayout stay null, and refreshFrame and place test
    // for that. The child then sits directly in the shell.
    if (m_config.fixedBody) {
        if (child)
            child->setParent(this);
    } else {
        m_scroll = transparentScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("native-site-shell-scroll"));
        buildColumn();
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { onScroll(value); });
        if (m_config.onRefresh)
            m_pull = new SitePullToRefresh(m_scroll, m_config.onRefresh);
    }

    if (m_config.showHeader) {
        SiteHeaderConfig header;
        header.onNavigate = m_config.onNavigate;
        header.routeName = m_config.routeName;
        m_header = new SiteHeader(header, this);
        refreshHeader();
        // The header follows the sign-in as the room changes.
        if (const core::SiteRoomAccess *room = m_context.siteRoom; room && room->observe)
            room->observe(this, [this] { refreshHeader(); });
    }
    if (m_config.floatingActionButton)
        m_config.floatingActionButton->setParent(this);
    // Comes last, as it lays out the parts made above.
    refreshFrame();
}

// Installs a layout on page, so page must not have one yet: Qt refuses a second layout on the same
// widget.
NativeSiteShell *NativeSiteShell::fill(QWidget *page, core::AppContext &context, NativeSiteShellConfig config,
                                       QWidget *child)
{
    auto *shell = new NativeSiteShell(context, std::move(config), child, page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    return shell;
}

// Runs once, and only without fixedBody. It needs m_scroll, and refreshFrame needs the column
// layout and the spacer it leaves behind.
void NativeSiteShell::buildColumn()
{
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("native-site-shell-column"));
    if (!m_config.fullBleed)
        m_column->setMaximumWidth(m_config.maxWidth);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setSpacing(0);
    if (m_child)
        m_columnLayout->addWidget(m_child);
    const QString path = currentPath();
    if (m_config.showHeader && !m_config.fullBleed && !path.startsWith(QStringLiteral("/room"))) {
        m_footer = m_config.footer ? m_config.footer : new SiteBeianLinks;
        m_footer->setParent(m_column);
        m_columnLayout->addWidget(m_footer);
    } else if (m_config.footer) {
        // The shell takes over a configured footer even when it has no place for it, so the unused
        // widget is disposed of here.
        m_config.footer->deleteLater();
    }
    // An empty widget whose height refreshFrame sets, so the end of the page can be scrolled clear
    // of the dock.
    m_bottomSpacer = new QWidget(m_column);
    m_columnLayout->addWidget(m_bottomSpacer);
    m_columnLayout->addStretch(1);
    // The column takes the width up to its limit; the stretches share the rest, centring it.
    row->addStretch(1);
    // The large factor leaves the sides almost nothing below the limit: in a row 1002 wide the
    // column gets about 1000. At 1600 a limit of 1280 leaves about 160 on each side.
    row->addWidget(m_column, 1000);
    row->addStretch(1);
    m_scroll->setWidget(content);
    // QScrollArea::setWidget turns this property on, so it is turned off again, or the content
    // would cover the background.
    content->setAutoFillBackground(false);
}

bool NativeSiteShell::isNarrow() const
{
    // The width of the whole window counts, not the shell's own, and 860 itself is still narrow.
    return window()->width() <= kNarrowWidth;
}

QString NativeSiteShell::currentPath() const
{
    if (m_config.routeName.isEmpty())
        return {};
    const QUrl url(m_config.routeName, QUrl::StrictMode);
    // Query and fragment are left out: "/room?id=3" reads as "/room".
    return url.isValid() ? url.path() : QString();
}

// Tells whether the page has a dock at all, whatever the scrolling. m_dockHidden is kept out of it
// so that bottomSpace stays at 100 while the dock hides, and the column does not change its height
// during a scroll.
bool NativeSiteShell::dockInPlay() const
{
    const QString path = currentPath();
    return isNarrow() && !m_config.fixedBody && m_config.showHeader && !path.startsWith(QStringLiteral("/articles/"))
           && !path.startsWith(QStringLiteral("/room")) && core::keyboardInset(this) == 0;
}

int NativeSiteShell::bottomSpace() const
{
    return dockInPlay() ? kDockSpace : kPlainSpace;
}

int NativeSiteShell::bodyTop() const
{
    if (!m_config.showHeader || m_headerHidden)
        return 0;
    return isNarrow() ? kNarrowHeaderHeight : kWideHeaderHeight;
}

void NativeSiteShell::setHeaderHidden(bool hidden)
{
    if (hidden == m_headerHidden)
        return;
    m_headerHidden = hidden;
    if (m_header)
        m_header->setVisible(!hidden);
    refreshFrame();
}

void NativeSiteShell::refreshHeader()
{
    if (!m_header)
        return;
    // Starts from the header's present config, which keeps the onNavigate given at construction.
    SiteHeaderConfig header = m_header->config();
    const core::SiteRoomAccess *room = m_context.siteRoom;
    const bool signedIn = room && room->account && room->signedIn();
    header.overlay = m_config.fullBleed && !m_scrolled;
    header.accountName = signedIn ? std::optional<QString>(room->account()->displayName()) : std::nullopt;
    header.accountRole = signedIn ? std::optional<QString>(room->account()->role) : std::nullopt;
    header.routeName = m_config.routeName;
    // The handler holds the signedIn of this refresh. When the sign-in changes, the room's
    // observer runs refreshHeader again and replaces it.
    header.onLogin = [this, signedIn] {
        if (signedIn) {
            if (m_config.onNavigate)
                m_config.onNavigate(QStringLiteral("/user"));
        } else {
            showSiteLoginFrom(this);
        }
    };
    m_header->setConfig(header);
}

void NativeSiteShell::refreshFrame()
{
    if (m_columnLayout) {
        const bool narrow = isNarrow();
        if (m_config.fullBleed)
            m_columnLayout->setContentsMargins(0, 0, 0, 0);
        else if (narrow)
            m_columnLayout->setContentsMargins(14, 14, 14, 24);
        else
            m_columnLayout->setContentsMargins(32, 12, 32, 24);
        m_bottomSpacer->setFixedHeight(bottomSpace());
    }
    const bool showDock = dockInPlay() && !m_dockHidden;
    if (showDock && !m_dock) {
        SiteMobileDockConfig dock;
        // A full-bleed page marks "/hub" whatever its own route is.
        dock.currentPath = m_config.fullBleed ? QStringLiteral("/hub") : currentPath();
        dock.onNavigate = m_config.onNavigate;
        m_dock = new SiteMobileDock(dock, this);
        // A child created after its parent is on screen stays hidden until it is shown.
        m_dock->show();
    } else if (!showDock && m_dock) {
        delete m_dock;
        m_dock = nullptr;
    }
    place();
}

// Relies on bodyTop and the dock being up to date, so callers go through refreshFrame. The raise
// calls run in order, which puts the action button above the dock and the dock above the header.
void NativeSiteShell::place()
{
    m_background->setGeometry(rect());
    const int top = bodyTop();
    QWidget *body = m_scroll ? static_cast<QWidget *>(m_scroll) : m_child.data();
    if (body)
        body->setGeometry(0, top, width(), height() - top);
    if (m_header) {
        // The header's form follows its own width, known here before it relayouts.
        const bool compact = SiteHeader::compactAt(width(), core::siteTextScale(this));
        m_header->setGeometry(0, 0, width(), compact ? SiteHeader::kCompactHeight : SiteHeader::kWideHeight);
        m_header->raise();
    }
    if (m_dock) {
        // In a shell 400 wide the dock starts at 12 and is 376 wide, with 8 free below it.
        m_dock->setGeometry(12, height() - 8 - SiteMobileDock::kHeight, width() - 24, SiteMobileDock::kHeight);
        m_dock->raise();
    }
    if (QWidget *action = m_config.floatingActionButton) {
        const QSize size = action->sizeHint();
        // With a dock the button ends 8 above the dock's top edge, without one 16 above the bottom
        // of the shell.
        const int lift = m_dock ? SiteMobileDock::kHeight + 16 : 16;
        action->setGeometry(width() - 16 - size.width(), height() - lift - size.height(), size.width(), size.height());
        action->raise();
    }
}

void NativeSiteShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Moving the children alone would not do: a new width can cross the narrow limit, which
    // changes the margins and the dock.
    refreshFrame();
}

// Does not move the scroll bar; only the header and dock react to the offset.
void NativeSiteShell::scrollTo(qreal offset)
{
    onScroll(offset);
}

void NativeSiteShell::onScroll(qreal offset)
{
    bool dockHidden = m_dockHidden;
    if (offset > kDockOffset) {
        const qreal distance = offset - m_lastOffset;
        // Steps under 3 leave the dock as it is: from 200 to 202 nothing changes, from 200 to 210
        // it hides, from 210 to 200 it returns.
        if (qAbs(distance) >= 3)
            dockHidden = distance > 0;
    } else {
        dockHidden = false;
    }
    // Updated on each call, even for a small step, so slow steps of 2 do not add up to a hide.
    m_lastOffset = offset;
    const bool scrolled = offset > kScrolledOffset;
    // Only a flip of either changes the frame, never each scroll step.
    if (scrolled == m_scrolled && dockHidden == m_dockHidden)
        return;
    const bool scrolledChanged = scrolled != m_scrolled;
    m_scrolled = scrolled;
    m_dockHidden = dockHidden;
    // Of the two flags the header uses only m_scrolled, for its overlay, so a flip of the dock
    // alone skips this.
    if (scrolledChanged)
        refreshHeader();
    refreshFrame();
}

} // namespace site_shell

#include "moc_native_site_shell.cpp"
