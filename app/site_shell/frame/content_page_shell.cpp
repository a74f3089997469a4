/*
 * Frames a page body with a header, status widgets and a scroll area, all derived from one stored
 * config. The setters change a config field and call rebuild(), which empties the two layouts,
 * fills them again and ends in place(), where the geometry is set by hand. Changes in the room's
 * account take the same path through an observer, which also refreshes the header. Body and
 * toolbar survive each rebuild; the other status widgets are made anew, so no pointer to them
 * should be kept across a setter call.
 */
#include "site_shell/frame/content_page_shell.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/site_room_access.h"
#include "site_shell/chrome/site_beian_links.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/site_background.h"
#include "site_shell/frame/site_pull_to_refresh.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_label.h"
#include "site_shell/navigation/site_header.h"
#include "site_shell/navigation/site_navigation_actions.h"
#include "site_shell/site_scroll_area.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// Top edge of the scroll area in narrow windows; place() positions the header there on its own, at
// y 10.
constexpr int kNarrowColumnTop = 80;

} // namespace

// The order matters: refreshHeader() and the room observer need m_header, and rebuild() does
// nothing until m_built is set, so it first runs when both layouts, the header and the reparented
// body exist.
ContentPageShell::ContentPageShell(ContentPageShellConfig config, QWidget *body, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_body(body)
{
    setObjectName(QStringLiteral("content-page-shell"));
    m_background = new SiteBackground(nullptr, this);
    m_fixed = new QWidget(this);
    m_fixed->setObjectName(QStringLiteral("content-page-fixed"));
    m_fixedLayout = new QVBoxLayout(m_fixed);
    m_fixedLayout->setContentsMargins(0, 0, 0, 0);
    m_fixedLayout->setSpacing(0);

    m_scroll = transparentScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("content-page-scroll"));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 12, 16, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(m_config.maxWidth);
    m_columnLayout = new QVBoxLayout(column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    row->addStretch(1);
    // The large stretch gives the column nearly all the width up to its maximum; what is left is
    // shared by the two outer stretches, which centres it. With 1568 pixels inside the margins and
    // a maximum of 1200, about 184 remain on each side.
    row->addWidget(column, 1000);
    row->addStretch(1);
    m_scroll->setWidget(content);
    // Has to follow setWidget(), which turns the automatic background fill on and would hide the
    // site background.
    content->setAutoFillBackground(false);
    // Pulling works while busy too: the reload decides what to do with a second start.
    m_pull = new SitePullToRefresh(m_scroll, [this] { return retry(); });

    SiteHeaderConfig header;
    header.onNavigate = m_config.onNavigate;
    header.routeName = m_config.routeName;
    m_header = new SiteHeader(header, this);
    refreshHeader();
    followRoom();
    if (m_body)
        m_body->setParent(column);
    if (m_config.toolbar)
        m_config.toolbar->setParent(column);
    m_built = true;
    m_topInColumn = isNarrow();
    rebuild();
}

// Looked up afresh at each call, because the shell may be built before it is placed under a
// context. The result may be null, and callers check it.
const core::SiteRoomAccess *ContentPageShell::room() const
{
    const core::AppContext *context = core::AppContext::of(this);
    if (!context)
        context = core::AppContext::of(parentWidget());
    return context ? context->siteRoom : nullptr;
}

// Also demands the account callback, since refreshHeader() calls it without a further check once
// this is true.
bool ContentPageShell::signedIn() const
{
    const core::SiteRoomAccess *room = this->room();
    return room && room->account && room->signedIn();
}

bool ContentPageShell::expired() const
{
    const core::SiteRoomAccess *room = this->room();
    return room && room->expired && room->expired();
}

// Measures the window, not the shell, so a shell inside a wider window follows that window. A
// width of exactly 860 still counts as narrow.
bool ContentPageShell::isNarrow() const
{
    return window()->width() <= kNarrowWidth;
}

void ContentPageShell::setError(const QString &error)
{
    m_config.error = error;
    rebuild();
}

void ContentPageShell::setNotice(const QString &notice)
{
    m_config.notice = notice;
    rebuild();
}

void ContentPageShell::setBusy(bool busy)
{
    m_config.busy = busy;
    rebuild();
}

// The config holds the bar by a plain pointer, so a page must take its bar off here before
// deleting it. The old bar keeps its current parent widget and is destroyed with it unless the
// page moves it elsewhere.
void ContentPageShell::setToolbar(QWidget *toolbar)
{
    if (toolbar == m_config.toolbar)
        return;
    if (QWidget *old = m_config.toolbar) {
        // Out of the layouts first: a rebuild deletes what it does not keep.
        m_columnLayout->removeWidget(old);
        m_fixedLayout->removeWidget(old);
        old->hide();
    }
    m_config.toolbar = toolbar;
    if (toolbar)
        toolbar->setParent(m_columnLayout->parentWidget());
    rebuild();
}

// Starts from the header's present config so that onNavigate and routeName are kept; without a
// signed-in account the name and role are cleared.
void ContentPageShell::refreshHeader()
{
    const core::SiteRoomAccess *room = this->room();
    const bool signedIn = this->signedIn();
    SiteHeaderConfig header = m_header->config();
    header.accountName = signedIn ? std::optional<QString>(room->account()->displayName()) : std::nullopt;
    header.accountRole = signedIn ? std::optional<QString>(room->account()->role) : std::nullopt;
    header.onLogin = [this] {
        // Asked at the time of the click, not when the header was last refreshed.
        if (this->signedIn()) {
            if (m_config.onNavigate)
                m_config.onNavigate(QStringLiteral("/user"));
        } else {
            showSiteLoginFrom(this);
        }
    };
    m_header->setConfig(header);
}

QWidget *ContentPageShell::makeBanner()
{
    auto *banner = new core::SiteCard(nullptr, 14);
    banner->setObjectName(QStringLiteral("content-page-expired"));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *message = new SiteLabel(QStringLiteral("登录已过期，本机草稿已保留。"), SiteLabel::Tone::Ink, 14);
    message->setWordWrap(true);
    layout->addWidget(message, 1);
    m_signInAgain = new QPushButton(core::siteTranslate(this, QStringLiteral("重新登录")));
    m_signInAgain->setProperty("siteVariant", QStringLiteral("text"));
    connect(m_signInAgain, &QPushButton::clicked, this, [this] { showSiteLoginFrom(this); });
    layout->addWidget(m_signInAgain);
    banner->setChild(row);
    return banner;
}

// Rebuilding everything keeps the order of the widgets fixed whichever field changed. The members
// for the temporary widgets are QPointers, which turn null when the old widgets are deleted.
void ContentPageShell::rebuild()
{
    if (!m_built)
        return;
    m_topInColumn = isNarrow();
    QList<QWidget *> kept = {m_body.data()};
    if (m_config.toolbar)
        kept.append(m_config.toolbar);
    clearLayout(m_columnLayout, kept);
    clearLayout(m_fixedLayout, kept);

    // Only the progress bar, banner and toolbar change place with the width. The notice, error
    // card and body go into the scrolling column in both cases.
    QVBoxLayout *top = m_topInColumn ? m_columnLayout : m_fixedLayout;
    if (m_config.busy) {
        m_progress = new QProgressBar;
        m_progress->setObjectName(QStringLiteral("content-page-progress"));
        // An empty range puts the bar into Qt's busy mode, which shows no percentage.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(2);
        top->addWidget(m_progress);
    }
    if (expired()) {
        m_banner = makeBanner();
        top->addWidget(m_banner);
    }
    if (m_config.toolbar) {
        top->addWidget(m_config.toolbar);
        top->addSpacing(14);
        // Moving a widget to another parent hides it, so bar and body need an explicit show.
        m_config.toolbar->show();
    }
    if (!m_config.notice.isEmpty()) {
        m_noticeLine = new SiteLabel(m_config.notice, SiteLabel::Tone::Muted, 14);
        m_noticeLine->setObjectName(QStringLiteral("content-page-notice"));
        m_noticeLine->setWordWrap(true);
        m_columnLayout->addWidget(m_noticeLine);
        m_columnLayout->addSpacing(16);
    }
    if (!m_config.error.isEmpty()) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *text = new SiteLabel(m_config.error, SiteLabel::Tone::Ink, 14);
        text->setTranslate(false);
        text->setWordWrap(true);
        layout->addWidget(text, 1);
        m_retry = new QPushButton(core::siteTranslate(this, QStringLiteral("重试")));
        m_retry->setProperty("siteVariant", QStringLiteral("text"));
        // Stays right without further upkeep, since setBusy() rebuilds the card.
        m_retry->setEnabled(!m_config.busy);
        connect(m_retry, &QPushButton::clicked, this, [this] {
            detachNavigationTask(retry());
        });
        layout->addWidget(m_retry);
        m_errorCard = new core::SiteCard(row, 16);
        m_errorCard->setObjectName(QStringLiteral("content-page-error"));
        m_columnLayout->addWidget(m_errorCard);
        m_columnLayout->addSpacing(16);
    }
    if (m_body) {
        m_columnLayout->addWidget(m_body);
        m_body->show();
    }
    m_columnLayout->addWidget(new SiteBeianFooter);
    // Takes up spare height, so that a short page stays at the top.
    m_columnLayout->addStretch(1);
    place();
}

// Serves both the retry button and the pull gesture. Without onRetry the task ends at once; the
// busy state is left to the page.
QCoro::Task<void> ContentPageShell::retry()
{
    if (m_config.onRetry)
        co_await m_config.onRetry();
}

// Wide windows stack header, fixed block and scroll area. At a width of 1600 and a maximum of 1200
// the fixed block starts at x 200. When its layout is empty it gets height 0 and is hidden, and
// the scroll area begins directly below the header.
void ContentPageShell::place()
{
    m_background->setGeometry(rect());
    if (m_topInColumn) {
        m_fixed->hide();
        m_scroll->setGeometry(0, kNarrowColumnTop, width(), height() - kNarrowColumnTop);
        m_header->setGeometry(12, 10, width() - 24, SiteHeader::kCompactHeight);
    } else {
        const int headerHeight = SiteHeader::compactAt(width(), core::siteTextScale(this)) ? SiteHeader::kCompactHeight
                                                                                             : SiteHeader::kWideHeight;
        m_header->setGeometry(0, 0, width(), headerHeight);
        const int fixedWidth = qMin(m_config.maxWidth, width());
        const int fixedHeight = m_fixedLayout->count() ? m_fixed->sizeHint().height() : 0;
        m_fixed->setGeometry((width() - fixedWidth) / 2, headerHeight, fixedWidth, fixedHeight);
        m_fixed->setVisible(fixedHeight > 0);
        m_scroll->setGeometry(0, headerHeight + fixedHeight, width(), height() - headerHeight - fixedHeight);
    }
    m_header->raise();
}

// Returns true just once, when the observer is attached; false means either already following or
// no observable room yet. That lets showEvent() refresh only when the room has newly been found.
bool ContentPageShell::followRoom()
{
    if (m_followingRoom)
        return false;
    const core::SiteRoomAccess *room = this->room();
    if (!room || !room->observe)
        return false;
    m_followingRoom = true;
    room->observe(this, [this] {
        refreshHeader();
        rebuild();
    });
    return true;
}

void ContentPageShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (followRoom()) {
        refreshHeader();
        rebuild();
    }
}

void ContentPageShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Crossing the limit moves widgets between the two layouts and so needs a rebuild, as from 900
    // to 850. From 850 to 800 only the geometry changes.
    if (isNarrow() != m_topInColumn)
        rebuild();
    else
        place();
}

} // namespace site_shell

#include "moc_content_page_shell.cpp"
