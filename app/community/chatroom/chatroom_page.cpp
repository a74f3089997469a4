/*
 * Shows the chatroom: a channel panel, a main column with timeline and composer, and a member
 * panel. The session holds the state; its changed signal leads to sessionChanged, which syncs the
 * timeline and then has refresh rewrite the labels, the lists and the composer from the session.
 * Typed text goes the other way, into the session's draft. The panels are placed by arrange
 * instead of a layout: side by side on a wide page, as sliding drawers over a dimmer on a compact
 * one. Network work runs in detached coroutines that check the page still exists before touching
 * it again.
 */
#include "community/chatroom/chatroom_page.h"

#include "community/chatroom/chatroom_message_rules.h"
#include "community/chatroom/chatroom_session.h"
#include "community/chatroom/chatroom_timeline.h"
#include "community/chatroom/community_chatroom_logging.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/theme_transition.h"
#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "core/bundle_assets.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_dialogs.h"
#include "site_shell/site_labels.h"

#include <QDialog>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace community {

using core::Json;

namespace {

constexpr int kChannelPanelWidth = 230;
constexpr int kMemberPanelWidth = 220;
constexpr int kHeaderHeight = 56;
// Counted in scroll bar units, which are pixels here because the timeline scrolls per pixel. At
// this distance or more from the newest end, an arriving message brings up the jump button.
constexpr int kNewBelowDistance = 85;
constexpr int kDrawerSlideMillis = 250;

// The channel panel's header: the gathering picture, darkened so white text reads on it; a dark
// gradient while the bundle has no such picture.
class PanelHeader : public QWidget
{
public:
    explicit PanelHeader(QWidget *parent)
        : QWidget(parent)
        , m_picture(core::bundleAssetPath(QStringLiteral("assets/images/navigation/plaza-gathering.webp")))
    {
        setObjectName(QStringLiteral("chatroomPanelHeader"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_picture.isNull()) {
            QLinearGradient shade(0, 0, width(), height());
            shade.setColorAt(0, QColor(0xFF33405E));
            shade.setColorAt(1, QColor(0xFF1D2433));
            painter.fillRect(rect(), shade);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size = m_picture.size();
        // The larger ratio makes the picture cover the header, and what sticks out is cut off
        // evenly. A 460 by 104 picture on a 230 by 104 header gives max(0.5, 1) = 1, so it is
        // drawn 460 wide from x = -115.
        const qreal scale = std::max(width() / size.width(), height() / size.height());
        const QSizeF shown = size * scale;
        painter.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_picture);
        painter.fillRect(rect(), QColor(0, 0, 0, 140));
    }

private:
    QImage m_picture;
};

} // namespace

ChatroomPage::ChatroomPage(core::AppContext &context, core::Session &controller,
                           std::optional<QString> channel, const core::Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(controller)
    , m_session(new ChatroomSession(controller, channel, clock, this))
{
    // The model and the delegate have to exist before buildMainColumn, which hands both to the
    // list view and connects the delegate's signals.
    m_model = new ChatroomTimelineModel(*m_session, this);
    m_delegate = new ChatroomMessageDelegate({}, this);
    buildChannelPanel();
    buildMainColumn();
    buildMemberPanel();
    m_dimmer = new QWidget(this);
    m_dimmer->setObjectName(QStringLiteral("chatroomDimmer"));
    m_dimmer->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 110);"));
    // The dimmer is a plain widget, so its mouse presses are picked up in eventFilter, where they
    // close the open drawer.
    m_dimmer->installEventFilter(this);
    m_dimmer->hide();

    // Channel and identity together name the draft on screen. Setting the pair here keeps the
    // first changed signal from being taken for a switch, unless one of the two really differs by
    // then.
    m_draftShown = m_session->channel() + u'|' + m_session->identity();
    connect(m_session, &ChatroomSession::changed, this, &ChatroomPage::sessionChanged);
    if (m_context.isTopRoute)
        connect(&m_context, &core::AppContext::topRouteChanged, this, &ChatroomPage::updateActivation);
    if (m_context.lifecycle) {
        // While the foreground state is unknown the page counts as being in front.
        m_resumed = m_context.lifecycle->foreground().value_or(true);
        connect(m_context.lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            m_resumed = foreground;
            updateActivation();
        });
    }
    if (m_context.locale)
        connect(m_context.locale, &core::LocaleController::changed, this, &ChatroomPage::refresh);
    resize(1280, 820);
    refresh();
    // Queued, so the route is first asked about this page after the constructor has returned and
    // the event loop runs again.
    QMetaObject::invokeMethod(this, &ChatroomPage::updateActivation, Qt::QueuedConnection);
}

ChatroomPage::~ChatroomPage()
{
    // Children closing on their way out (an open dialog) report a route change: this page is
    // half gone by then.
    disconnect(&m_context, nullptr, this, nullptr);
    disconnect(m_session, nullptr, this, nullptr);
    m_session->dispose();
}

QString ChatroomPage::language() const
{
    return m_context.locale ? m_context.locale->language() : core::siteLanguageOf(this);
}

QString ChatroomPage::t(const QString &key) const
{
    // Channel and status keys are built at run time, so an unknown one shows as it is.
    return core::siteMessage(language(), QStringLiteral("chatroom.") + key, key);
}

void ChatroomPage::updateActivation()
{
    // Without a route check the page counts as the current one. The session is active only while
    // the page is both the top route and in the foreground, so either change has to pass through
    // here.
    m_routeCurrent = !m_context.isTopRoute || m_context.isTopRoute(this);
    m_session->activate(m_routeCurrent && m_resumed);
}

void ChatroomPage::buildChannelPanel()
{
    m_channelPanel = new QWidget(this);
    m_channelPanel->setObjectName(QStringLiteral("chatroomChannels"));
    m_channelPanel->setAttribute(Qt::WA_StyledBackground);
    m_channelPanel->setStyleSheet(QStringLiteral(
        "#chatroomChannels { background: #1d2433; } #chatroomChannels QLabel { color: rgba(255,255,255,200); }"
        "#chatroomChannels QPushButton { color: white; text-align: left; border: none; padding: 8px 12px; border-radius: 8px; }"
        "#chatroomChannels QPushButton:checked { background: rgba(255,255,255,40); }"));
    auto *layout = new QVBoxLayout(m_channelPanel);
    layout->setContentsMargins(12, 0, 12, 12);
    auto *header = new PanelHeader(m_channelPanel);
    header->setFixedHeight(104);
    auto *headerRow = new QHBoxLayout(header);
    auto *logo = new QToolButton(header);
    logo->setIcon(QIcon(core::bundleAssetPath(QStringLiteral("assets/images/sakura/sakura-moon-logo.webp"))));
    logo->setIconSize(QSize(34, 34));
    logo->setAutoRaise(true);
    connect(logo, &QToolButton::clicked, this, [this] { m_context.navigate(QStringLiteral("/hub")); });
    m_panelTitle = new QLabel(header);
    QFont bold = m_panelTitle->font();
    bold.setBold(true);
    m_panelTitle->setFont(bold);
    headerRow->addWidget(logo);
    headerRow->addWidget(m_panelTitle, 1);
    layout->addWidget(header);
    m_channelsLabel = new QLabel(m_channelPanel);
    layout->addWidget(m_channelsLabel);
    // The buttons are created in the order of channelNames(), and refreshChannels pairs them with
    // the names by index. Adding or sorting buttons on their own would label the wrong ones.
    for (const QString &name : ChatroomSession::channelNames()) {
        auto *button = new QPushButton(m_channelPanel);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("channel_") + name);
        connect(button, &QPushButton::clicked, this, [this, name] {
            closeDrawers();
            m_session->select(name);
            // A click toggles a checkable button, so picking the channel already shown would
            // uncheck it. Refreshing sets the checked state from the session again.
            refresh();
        });
        m_channelButtons.append(button);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    m_statusLine = new QLabel(m_channelPanel);
    layout->addWidget(m_statusLine);
    auto *growth = new QHBoxLayout;
    auto *growthText = new QVBoxLayout;
    m_growthTitle = new QLabel(m_channelPanel);
    m_growthLine = site_shell::wrappingLabel({}, m_channelPanel);
    growthText->addWidget(m_growthTitle);
    growthText->addWidget(m_growthLine);
    growth->addLayout(growthText, 1);
    m_manageButton = new QToolButton(m_channelPanel);
    m_manageButton->setText(QStringLiteral("🛡"));
    connect(m_manageButton, &QToolButton::clicked, this, [this] {
        // The coroutine outlives the click handler, so it runs detached, with a handler for a
        // failure that escapes it.
        core::runDetached(manage(), core::logDroppedFailure(lcCommunityChatroom(), "moderation list not shown"));
    });
    growth->addWidget(m_manageButton);
    layout->addLayout(growth);
}

void ChatroomPage::buildMainColumn()
{
    m_main = new QWidget(this);
    auto *column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_wideHeader = new QWidget(m_main);
    m_wideHeader->setFixedHeight(kHeaderHeight);
    auto *wide = new QHBoxLayout(m_wideHeader);
    wide->setContentsMargins(16, 0, 12, 0);
    m_channelTitle = new QLabel(m_wideHeader);
    QFont bold = m_channelTitle->font();
    bold.setBold(true);
    m_channelTitle->setFont(bold);
    m_topic = new QLabel(m_wideHeader);
    m_topic->setMinimumWidth(0);
    // With the width hint ignored, a long topic is cut off instead of forcing the column wider;
    // the stretch gives it whatever room the title and the members button leave.
    m_topic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wide->addWidget(m_channelTitle);
    wide->addWidget(m_topic, 1);

    m_compactHeader = new QWidget(m_main);
    m_compactHeader->setFixedHeight(kHeaderHeight);
    auto *compact = new QHBoxLayout(m_compactHeader);
    compact->setContentsMargins(8, 0, 12, 0);
    auto *logo = new QToolButton(m_compactHeader);
    logo->setIcon(QIcon(core::bundleAssetPath(QStringLiteral("assets/images/sakura/sakura-moon-logo.webp"))));
    logo->setIconSize(QSize(34, 34));
    logo->setAutoRaise(true);
    connect(logo, &QToolButton::clicked, this, [this] { m_context.navigate(QStringLiteral("/hub")); });
    m_channelMenuButton = new QToolButton(m_compactHeader);
    m_channelMenuButton->setAutoRaise(true);
    m_channelMenuButton->setFont(bold);
    connect(m_channelMenuButton, &QToolButton::clicked, this, &ChatroomPage::openChannelDrawer);
    compact->addWidget(logo);
    compact->addWidget(m_channelMenuButton);
    compact->addStretch(1);
    // Both headers get their own members button, as one widget cannot sit in two rows. The new
    // button's parent comes from the row, which works because each layout was constructed on its
    // header widget.
    for (QBoxLayout *row : {static_cast<QBoxLayout *>(wide), static_cast<QBoxLayout *>(compact)}) {
        auto *members = new QToolButton(row->parentWidget());
        members->setText(QStringLiteral("👥"));
        members->setAutoRaise(true);
        connect(members, &QToolButton::clicked, this, &ChatroomPage::toggleMembers);
        row->addWidget(members);
        m_membersButtons.append(members);
    }
    column->addWidget(m_wideHeader);
    column->addWidget(m_compactHeader);
    auto *divider = new QFrame(m_main);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    m_emptyState = new QWidget(m_main);
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->addStretch(1);
    auto *tag = new QLabel(m_emptyState);
    tag->setText(QStringLiteral("#"));
    tag->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel(m_emptyState);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = site_shell::wrappingLabel({}, m_emptyState);
    m_emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(tag);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    column->addWidget(m_emptyState, 1);

    m_olderButton = new QPushButton(m_main);
    connect(m_olderButton, &QPushButton::clicked, this, [this] {
        core::runDetached(m_session->earlier(), core::logDroppedFailure(lcCommunityChatroom(), "older messages"));
    });
    column->addWidget(m_olderButton);
    m_timeline = new QListView(m_main);
    m_timeline->setModel(m_model);
    m_timeline->setItemDelegate(m_delegate);
    // The anchor arithmetic in syncTimeline and the distance in distanceFromNewest mix bar values
    // with pixel positions. Scrolling per item would make the bar count rows and break both.
    m_timeline->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_timeline->setUniformItemSizes(false);
    m_timeline->setSelectionMode(QAbstractItemView::NoSelection);
    m_timeline->setFrameShape(QFrame::NoFrame);
    m_timeline->setWordWrap(true);
    connect(m_timeline->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatroomPage::scrolled);
    // A late avatar changes no model data, so the viewport has to be told to repaint.
    connect(m_delegate, &ChatroomMessageDelegate::avatarArrived, m_timeline->viewport(), qOverload<>(&QWidget::update));
    connect(m_delegate, &ChatroomMessageDelegate::actionsRequested, this, &ChatroomPage::showActionsMenu);
    // No key or click of the view's own opens an editor; editing starts through the delegate's
    // bodyPressed signal, connected next.
    m_timeline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_delegate, &ChatroomMessageDelegate::bodyPressed, m_timeline,
            [this](const QModelIndex &index) { m_timeline->edit(index); });
    column->addWidget(m_timeline, 1);

    auto *composer = new QWidget(m_main);
    auto *stack = new QVBoxLayout(composer);
    stack->setContentsMargins(12, 8, 12, 12);
    // The composer stacks the jump button, the error, the guest row, the reply row and the send
    // row. refreshComposer shows or hides them; the guest and send rows exclude each other by
    // sign-in state.
    m_jumpButton = new QPushButton(composer);
    connect(m_jumpButton, &QPushButton::clicked, this, &ChatroomPage::jumpToNewest);
    m_errorLabel = site_shell::wrappingLabel({}, composer);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #d9534f;"));
    stack->addWidget(m_jumpButton, 0, Qt::AlignHCenter);
    stack->addWidget(m_errorLabel);

    m_guestRow = new QWidget(composer);
    auto *guest = new QHBoxLayout(m_guestRow);
    guest->setContentsMargins(0, 0, 0, 0);
    m_guestLabel = site_shell::wrappingLabel({}, m_guestRow);
    m_loginButton = new QPushButton(m_guestRow);
    connect(m_loginButton, &QPushButton::clicked, this, [this] {
        // The sign-in hook may be unset, in which case the button does nothing.
        if (m_context.showSiteLogin)
            core::runDetached(m_context.showSiteLogin(this), core::logDroppedFailure(lcCommunityChatroom(), "sign-in"));
    });
    guest->addWidget(m_guestLabel, 1);
    guest->addWidget(m_loginButton);
    stack->addWidget(m_guestRow);

    m_replyRow = new QWidget(composer);
    auto *reply = new QHBoxLayout(m_replyRow);
    reply->setContentsMargins(0, 0, 0, 0);
    m_replyLabel = new QLabel(m_replyRow);
    m_replyClose = new QToolButton(m_replyRow);
    m_replyClose->setText(QStringLiteral("×"));
    // An empty optional takes the reply target off the draft and leaves the typed text alone.
    connect(m_replyClose, &QToolButton::clicked, this, [this] { m_session->setReply(std::nullopt); });
    reply->addWidget(m_replyLabel, 1);
    reply->addWidget(m_replyClose);
    stack->addWidget(m_replyRow);

    m_sendRow = new QWidget(composer);
    auto *send = new QHBoxLayout(m_sendRow);
    send->setContentsMargins(0, 0, 0, 0);
    m_mentionButton = new QToolButton(m_sendRow);
    m_mentionButton->setIcon(QIcon(core::bundleAssetPath(QStringLiteral("assets/images/sakura/venloe-portrait.webp"))));
    m_mentionButton->setIconSize(QSize(28, 28));
    connect(m_mentionButton, &QToolButton::clicked, this, &ChatroomPage::runMention);
    m_field = new site_shell::SiteComposerField({.enterSends = true, .minLines = 1, .maxLines = 4, .maxCharacters = 4000},
                                                m_sendRow);
    connect(m_field, &QPlainTextEdit::textChanged, this, &ChatroomPage::editComposer);
    // The enter key and the send button both start the same coroutine on the session, which reads
    // the text from the draft that editComposer keeps up to date.
    connect(m_field, &site_shell::SiteComposerField::sendRequested, this, [this] {
        core::runDetached(m_session->send(), core::logDroppedFailure(lcCommunityChatroom(), "send"));
    });
    m_sendButton = new QPushButton(m_sendRow);
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        core::runDetached(m_session->send(), core::logDroppedFailure(lcCommunityChatroom(), "send"));
    });
    send->addWidget(m_mentionButton);
    send->addWidget(m_field, 1);
    send->addWidget(m_sendButton);
    stack->addWidget(m_sendRow);
    column->addWidget(composer);
}

void ChatroomPage::buildMemberPanel()
{
    m_memberPanel = new QWidget(this);
    m_memberPanel->setObjectName(QStringLiteral("chatroomMembers"));
    m_memberPanel->setAttribute(Qt::WA_StyledBackground);
    // The id selector confines the background and the left border to the panel itself. A
    // declaration without a selector would pass on to the labels and buttons inside it.
    m_memberPanel->setStyleSheet(QStringLiteral("#chatroomMembers { background: palette(window); border-left: 1px solid palette(mid); }"));
    auto *layout = new QVBoxLayout(m_memberPanel);
    auto *header = new QHBoxLayout;
    m_memberHeader = new QLabel(m_memberPanel);
    m_memberClose = new QToolButton(m_memberPanel);
    m_memberClose->setText(QStringLiteral("×"));
    connect(m_memberClose, &QToolButton::clicked, this, [this] {
        // The panel has two kinds of open state: on a compact page it is a drawer tracked by
        // m_drawer, on a wide one a fixed column tracked by m_membersOpen. Closing has to change
        // the one that arrange reads for the current width.
        if (isCompact()) {
            closeDrawers();
        } else {
            m_membersOpen = false;
            arrange();
        }
    });
    header->addWidget(m_memberHeader, 1);
    header->addWidget(m_memberClose);
    layout->addLayout(header);
    m_companionEntry = new QPushButton(m_memberPanel);
    m_companionEntry->setIcon(QIcon(core::bundleAssetPath(QStringLiteral("assets/images/sakura/venloe-portrait.webp"))));
    m_companionEntry->setIconSize(QSize(32, 32));
    m_companionEntry->setStyleSheet(QStringLiteral("text-align: left;"));
    connect(m_companionEntry, &QPushButton::clicked, this, [this] {
        // The drawer covers part of the composer, so it is put away before the field takes the
        // focus.
        if (isCompact())
            closeDrawers();
        runMention();
    });
    layout->addWidget(m_companionEntry);
    m_memberList = new QVBoxLayout;
    layout->addLayout(m_memberList);
    m_noMembers = site_shell::wrappingLabel({}, m_memberPanel);
    layout->addWidget(m_noMembers);
    layout->addStretch(1);
}

void ChatroomPage::sessionChanged()
{
    // A switch of channel or account starts over: nothing seen yet, no mark for new messages, and
    // the member column closed.
    const QString shown = m_session->channel() + u'|' + m_session->identity();
    if (shown != m_draftShown) {
        m_lastSeenId = 0;
        m_newBelow = false;
        m_membersOpen = false;
        m_draftShown = shown;
        // Queued so that it runs after the rows of the new channel have been synced below;
        // scrolling now would still act on the old ones.
        QMetaObject::invokeMethod(this, &ChatroomPage::jumpToNewest, Qt::QueuedConnection);
    }
    const qint64 newest = m_session->messageIds().empty() ? 0 : m_session->messageIds().back();
    // Measured before the sync, since new rows raise the bar's maximum and would make a reader at
    // the newest end look far away from it.
    const int distanceBefore = distanceFromNewest();
    syncTimeline();
    // If the newest id goes from 40 to 41 while the reader is 300 pixels up, the mark is set; at
    // 30 pixels it is not. A last seen id of 0 means a first load, which marks nothing.
    if (m_lastSeenId != 0 && m_lastSeenId < newest && distanceBefore >= kNewBelowDistance)
        m_newBelow = true;
    m_lastSeenId = newest;
    refresh();
}

int ChatroomPage::distanceFromNewest() const
{
    const QScrollBar *bar = m_timeline->verticalScrollBar();
    // Zero at the newest end, growing as the reader scrolls up towards older messages.
    return bar->maximum() - bar->value();
}

void ChatroomPage::syncTimeline()
{
    // Keep what is on screen where it is, unless the timeline sits at the newest end.
    const bool atNewest = distanceFromNewest() <= 1;
    // The topmost visible message serves as the anchor. It is remembered by id because older
    // messages inserted above it shift the row numbers.
    const QModelIndex top = m_timeline->indexAt(QPoint(1, 1));
    const qint64 anchorId = top.isValid() ? m_model->idAt(top.row()) : 0;
    const int anchorOffset = top.isValid() ? m_timeline->visualRect(top).top() : 0;
    m_model->sync();
    // Lays the rows out at once, so that the bar's range and the rectangles read below already
    // include the new rows.
    m_timeline->doItemsLayout();
    if (atNewest) {
        m_timeline->scrollToBottom();
        return;
    }
    const int row = anchorId ? m_model->rowOf(anchorId) : -1;
    // The anchor itself may have left the store, for example when a snapshot after a gap replaced
    // it. The bar then stays as the layout left it.
    if (row < 0)
        return;
    const QRect now = m_timeline->visualRect(m_model->index(row));
    QScrollBar *bar = m_timeline->verticalScrollBar();
    // If the anchor stood at -10 and older messages pushed it to 590, the bar moves on by 600 and
    // the anchor is back at -10.
    bar->setValue(bar->value() + now.top() - anchorOffset);
}

void ChatroomPage::scrolled()
{
    // Testing the mark first keeps ordinary scrolling from refreshing the whole page at each step.
    if (m_newBelow && distanceFromNewest() < kNewBelowDistance) {
        m_newBelow = false;
        refresh();
    }
}

void ChatroomPage::jumpToNewest()
{
    m_timeline->scrollToBottom();
    // If the bar moved, scrolled has usually cleared the mark by now. This covers the case where
    // the bar was already at its end and sent no signal.
    if (m_newBelow) {
        m_newBelow = false;
        refresh();
    }
}

void ChatroomPage::editComposer()
{
    ChannelDraft &draft = m_session->draft();
    const QString text = m_field->toPlainText();
    // QPlainTextEdit also reports changes of formatting, which leave the text equal and need no
    // refresh.
    if (draft.text == text)
        return;
    draft.text = text;
    refreshComposer();
}

// Brings the labels, lists and composer in line with the session and the language. It can be
// called at any time after the constructor has built the widgets, and it ends in arrange because
// visibility also depends on the width.
void ChatroomPage::refresh()
{
    const QString lang = language();
    if (lang != m_lookLanguage) {
        m_lookLanguage = lang;
        // The delegate asks this function for a message's actions when it needs them. It reads the
        // session and the account at that moment, so signing in or becoming a moderator needs no
        // new look; only a change of language does.
        m_delegate->setLook({lang, [this](const Json &message) {
                                 return messageActionKinds(message, m_session->signedIn(),
                                                           m_controller.account() ? m_controller.account()->id : QString(),
                                                           m_session->moderator());
                             }});
        // Text in another language can need other row heights, so the rows are measured again.
        m_timeline->doItemsLayout();
    }
    const std::optional<QString> cookie = m_controller.siteClient().cookie();
    // Set on each refresh because the site address and the cookie can change with the session.
    // Without a cookie the header list is empty, and no blank Cookie header is passed on.
    m_delegate->setAvatarSource(m_controller.settings().siteUrl,
                                cookie ? site_shell::HeaderList{{QByteArrayLiteral("Cookie"), cookie->toUtf8()}}
                                       : site_shell::HeaderList());
    const QString channelName = t(QStringLiteral("channel_") + m_session->channel());
    m_channelTitle->setText(QStringLiteral("#  ") + channelName);
    m_topic->setText(t(QStringLiteral("topic_") + m_session->channel()));
    m_channelMenuButton->setText(QStringLiteral("#  ") + channelName + QStringLiteral(" ▾"));
    const QString membersTip = t(QStringLiteral("online")) + QStringLiteral(" · ") + QString::number(m_session->members().size());
    for (QToolButton *button : m_membersButtons)
        button->setToolTip(membersTip);

    const bool empty = m_session->messageIds().empty();
    // The empty state and the timeline share the same place in the column, so exactly one of them
    // is visible.
    m_emptyState->setVisible(empty);
    m_timeline->setVisible(!empty);
    const bool live = m_session->status() == u"live";
    // A live channel without messages invites the first one. In any other state the status itself
    // is the text key, and the channel's name stands beneath it.
    m_emptyTitle->setText(live ? t(QStringLiteral("first")) : t(m_session->status()));
    m_emptyText->setText(live ? t(QStringLiteral("invite")) : channelName);
    m_olderButton->setVisible(!empty && m_session->hasOlder());
    m_olderButton->setText(t(QStringLiteral("older")));
    m_olderButton->setEnabled(!m_session->loadingOlder());
    // Some of what the delegate draws, such as its avatar source, changes without the model
    // reporting anything, so the visible rows are repainted here.
    m_timeline->viewport()->update();
    refreshChannels();
    refreshMembers();
    refreshComposer();
    arrange();
}

void ChatroomPage::refreshChannels()
{
    m_panelTitle->setText(t(QStringLiteral("title")));
    m_channelsLabel->setText(t(QStringLiteral("channels")));
    for (int i = 0; i < m_channelButtons.size(); ++i) {
        const QString &name = ChatroomSession::channelNames().at(i);
        // A dot after the name marks a channel listed in the session's activity.
        const bool marked = m_session->activity().contains(name);
        m_channelButtons[i]->setText(QStringLiteral("#  ") + t(QStringLiteral("channel_") + name) + (marked ? QStringLiteral("  •") : QString()));
        m_channelButtons[i]->setChecked(name == m_session->channel());
    }
    const bool live = m_session->status() == u"live";
    m_statusLine->setText(QStringLiteral("●  ") + t(m_session->status()));
    m_statusLine->setStyleSheet(live ? QStringLiteral("color: #A7D9C3;") : QStringLiteral("color: rgba(255,255,255,150);"));
    m_growthTitle->setText(QStringLiteral("✦ ") + t(QStringLiteral("growth")));
    // The "+5 XP" belongs to the second choice alone: before the reward the line shows the xp text
    // with it, afterwards just the awarded text.
    m_growthLine->setText(m_session->rewarded() ? t(QStringLiteral("awarded")) : t(QStringLiteral("xp")) + QStringLiteral(" +5 XP"));
    m_manageButton->setVisible(m_session->moderator());
    m_manageButton->setToolTip(t(QStringLiteral("manage")));
}

void ChatroomPage::refreshMembers()
{
    const Json &members = m_session->members();
    m_memberHeader->setText(t(QStringLiteral("online")) + QStringLiteral(" · ") + QString::number(members.size()));
    m_memberClose->setToolTip(t(QStringLiteral("close")));
    m_companionEntry->setText(t(QStringLiteral("venloe")) + u'\n' + t(QStringLiteral("aiHint")));
    // The names are built anew each time; without clearing, every refresh would add the whole list
    // again. Only this inner layout is emptied, so the companion entry above and the note below
    // stay.
    site_shell::clearLayout(m_memberList);
    for (const Json &member : members) {
        auto *name = new QLabel(m_memberPanel);
        name->setText(core::jsonText(member, "name"));
        m_memberList->addWidget(name);
    }
    m_noMembers->setText(t(QStringLiteral("noMembers")));
    m_noMembers->setVisible(members.empty());
}

void ChatroomPage::refreshComposer()
{
    const ChannelDraft &draft = m_session->draft();
    // The draft decides what the field shows, which matters after a channel switch or a mention.
    // Typing arrives here with both already equal, so the field is not rewritten under the cursor.
    // Blocking its signals keeps this write from returning through editComposer.
    if (m_field->toPlainText() != draft.text) {
        const QSignalBlocker quiet(m_field);
        m_field->replaceText(draft.text);
    }
    const bool signedIn = m_session->signedIn();
    m_jumpButton->setVisible(m_newBelow);
    m_jumpButton->setText(t(QStringLiteral("jump")));
    m_errorLabel->setVisible(!m_session->error().isEmpty());
    m_errorLabel->setText(m_session->error());
    m_guestRow->setVisible(!signedIn);
    m_guestLabel->setText(t(QStringLiteral("guest")));
    m_loginButton->setText(t(QStringLiteral("login")));
    m_sendRow->setVisible(signedIn);
    // A guest sees no reply row even if the draft still has a target.
    m_replyRow->setVisible(signedIn && draft.replyTo.has_value());
    if (draft.replyTo) {
        const auto answered = m_session->messages().find(*draft.replyTo);
        // The answered message may no longer be stored. The row then stays, with an empty name
        // after the dot, so that the reply can still be cancelled.
        const QString speaker =
            answered == m_session->messages().end() ? QString() : chatroomSpeaker(language(), answered->second.message);
        m_replyLabel->setText(t(QStringLiteral("reply")) + QStringLiteral(" · ") + speaker);
    }
    m_replyClose->setToolTip(t(QStringLiteral("cancel")));
    m_mentionButton->setToolTip(t(QStringLiteral("mention")) + QStringLiteral(" · ") + t(QStringLiteral("free")));
    m_mentionButton->setEnabled(!draft.sending);
    m_field->setPlaceholderText(t(QStringLiteral("placeholder")) + QStringLiteral(" #") + t(QStringLiteral("channel_") + m_session->channel()) + QStringLiteral("…"));
    // While a message is on its way the field is locked, so the text being sent and the draft
    // cannot drift apart through typing.
    m_field->setReadOnly(draft.sending);
    m_sendButton->setText(t(QStringLiteral("send")));
    m_sendButton->setToolTip(t(QStringLiteral("send")));
    // Text of spaces or line breaks alone trims to nothing and leaves the button disabled.
    m_sendButton->setEnabled(!draft.sending && !m_field->toPlainText().trimmed().isEmpty());
}

void ChatroomPage::arrange()
{
    // Places the main column, both panels and the dimmer for the current width and drawer state.
    // It computes everything from the members, so resizing, toggling and each frame of a slide can
    // call it alike.
    const bool compact = isCompact();
    m_wideHeader->setVisible(!compact);
    m_compactHeader->setVisible(compact);
    const QRect area = rect();
    if (!compact) {
        // Widening the page forgets an open drawer and stops its slide, so that narrowing it again
        // starts with the drawers closed.
        m_drawer = Drawer::None;
        m_slidingDrawer = Drawer::None;
        if (m_drawerSlide)
            m_drawerSlide->stop();
        m_dimmer->hide();
        m_channelPanel->setGeometry(0, 0, kChannelPanelWidth, area.height());
        m_channelPanel->show();
        const int members = m_membersOpen ? kMemberPanelWidth : 0;
        // At 1280 pixels the main column gets 1050, or 830 with the member column open.
        m_main->setGeometry(kChannelPanelWidth, 0, area.width() - kChannelPanelWidth - members, area.height());
        m_memberPanel->setVisible(m_membersOpen);
        m_memberPanel->setGeometry(area.width() - kMemberPanelWidth, 0, kMemberPanelWidth, area.height());
        return;
    }
    m_main->setGeometry(area);
    // An open drawer comes first; otherwise the one still sliding out stays visible until its
    // slide ends.
    const Drawer shown = m_drawer != Drawer::None ? m_drawer : m_slidingDrawer;
    // How many pixels of a panel are still outside the page. Half way in, a 270 wide channel
    // drawer has 135 hidden and sits at x = -135. A drawer at rest is not the sliding one and
    // counts as fully in.
    const auto hidden = [&](int width) { return int(std::lround((1.0 - (shown == m_slidingDrawer ? m_drawerIn : 1.0)) * width)); };
    m_dimmer->setGeometry(area);
    m_dimmer->setVisible(shown != Drawer::None);
    // The dimmer is raised before the panels: it has to lie over the main column but under the
    // drawer, or it would catch the presses meant for the drawer.
    m_dimmer->raise();
    // Drawers are 40 pixels wider than the fixed columns, 270 and 260, but no wider than the page.
    const int channelWidth = std::min(kChannelPanelWidth + 40, area.width());
    m_channelPanel->setGeometry(-hidden(channelWidth), 0, channelWidth, area.height());
    m_channelPanel->setVisible(shown == Drawer::Channels);
    m_channelPanel->raise();
    const int memberWidth = std::min(kMemberPanelWidth + 40, area.width());
    m_memberPanel->setGeometry(area.width() - memberWidth + hidden(memberWidth), 0, memberWidth, area.height());
    m_memberPanel->setVisible(shown == Drawer::Members);
    m_memberPanel->raise();
}

void ChatroomPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panels and the main column are in no layout, so nothing else would move them when the
    // size changes.
    arrange();
}

bool ChatroomPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dimmer && event->type() == QEvent::MouseButtonPress) {
        closeDrawers();
        // The press is consumed here, so it closes the drawer and does nothing more.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatroomPage::openChannelDrawer()
{
    // A drawer that is already open must not start its slide again from outside the page. The
    // state is set before sliding because arrange reads it in every frame.
    if (m_drawer == Drawer::Channels)
        return;
    m_drawer = Drawer::Channels;
    slideDrawer(Drawer::Channels, true);
}

void ChatroomPage::openMemberDrawer()
{
    if (m_drawer == Drawer::Members)
        return;
    m_drawer = Drawer::Members;
    slideDrawer(Drawer::Members, true);
}

void ChatroomPage::closeDrawers()
{
    // On a wide page arrange keeps m_drawer at None, so the channel buttons can call this at any
    // width.
    if (m_drawer == Drawer::None)
        return;
    const Drawer closing = m_drawer;
    // The drawer counts as closed from here on; m_slidingDrawer alone keeps it on screen while it
    // slides out.
    m_drawer = Drawer::None;
    slideDrawer(closing, false);
}

// Moves one drawer in or out by running m_drawerIn between 0 (outside) and 1 (fully in) and
// placing the panels again in each step. The caller has already set m_drawer to the state that
// should hold once the slide is over.
void ChatroomPage::slideDrawer(Drawer drawer, bool in)
{
    m_slidingDrawer = drawer;
    m_drawerIn = in ? 0.0 : 1.0;
    const bool sliding = isCompact() && core::startGlide(this, m_drawerSlide, kDrawerSlideMillis, [this, in](double t) {
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        // Half way through, the easing gives 1 - 0.5³ = 0.875. An opening drawer is then 0.875 in
        // and a closing one 0.125, so both start fast and settle slowly.
        m_drawerIn = in ? eased : 1.0 - eased;
        if (t >= 1.0)
            m_slidingDrawer = Drawer::None;
        arrange();
    });
    // No slide is running, because the page is wide or the glide did not start. The end state is
    // taken at once so that no drawer is left outside the page.
    if (!sliding) {
        m_slidingDrawer = Drawer::None;
        m_drawerIn = 1.0;
    }
    // Puts the panels at their starting position now, without waiting for the first animation
    // step.
    arrange();
}

void ChatroomPage::toggleMembers()
{
    if (isCompact()) {
        // On a compact page this only opens; the drawer is closed with its own button, by pressing
        // the dimmer or by picking an entry.
        openMemberDrawer();
        return;
    }
    m_membersOpen = !m_membersOpen;
    arrange();
}

void ChatroomPage::runMention()
{
    if (!m_session->signedIn()) {
        // A guest has no send row to put the mention in, so the sign-in is offered instead.
        if (m_context.showSiteLogin)
            core::runDetached(m_context.showSiteLogin(this), core::logDroppedFailure(lcCommunityChatroom(), "sign-in"));
        return;
    }
    const QString text = m_field->toPlainText();
    // A text that already calls on the companion is left as it is. Otherwise "hello" becomes the
    // mention, a space and "hello", written to the draft first and copied to the field by
    // refreshComposer.
    if (!mentionsCompanion(text)) {
        m_session->draft().text = t(QStringLiteral("mention")) + u' ' + text;
        refreshComposer();
    }
    m_field->setFocus();
}

QStringList ChatroomPage::actionKinds(qint64 messageId) const
{
    const auto found = m_session->messages().find(messageId);
    // The message can be gone from the store by the time its menu is asked for; it then offers no
    // actions.
    if (found == m_session->messages().end())
        return {};
    return messageActionKinds(found->second.message, m_session->signedIn(),
                              m_controller.account() ? m_controller.account()->id : QString(), m_session->moderator());
}

void ChatroomPage::showActionsMenu(qint64 messageId, QPoint globalPosition)
{
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to outlive this function and deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(t(QStringLiteral("actions")));
    for (const QString &kind : actionKinds(messageId)) {
        // The "remove" action is labelled with the "withdraw" text, while the kind passed on stays
        // "remove".
        const QString label = t(kind == u"remove" ? QStringLiteral("withdraw") : kind);
        menu->addAction(label, this, [this, messageId, kind] {
            // Replying only sets the draft's target and moves the focus; the other kinds go
            // through runAction.
            if (kind == u"reply") {
                m_session->setReply(messageId);
                m_field->setFocus();
                return;
            }
            core::runDetached(runAction(messageId, kind), core::logDroppedFailure(lcCommunityChatroom(), "message action"));
        });
    }
    menu->popup(globalPosition);
}

// Both parameters are taken by value, as the coroutine goes on after the menu handler that started
// it has returned.
QCoro::Task<void> ChatroomPage::runAction(qint64 messageId, QString kind)
{
    QPointer<ChatroomPage> self(this);
    try {
        co_await m_session->action(messageId, kind);
        // The page can be destroyed while the action is under way. After the wait no member may be
        // touched until this has been checked.
        if (!self)
            co_return;
        // Report and mute are confirmed with a message; other kinds finish without one.
        if (kind == u"report")
            m_context.showSnackBar(t(QStringLiteral("reported")));
        else if (kind == u"mute")
            m_context.showSnackBar(t(QStringLiteral("muted")));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A failure is shown while the page exists and dropped once it is gone.
        if (self)
            m_context.showSnackBar(core::failureMessage(failure, QStringLiteral("连接失败，请稍后重试")));
    }
}

QCoro::Task<void> ChatroomPage::manage()
{
    QPointer<ChatroomPage> self(this);
    // Account and site are noted at the start, so that a choice made later is carried out only for
    // the same moderator on the same site.
    const QString accountId = m_controller.account() ? m_controller.account()->id : QString();
    const QString siteUrl = m_controller.settings().siteUrl;
    auto stillModerating = [&] {
        // The pointer is tested first: the rest reads members, which are gone if the page is.
        return self && m_session->moderator() && m_controller.account() && m_controller.account()->id == accountId;
    };
    // The menu actions below write into these two by reference. Both live in the coroutine's
    // frame, which is kept while it waits for the dialog.
    qint64 chosenId = 0;
    QString chosenKind;
    try {
        // The reports are fetched before any dialog is built, so a failed request shows a message
        // and no empty card.
        const Json answer = co_await m_session->reports();
        if (!stillModerating())
            co_return;
        QPointer<QDialog> dialog = site_shell::newSiteDialogCard();
        dialog->setObjectName(QStringLiteral("chatroomModeration"));
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 22, 24, 20);
        layout->setSpacing(12);
        auto *title = new QLabel(dialog);
        QFont titleFont = title->font();
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
        title->setFont(titleFont);
        title->setText(t(QStringLiteral("manage")));
        layout->addWidget(title);
        const Json &active = core::jsonMember(answer, "activeToday");
        auto *activeLine = new QLabel(dialog);
        // A missing count is shown as 0.
        activeLine->setText(t(QStringLiteral("active")) + QStringLiteral(" · ") + (active.is_null() ? QStringLiteral("0") : core::jsonScalarText(active)));
        layout->addWidget(activeLine);
        const Json items = core::jsonRows(core::jsonMember(answer, "items"));
        if (items.empty()) {
            auto *none = new QLabel(dialog);
            none->setText(t(QStringLiteral("noReports")));
            layout->addWidget(none);
        }
        for (const Json &item : items) {
            auto *row = new QHBoxLayout;
            auto *text = site_shell::wrappingLabel({}, dialog);
            text->setText(core::jsonText(item, "content") + u'\n' + core::jsonText(item, "nickname") + QStringLiteral(" · ")
                          + core::jsonScalarText(core::jsonMember(item, "reports")));
            auto *menuButton = new QToolButton(dialog);
            menuButton->setText(QStringLiteral("⋯"));
            menuButton->setPopupMode(QToolButton::InstantPopup);
            auto *menu = new QMenu(menuButton);
            const Json &id = core::jsonMember(item, "id");
            for (const QString &kind : {QStringLiteral("dismiss"), QStringLiteral("remove"), QStringLiteral("mute")}) {
                QDialog *card = dialog;
                // The id is captured by value, a copy of its own for each action. The card is also
                // the context object, so the connection ends with the dialog.
                menu->addAction(t(kind == u"remove" ? QStringLiteral("withdraw") : kind), card, [&chosenId, &chosenKind, card, kind, id] {
                    // Without an integer id there is nothing to act on: the dialog closes with no
                    // kind chosen, and the coroutine ends below.
                    if (id.is_number_integer()) {
                        chosenId = id.get<qint64>();
                        chosenKind = kind;
                    }
                    card->accept();
                });
            }
            menuButton->setMenu(menu);
            row->addWidget(text, 1);
            row->addWidget(menuButton);
            layout->addLayout(row);
        }
        co_await site_shell::showSiteDialog(this, dialog, 520, true);
        if (!self)
            co_return;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            m_context.showSnackBar(core::failureMessage(failure, QStringLiteral("连接失败，请稍后重试")));
        co_return;
    }
    // An empty kind means the dialog was closed without a choice. Role, account and site are
    // checked again because they can change while it is open.
    if (chosenKind.isEmpty() || !stillModerating() || m_controller.settings().siteUrl != siteUrl)
        co_return;
    // Called outside the try block since runAction reports its own failures.
    co_await runAction(chosenId, chosenKind);
}

} // namespace community

#include "moc_chatroom_page.cpp"
