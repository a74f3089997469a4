/*
 * Assembles the room page from the stage, the conversation column, the panels, the header, the
 * music and the agent, and keeps them in step with the controller. Changes of the room arrive
 * through the controller's changed signal and end in small update methods. The chosen tab, the
 * quiet mode, the keyboard inset and the page's size all lead to relayout(), which moves one
 * conversation and one panel host between the desktop card and the touch card. Dialogs and agent
 * work run as coroutines beside this. The controller is held by reference and is still used in the
 * destructor, so it must outlive the page.
 */
#include "room_screens/page/room_page.h"

#include "core/app_context.h"
#include "core/appearance/widget_sheet.h"
#include "core/async.h"
#include "core/appearance/character_avatar.h"
#include "core/appearance/palette_change.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_card.h"
#include "core/appearance/style_icon.h"
#include "core/appearance/window_lifecycle.h"
#include "core/failures.h"
#include "core/window/first_frame.h"
#include "core/window/snack_bar_host.h"
#include "core/window/window_exit_hook.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_interaction.h"
#include "room_screens/actions/room_end_dialog.h"
#include "room_screens/base/room_screens_common.h"
#include "room_screens/base/room_screens_logging.h"
#include "room_screens/chat/room_chat_view.h"
#include "room_screens/conversation/room_conversation.h"
#include "room_screens/help/room_help.h"
#include "room_screens/music/room_music.h"
#include "room_screens/music/room_music_sheet.h"
#include "room_screens/navigation/room_navigation.h"
#include "room_screens/page/room_environment_dialog.h"
#include "room_screens/page/room_history_dialog.h"
#include "room_screens/panels/room_utility_panel.h"
#include "room_screens/search/room_search.h"
#include "site_shell/frame/site_background.h"
#include "site_shell/site_icon.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace room_screens {

namespace {

// Shows child in slot; what else the slot holds is the caller's to hide.
void place(QWidget *slot, QWidget *child)
{
    // The layout is made on first use, so a bare widget can serve as a slot. A slot that already
    // has a layout must have a vertical one, as no other kind is recognised here.
    auto *layout = qobject_cast<QVBoxLayout *>(slot->layout());
    if (!layout) {
        layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // A child that already sits in this slot is left alone, so the repeated calls from relayout()
    // neither reparent it nor add it twice. setParent() also hides a widget, which makes the
    // show() below necessary after a move.
    if (child->parentWidget() != slot || layout->indexOf(child) < 0) {
        child->setParent(slot);
        layout->addWidget(child);
    }
    // Hidden while another tab held the slot.
    child->show();
}

// A tab's line icon in color; with checked, another colour while its button is checked.
QIcon tabIcon(const QWidget *widget, const QString &tab, const QColor &color, const QColor &checked = {})
{
    const QString name = tab == u"聊天"   ? QStringLiteral("message")
                         : tab == u"日记" ? QStringLiteral("book")
                         : tab == u"资料" ? QStringLiteral("user")
                         : tab == u"Agent" ? QStringLiteral("sparkles")
                                           : QString();
    // The site's line icons have no page of text: the style's document stands in.
    if (name.isEmpty())
        return core::styleIcon(widget, QStyle::SP_FileIcon);
    QIcon icon = site_shell::siteIconFor(widget, name, 18, color);
    // The second pixmap is used for the checked state only. The tools menu passes no second
    // colour, so its icons keep a single one.
    if (checked.isValid())
        icon.addPixmap(QPixmap::fromImage(site_shell::siteIconImage(name, 18, widget->devicePixelRatioF(), checked)),
                       QIcon::Normal, QIcon::On);
    return icon;
}

// The settings button of both layouts: a glass pill with a gear before its label.
void paintSettingsPill(QPushButton *button, const core::RoomStyle &look)
{
    // The glass colour is written with its alpha channel; the plain name() form leaves alpha out
    // and would turn the pill opaque.
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:16px;padding:6px 14px;}")
            .arg(look.glass().name(QColor::HexArgb), look.ink().name(), look.line().name()));
    button->setIcon(site_shell::siteIconFor(button, QStringLiteral("settings"), button->iconSize().width(), look.ink()));
}

} // namespace

// The order of construction matters. The conversation needs the workspace body that
// buildWorkspaceCard() makes, and the interaction it is given; the selectors and connections
// follow once the widgets they update exist. The calls at the end bring each part up to date once,
// and the final relayout() builds the conversation's postponed regions.
RoomPage::RoomPage(room_engine::RoomController &controller, RoomPageOptions options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options)),
      m_interaction(std::make_unique<RoomInteraction>())
{
    setObjectName(QStringLiteral("room-page"));
    // A player from the options is used as it is and not disposed here. Otherwise the page makes
    // its own from the given players, registers it as background music and starts loading it. With
    // neither there is no music, which is why the later uses of m_music test it first.
    if (m_options.music) {
        m_music = m_options.music;
    } else if (m_options.players) {
        m_ownMusic = std::make_unique<RoomMusic>(controller.session(), *m_options.players);
        m_music = m_ownMusic.get();
        m_ownsMusic = true;
        controller.registerBackgroundMusic(this, [music = m_music](bool suspended) { return music->suspend(suspended); });
        runFromView(m_music->load());
    }

    auto *background = new site_shell::SiteBackground(nullptr, this);
    background->setObjectName(QStringLiteral("room-background"));
    m_background = background;
    // Inside the background, so the stage's opaque parts spare it from painting beneath them.
    m_stageSlot = new QWidget(background);
    m_stageSlot->setObjectName(QStringLiteral("room-stage-area"));

    m_panelHost = new QWidget(this);
    m_panelHost->setObjectName(QStringLiteral("room-panel"));
    m_panelHost->hide();

    // The account action starts empty; updateNavigation() supplies it below, depending on whether
    // the room is idle.
    m_header = new RoomNavigation([this](const QString &path) { website(path); }, {}, this);

    buildWorkspaceCard();

    RoomConversationOptions column;
    column.openers = m_options.openers;
    // Passed as a plain pointer, so the interaction has to outlive the conversation. The
    // destructor keeps to this by deleting the conversation first.
    column.interaction = m_interaction.get();
    column.onHelp = [this] { openHelp(); };
    column.onSettings = [this] { openSettings(); };
    column.onWebsite = [this](const QString &path) { website(path); };
    column.onNotice = [this](const QString &text) { notice(text); };
    column.onTab = [this](const QString &tab) { selectPanel(tab); };
    column.onQuietMode = [this](bool quiet) { setQuiet(quiet); };
    column.onDiaryWritten = [this] { selectPanel(QStringLiteral("日记")); };
    // Built by the first relayout(), after the header, the workspace card and the stage.
    column.regionsOnFirstLayout = true;
    // Made again only when the layout switches between desktop and touch.
    column.transcript = [this](QWidget *parent) -> QWidget * {
        RoomChatView::Options chat;
        chat.mobile = m_layout.mobile;
        chat.onWebsite = [this](const QString &link) { website(link); };
        chat.onNotice = [this](const QString &text) { notice(text); };
        chat.onScrolling = [this](bool scrolling) { m_interaction->scrolling(scrolling); };
        auto *view = new RoomChatView(m_controller, std::move(chat), parent);
        // A transcript made while a first reply streams would otherwise open above its end, the
        // reply out of sight below; it has a position only once it is laid out.
        QTimer::singleShot(0, view, [view] { view->jumpToLatest(); });
        return view;
    };
    // Made in the workspace's body, where the desktop layout shows it: made elsewhere, its tree
    // would be styled again on moving there.
    m_conversation = new RoomConversation(controller, std::move(column), m_workspaceBody);

    // The record holds the values updateWorkspaceHeader() draws from: the sending state, whether
    // sending is possible, whether the history is empty, and the readiness of the stage. A new
    // value shown there belongs in the record too.
    m_workspaceSelector = std::make_unique<RoomSelector<WorkspaceRecord>>(
        this, &controller, &room_engine::RoomController::changed,
        [this] {
            return WorkspaceRecord{m_controller.scope(), m_controller.canSend(), m_controller.isSending(),
                                   m_controller.history().isEmpty(), m_stageReady};
        },
        [this] { updateWorkspaceHeader(); });
    // updateNavigation() itself reads only the loading, busy and sending flags, but its call of
    // setAccountAction() makes the header read the account and its expiry again, so those are in
    // the record as well.
    m_headerSelector = std::make_unique<RoomSelector<HeaderRecord>>(
        this, &controller, &room_engine::RoomController::changed,
        [this] {
            return HeaderRecord{m_controller.isLoading(), m_controller.isBusy(), m_controller.isSending(),
                                m_controller.isExpired(), m_controller.account(), m_controller.isSessionVerified()};
        },
        [this] { updateNavigation(); });
    m_panelSelector = std::make_unique<RoomSelector<PanelRecord>>(
        this, &controller, &room_engine::RoomController::changed, [this] { return PanelRecord{m_controller.scope()}; },
        [this] { rebuildPanel(); });
    // These two follow the changed signal directly. updateStage() returns early when its inputs
    // are the same as before, while the tools menu, once it exists, is refilled each time.
    connect(&controller, &room_engine::RoomController::changed, this, [this] {
        updateStage();
        updateToolsMenu();
    });
    // Title, index and play state of the music are part of the stage's inputs, so a change of the
    // player goes through the same comparison as a change of the room.
    if (m_music)
        connect(m_music, &RoomMusic::changed, this, &RoomPage::updateStage);

    if (m_options.lifecycle) {
        connect(m_options.lifecycle, &core::WindowLifecycle::foregroundChanged, this, &RoomPage::lifecycleChanged);
        connect(m_options.lifecycle, &core::WindowLifecycle::metricsChanged, this,
                [this] { m_interaction->keyboardTransition(); });
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, &RoomPage::detach);
    // Installed on the application, so the search shortcut is seen whichever widget has the focus.
    // The destructor has to remove it again.
    qApp->installEventFilter(this);
    core::afterFirstFrame(this, this, [this] {
        m_painted = true;
        // The exchange clears the flag as it reads it, so a resume that was put off until this
        // frame is carried out once.
        if (std::exchange(m_resumeAfterFirstFrame, false))
            m_controller.resume();
    });

    // Gives relayout() a definite size before the page is first shown; a later resize runs it
    // again.
    resize(1280, 820);
    updateWorkspaceHeader();
    updateNavigation();
    updateTabs();
    updateToolsMenu();
    updateStage();
    relayout();
}

RoomPage::~RoomPage()
{
    qApp->removeEventFilter(this);
    // The transcript tells the interaction when its scrolling stops, also as it is deleted: it
    // goes while the interaction is still here, not with the page's children after it.
    delete m_conversation;
    m_conversation = nullptr;
    // The selectors' callbacks call update methods of the page, so they are dropped before the
    // rest of the page is taken apart.
    m_workspaceSelector.reset();
    m_headerSelector.reset();
    m_panelSelector.reset();
    m_interaction->dispose();
    if (m_agent) {
        m_agent->dispose();
        m_agent.reset();
    }
    m_messageCache.clear();
    // Unregistering comes before dispose(), because the registered callback holds a plain pointer
    // to this player. A player that came from the options is left as it is.
    if (m_ownsMusic) {
        m_controller.unregisterBackgroundMusic(this);
        m_ownMusic->dispose();
    }
}

// Builds the desktop card from top to bottom: the companion row, the tab bar and an empty body,
// which relayout() later fills with the conversation or the panel host. Everything is made under a
// widget without a parent, which is handed to the SiteCard at the end.
void RoomPage::buildWorkspaceCard()
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setSpacing(11);
    head->addWidget(new core::CharacterAvatar(38, 11, inner));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new QLabel(QStringLiteral("绮沙罗"), inner);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(18 * 0.75);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    names->addWidget(name);
    auto *status = new QHBoxLayout;
    status->setSpacing(5);
    m_statusDot = new QLabel(inner);
    m_statusDot->setFixedSize(4, 4);
    m_statusText = new QLabel(inner);
    m_statusText->setObjectName(QStringLiteral("room-companion-status"));
    QFont small = m_statusText->font();
    small.setPointSizeF(10 * 0.75);
    m_statusText->setFont(small);
    status->addWidget(m_statusDot);
    status->addWidget(m_statusText, 1);
    names->addLayout(status);
    head->addLayout(names, 1);
    m_historyButton = new QToolButton(inner);
    m_historyButton->setObjectName(QStringLiteral("room-history-button"));
    m_historyButton->setIcon(core::styleIcon(this, QStyle::SP_ArrowBack));
    m_historyButton->setToolTip(QStringLiteral("查看对话历史"));
    m_historyButton->setAutoRaise(true);
    connect(m_historyButton, &QToolButton::clicked, this, &RoomPage::openHistory);
    head->addWidget(m_historyButton);
    m_newButton = new QPushButton(QStringLiteral("+ 新建会话"), inner);
    m_newButton->setObjectName(QStringLiteral("room-new-conversation"));
    m_newButton->setMinimumHeight(29);
    connect(m_newButton, &QPushButton::clicked, this, [this] { runFromView(m_conversation->newConversation()); });
    head->addWidget(m_newButton);
    column->addLayout(head);
    column->addSpacing(12);

    auto *tabBar = new QWidget(inner);
    tabBar->setObjectName(QStringLiteral("room-tab-bar"));
    // The bar grows with the font but is at least 43 high: a font of 16 pixels gives 1.5 * 16 + 16
    // = 40 and is raised to 43, one of 20 pixels gives 46.
    const double tabHeight = std::max(1.5 * QFontInfo(font()).pixelSize() + 16, 43.0);
    tabBar->setFixedHeight(int(tabHeight));
    m_tabBar = tabBar;
    auto *tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(tabBar);
    scroll->setFrameShape(QFrame::NoFrame);
    // A thin bar only when the tabs overflow, below them, not over them.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->horizontalScrollBar()->setFixedHeight(4);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Only the selected tab has a fill; the strip shows the card through it.
    scroll->viewport()->setAutoFillBackground(false);
    // In the viewport already, where the scroll area would move it: styled once, where it shows.
    auto *tabs = new QWidget(scroll->viewport());
    auto *tabsRow = new QHBoxLayout(tabs);
    tabsRow->setContentsMargins(0, 0, 0, 0);
    tabsRow->setSpacing(4);
    m_tabStrip = tabs;
    // The tab's name serves as the button's text, as the value passed to selectPanel(), and as the
    // key by which updateTabs() and tabIcon() recognise the button. Changing only the shown text
    // would break the selection and the icon.
    for (const QString &tab : kTabs) {
        auto *button = new QToolButton(tabs);
        button->setObjectName(QStringLiteral("room-tab-") + tab);
        button->setText(tab);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // A click on the tab that is already selected unchecks its button. selectPanel() runs
        // updateTabs() for an unchanged tab too, and that checks it again.
        button->setCheckable(true);
        button->setAccessibleName(tab);
        connect(button, &QToolButton::clicked, this, [this, tab] { selectPanel(tab); });
        tabsRow->addWidget(button);
        m_tabButtons.append(button);
    }
    tabsRow->addStretch(1);
    tabRow->addWidget(scroll, 1);
    auto *help = new QToolButton(tabBar);
    help->setObjectName(QStringLiteral("room-help-button"));
    help->setIcon(core::styleIcon(this, QStyle::SP_MessageBoxQuestion));
    help->setToolTip(QStringLiteral("开始使用与发现功能"));
    help->setAutoRaise(true);
    connect(help, &QToolButton::clicked, this, &RoomPage::openHelp);
    tabRow->addWidget(help);
    m_desktopSettings = new QPushButton(QStringLiteral("设置"), tabBar);
    m_desktopSettings->setObjectName(QStringLiteral("room-settings-button"));
    m_desktopSettings->setToolTip(QStringLiteral("房间设置"));
    connect(m_desktopSettings, &QPushButton::clicked, this, &RoomPage::openSettings);
    tabRow->addWidget(m_desktopSettings);
    column->addWidget(tabBar);
    column->addSpacing(14);

    // Left without a layout; place() adds one when the first child is shown in it.
    m_workspaceBody = new QWidget(inner);
    column->addWidget(m_workspaceBody, 1);

    auto *card = new core::SiteCard(inner, 18, this);
    card->setObjectName(QStringLiteral("desktop-workspace"));
    m_workspace = card;
    // Needs the tab bar, the tab buttons and the settings button, and through
    // updateWorkspaceHeader() also the status widgets and the two head buttons, so it can run only
    // after all of these are made.
    applyWorkspaceColours();
    // Only now, with their sheet and icons: the scroll area measures the tabs as it takes them,
    // and a sheet set after that would have them polished and measured again.
    scroll->setWidget(tabs);
    tabs->setAutoFillBackground(false);
}

// Makes the buttons, the menu and the cards of the touch layout. relayout() calls it while
// m_mobileCard is still null, so that pointer also tells whether the two buttons exist; all of
// them have to be made together here.
void RoomPage::buildMobileParts()
{
    m_toolsButton = new QToolButton(this);
    m_toolsButton->setObjectName(QStringLiteral("room-tools-button"));
    m_toolsButton->setFixedSize(46, 46);
    m_toolsButton->setIconSize(QSize(23, 23));
    m_toolsButton->setToolTip(QStringLiteral("房间功能"));
    m_toolsMenu = new QMenu(m_toolsButton);
    m_toolsMenu->setObjectName(QStringLiteral("room-tools-menu"));
    // Rows a finger can hit: 48 high, whatever height the site's sheet gives menu rows.
    m_toolsMenu->setStyleSheet(QStringLiteral("QMenu::item { padding: 0 16px; height: 48px; }"));
    // The button is 46 high, so an offset of 54 opens the menu 8 pixels below its lower edge.
    connect(m_toolsButton, &QToolButton::clicked, this,
            [this] { m_toolsMenu->popup(m_toolsButton->mapToGlobal(QPoint(0, 54))); });

    m_mobileSettings = new QPushButton(QStringLiteral("设置"), this);
    m_mobileSettings->setObjectName(QStringLiteral("room-mobile-settings-button"));
    m_mobileSettings->setToolTip(QStringLiteral("房间设置"));
    connect(m_mobileSettings, &QPushButton::clicked, this, &RoomPage::openSettings);

    m_mobileCard = new QWidget(this);
    m_mobileCard->setObjectName(QStringLiteral("mobile-conversation"));

    auto *panelInner = new QWidget;
    auto *panelColumn = new QVBoxLayout(panelInner);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    auto *panelHead = new QHBoxLayout;
    m_mobilePanelTitle = new QLabel(panelInner);
    QFont titleFont = m_mobilePanelTitle->font();
    titleFont.setPointSizeF(18 * 0.75);
    m_mobilePanelTitle->setFont(titleFont);
    panelHead->addWidget(m_mobilePanelTitle);
    panelHead->addStretch(1);
    auto *close = new QToolButton(panelInner);
    close->setObjectName(QStringLiteral("room-panel-close"));
    close->setIcon(core::styleIcon(this, QStyle::SP_TitleBarCloseButton));
    close->setToolTip(QStringLiteral("返回聊天"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { selectPanel(QStringLiteral("聊天")); });
    panelHead->addWidget(close);
    panelColumn->addLayout(panelHead);
    auto *panelSlot = new QWidget(panelInner);
    // relayout() finds the slot by this object name, so the two strings must stay the same.
    panelSlot->setObjectName(QStringLiteral("room-mobile-panel-slot"));
    panelColumn->addWidget(panelSlot, 1);
    auto *panelCard = new core::SiteCard(panelInner, 14, m_mobileCard);
    panelCard->setObjectName(QStringLiteral("room-mobile-panel-card"));
    m_mobilePanelCard = panelCard;
    // updateTabs() skips the title while it does not exist, so a tab chosen before this point is
    // entered here.
    m_mobilePanelTitle->setText(m_panel);
    // Also fills the tools menu for the first time, as updateToolsMenu() returns early until the
    // menu has been made.
    applyTouchColours();
}

// The touch parts may not have been made yet, in which case only the desktop card is coloured.
// They take the current colours themselves when buildMobileParts() runs.
void RoomPage::applyColours()
{
    applyWorkspaceColours();
    if (m_toolsButton)
        applyTouchColours();
}

void RoomPage::applyWorkspaceColours()
{
    const core::RoomStyle look(this);
    m_tabBar->setStyleSheet(QStringLiteral("#room-tab-bar{border-bottom:1px solid %1;}").arg(look.line().name()));
    m_tabStrip->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:10px;padding:5px 6px;background:transparent;color:%1;}"
                                             "QToolButton:checked{background:%2;color:%3;}")
                                  .arg(look.palette().muted().name(), look.soft().name(), look.accent().name()));
    // The colours are drawn into the pixmaps, so a new sheet alone would leave the icons in the
    // old ones; both states are drawn again here.
    for (QAbstractButton *button : std::as_const(m_tabButtons))
        button->setIcon(tabIcon(this, button->text(), look.palette().muted(), look.accent()));
    paintSettingsPill(m_desktopSettings, look);
    updateWorkspaceHeader();
}

void RoomPage::applyTouchColours()
{
    const core::RoomStyle look(this);
    // The radius of 23 is half of the button's fixed 46, which makes it a circle.
    m_toolsButton->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:23px;}"
                                                "QToolButton::menu-indicator{image:none;}")
                                     .arg(look.glass().name(QColor::HexArgb), look.line().name()));
    m_toolsButton->setIcon(site_shell::siteIconFor(m_toolsButton, QStringLiteral("message"), 23, look.ink()));
    paintSettingsPill(m_mobileSettings, look);
    updateToolsMenu();
}

// Refills the whole menu instead of adjusting single entries, so whatever an entry depends on must
// lead to a call here: the controller's changes for the state of the new conversation entry, and
// setQuiet() and selectPanel() for the label of the quiet entry.
void RoomPage::updateToolsMenu()
{
    if (!m_toolsMenu)
        return;
    m_toolsMenu->clear();
    const QColor ink = core::RoomStyle(this).ink();
    m_toolsMenu->addAction(QStringLiteral("开始使用与发现功能"), this, &RoomPage::openHelp);
    // A disabled row that serves only as a line of text.
    m_toolsMenu->addAction(QStringLiteral("这一刻，慢慢聊"))->setEnabled(false);
    QAction *fresh = m_toolsMenu->addAction(QStringLiteral("新建会话"), this,
                                            [this] { runFromView(m_conversation->newConversation()); });
    fresh->setEnabled(m_controller.canSend());
    m_toolsMenu->addAction(QStringLiteral("查看对话开头"), this, &RoomPage::openHistory);
    for (const QString &tab : kTabs)
        m_toolsMenu->addAction(tabIcon(this, tab, ink), tab, this, [this, tab] { selectPanel(tab); });
    m_toolsMenu->addAction(QStringLiteral("房间音乐"), this, &RoomPage::openMusic);
    // The label is fixed when the menu is filled, while the slot reads m_quiet at the click. Both
    // agree because each change of m_quiet refills the menu.
    m_toolsMenu->addAction(m_quiet ? QStringLiteral("返回聊天") : QStringLiteral("安静陪伴"), this,
                           [this] { setQuiet(!m_quiet); });
    m_toolsMenu->addAction(QStringLiteral("结束聊天"), this, &RoomPage::endConversation);
}

void RoomPage::updateWorkspaceHeader()
{
    const core::RoomStyle look(this);
    // The dot shows the readiness of the stage, not the state of the connection or of the reply,
    // which has its own text beside it.
    const QColor dot = m_stageReady ? look.success() : look.palette().muted();
    // Set again unchanged, the sheet would polish the dot once more at every change of the room.
    const QString dotSheet = QStringLiteral("background:%1;border-radius:2px;").arg(dot.name());
    core::setStyleSheetIfChanged(m_statusDot, dotSheet);
    m_statusText->setText(m_controller.isSending() ? QStringLiteral("正在认真回应你…") : QStringLiteral("在这里，陪着你"));
    m_historyButton->setEnabled(!m_controller.history().isEmpty());
    m_newButton->setEnabled(m_controller.canSend());
}

void RoomPage::updateNavigation()
{
    // No sign-in or account page while the room is loading or busy: the action would cut in.
    const bool idle = !m_controller.isLoading() && !m_controller.isSending() && !m_controller.isBusy();
    // While the room is not idle the action is empty. RoomNavigation puts a function that does
    // nothing in its place, so the header's entry stays but has no effect.
    m_header->setAccountAction(idle ? std::function<void()>([this] { account(); }) : std::function<void()>());
}

void RoomPage::updateTabs()
{
    for (QAbstractButton *button : std::as_const(m_tabButtons)) {
        const bool selected = button->text() == m_panel;
        button->setChecked(selected);
        QAccessible::State state;
        // In this event the state names what has changed, not its new value, so checked is set for
        // the deselected buttons as well; assistive tools then ask the button for its actual
        // state.
        state.checked = true;
        QAccessibleStateChangeEvent change(button, state);
        QAccessible::updateAccessibility(&change);
    }
    if (m_mobilePanelTitle)
        m_mobilePanelTitle->setText(m_panel);
}

// Switches to a tab, making the agent when its tab is first wanted. The panel is rebuilt only for
// a different tab, and before relayout(), which then shows the panel host with its new content.
// Choosing the current tab again still ends quiet mode and repeats the layout.
void RoomPage::selectPanel(const QString &tab)
{
    if (tab == u"Agent" && !m_agent && m_options.agent) {
        // The factory may be absent or return null. In both cases m_agent stays empty and
        // rebuildPanel() shows a note instead; after a null result the factory is asked again the
        // next time the tab is chosen.
        m_agent = m_options.agent(m_controller);
        if (m_agent) {
            runFromView(m_agent->restore());
            // Only a running agent holds the window's close; without one it closes at once.
            core::WindowExitHook::of(this).add(this, [this] { return exitRequest(); });
        }
    }
    const bool changed = tab != m_panel;
    m_panel = tab;
    // Quiet mode hides the touch layout's card, so a tab chosen from the tools menu would stay out
    // of sight if the mode went on.
    m_quiet = false;
    updateTabs();
    updateToolsMenu();
    if (changed)
        rebuildPanel();
    relayout();
}

// Only the touch branch of relayout() looks at this flag, to hide the conversation card and leave
// the stage uncovered; the desktop layout does not change.
void RoomPage::setQuiet(bool quiet)
{
    m_quiet = quiet;
    updateToolsMenu();
    relayout();
}

// Replaces the body of the panel host when the scope or the tab has changed. The chat tab has no
// body, because the conversation is a widget of its own that relayout() places.
void RoomPage::rebuildPanel()
{
    if (m_panel == u"聊天") {
        // The deletion is put off because the call can come from the body itself: a link to the
        // room in the agent's panel goes through website() and selectPanel() to this point.
        if (m_panelBody)
            m_panelBody->deleteLater();
        m_panelBody = nullptr;
        m_panelKey.clear();
        return;
    }
    // Scope "a" with the tab "日记" gives "a:日记". While the key is unchanged the existing body is
    // kept, together with whatever the user has entered or scrolled to in it.
    const QString key = m_controller.scope() + QLatin1Char(':') + m_panel;
    if (m_panelBody && key == m_panelKey)
        return;
    if (m_panelBody)
        m_panelBody->deleteLater();
    m_panelKey = key;
    if (m_panel == u"Agent") {
        if (m_agent) {
            m_panelBody = m_agent->panel([this](const QString &path) { website(path); }, m_panelHost);
        } else {
            // The coding agent is not part of this build; the tab stays, saying so.
            auto *note = new QLabel(QStringLiteral("Agent 在此版本中不可用"), m_panelHost);
            note->setObjectName(QStringLiteral("room-agent-unavailable"));
            note->setAlignment(Qt::AlignCenter);
            note->setWordWrap(true);
            note->setStyleSheet(QStringLiteral("color: %1;").arg(core::RoomStyle(this).palette().muted().name()));
            m_panelBody = note;
        }
    } else {
        m_panelBody = new RoomUtilityPanel(m_panel, m_controller, [this] { openSettings(); }, m_panelHost);
    }
    // A body that brought its own object name, such as the note above, keeps it; the others get a
    // common one.
    m_panelBody->setObjectName(m_panelBody->objectName().isEmpty() ? QStringLiteral("room-panel-body")
                                                                    : m_panelBody->objectName());
    place(m_panelHost, m_panelBody);
}

// Collects in one value all that the stage is told, so that updateStage() can compare it with the
// last one. A shared scene takes precedence over the workspace's own world. Without a player the
// music fields keep their defaults. The compact and keyboard flags come from the last computed
// layout.
RoomStageInputs RoomPage::stageInputs() const
{
    RoomStageInputs in;
    in.scope = m_controller.scope();
    in.settings = m_controller.settings();
    const room_engine::RoomWorkspace &workspace = m_controller.workspace();
    in.world = workspace.sharedScene() ? *workspace.sharedScene() : workspace.world();
    in.compact = m_layout.mobile;
    in.keyboardOpen = m_layout.keyboard;
    if (m_music) {
        in.musicIndex = m_music->index();
        in.musicTitle = m_music->currentTitle();
        in.musicPlaying = m_music->isPlaying();
        in.musicLoading = m_music->isLoading();
    }
    return in;
}

// Makes the stage on the first call that has a factory, and afterwards passes on only inputs that
// differ from the last ones. It can therefore be called on each change of the room or the music at
// the cost of one comparison.
void RoomPage::updateStage()
{
    const QString scope = m_controller.scope();
    // The cached messages belong to one scope. They are cleared before the comparison below, which
    // may return early.
    if (scope != m_lastScope) {
        m_lastScope = scope;
        m_messageCache.clear();
    }
    RoomStageInputs in = stageInputs();
    if (m_stageInputs && *m_stageInputs == in)
        return;
    // Stored before the stage is made. If the factory returns null, the next call with different
    // inputs tries again.
    m_stageInputs = in;
    if (!m_options.stage.create)
        return;
    if (!m_stage) {
        QPointer<RoomPage> self = this;
        RoomStageActions actions;
        actions.onSettings = [this] { openSettings(); };
        actions.onVoiceSettings = [this] { openSettings(); };
        actions.onSceneInfo = [this] { openEnvironment(); };
        actions.onMusic = [this] { openMusic(); };
        actions.onToggleMusic = [self] {
            if (!self || !self->m_music)
                return;
            QPointer<RoomMusic> music = self->m_music;
            // The coroutine takes its pointers as parameters and captures nothing: parameters are
            // copied into its frame, while captures would be gone with the temporary lambda after
            // the first suspension. Page and player are tested again after the wait, since either
            // may have been deleted meanwhile.
            runFromView([](QPointer<RoomPage> page, QPointer<RoomMusic> music) -> QCoro::Task<void> {
                co_await music->toggle();
                if (page && music && !music->error().isEmpty())
                    page->notice(music->error());
            }(self, music));
        };
        actions.onReady = [self](bool ready) {
            if (self)
                self->setStageReady(ready);
        };
        m_stage = m_options.stage.create(m_controller, *m_interaction, std::move(actions), in, m_stageSlot);
        if (m_stage) {
            m_stage->setObjectName(QStringLiteral("room-stage"));
            place(m_stageSlot, m_stage);
        }
        return;
    }
    // The update function is optional; a stage without one keeps the inputs it was made with.
    if (m_options.stage.update)
        m_options.stage.update(m_stage, in);
}

// Passes the readiness on to the conversation, the workspace record and the status dot. Unchanged
// values are dropped at the top, so a stage may report the same state repeatedly.
void RoomPage::setStageReady(bool ready)
{
    if (m_stageReady == ready)
        return;
    m_stageReady = ready;
    m_conversation->setStageReady(ready);
    // The readiness belongs to the page and does not make the controller emit changed. The
    // selector is therefore given its inputs again, and the header is updated directly below.
    m_workspaceSelector->setInputs(&m_controller, &room_engine::RoomController::changed, [this] {
        return WorkspaceRecord{m_controller.scope(), m_controller.canSend(), m_controller.isSending(),
                               m_controller.history().isEmpty(), m_stageReady};
    });
    updateWorkspaceHeader();
}

// Only stores the inset; relayout() decides whether it counts. The interaction is told first,
// before any widget moves.
void RoomPage::setKeyboardInset(double inset)
{
    m_keyboard = inset;
    m_interaction->keyboardTransition();
    relayout();
}

// Computes the geometry for the current size and places the parts by it. The conversation and the
// panel host exist once and change parents between the desktop body and the touch card, so their
// state survives a switch of layout. The part that belongs to the other tab is hidden, in the
// touch layout together with its card.
void RoomPage::relayout()
{
    const bool wasMobile = m_layout.mobile;
    // The font's pixel size relative to 16, used only when it enlarges: 20 pixels give 1.25, while
    // 12 pixels give 0.75 and are passed on as 1.
    const double scale = double(QFontInfo(font()).pixelSize()) / 16.0;
    // The keyboard inset counts only if the last layout was the touch one or the page is at most
    // 860 wide. A page 1280 wide in the desktop layout passes 0, whatever inset is stored.
    m_layout = roomPageLayout(width(), height(), m_layout.mobile || width() <= 860 ? m_keyboard : 0,
                              std::max(scale, 1.0));
    const RoomPageLayout &l = m_layout;
    m_background->setGeometry(rect());
    m_background->lower();
    const bool chat = m_panel == u"聊天";
    if (!l.mobile) {
        m_stageSlot->setGeometry(l.stage.toRect());
        m_workspace->setGeometry(l.workspace.toRect());
        m_workspace->show();
        place(m_workspaceBody, chat ? static_cast<QWidget *>(m_conversation) : m_panelHost);
        (chat ? static_cast<QWidget *>(m_panelHost) : m_conversation)->hide();
        // On a page that has not yet used the touch layout there is nothing to hide, and the two
        // buttons do not exist either.
        if (m_mobileCard) {
            m_toolsButton->hide();
            m_mobileSettings->hide();
            m_mobileCard->hide();
        }
        m_header->setGeometry(l.header.toRect());
        m_header->show();
        m_header->raise();
    } else {
        // The touch layout's parts are made the first time it is used.
        if (!m_mobileCard)
            buildMobileParts();
        m_workspace->hide();
        // In the touch layout the stage takes the whole page and the other parts lie over it.
        m_stageSlot->setGeometry(rect());
        m_toolsButton->setVisible(l.showsTools);
        m_toolsButton->move(l.toolsButton.toPoint());
        m_mobileSettings->setVisible(l.showsTools);
        m_mobileSettings->adjustSize();
        // The layout gives the top right corner, so the width is taken off: a corner at x = 380
        // and a button 90 wide put its left edge at 290. adjustSize() has to come first, as it
        // settles that width.
        m_mobileSettings->move(int(l.settingsButtonTopRight.x()) - m_mobileSettings->width(),
                               int(l.settingsButtonTopRight.y()));
        m_mobileCard->setVisible(!m_quiet);
        m_mobileCard->setGeometry(l.conversationCard.toRect());
        if (chat) {
            m_mobilePanelCard->hide();
            place(m_mobileCard, m_conversation);
        } else {
            m_conversation->hide();
            place(m_mobileCard, m_mobilePanelCard);
            m_mobilePanelCard->setContentsMargins(12, 0, 12, 0);
            // The panel host ends up inside the card's slot, so hiding the card hides the panel
            // with it. The desktop branch takes the host back into the workspace body.
            place(m_mobilePanelCard->findChild<QWidget *>(QStringLiteral("room-mobile-panel-slot")), m_panelHost);
        }
        m_header->setVisible(l.showsHeader);
        m_header->setGeometry(l.header.toRect());
        // Among siblings the one raised last lies on top, so the two buttons stay above the header
        // and the header above the card.
        m_header->raise();
        m_toolsButton->raise();
        m_mobileSettings->raise();
    }
    // Once the column is where it shows: regions built before it moves there would be styled
    // and measured again after the move.
    m_conversation->setLayoutFlags(l.mobile, l.keyboard, l.shortPage);
    // The compact flag among the stage's inputs comes from m_layout. A switch is passed on at
    // once, without waiting for the next change of the room or the music.
    if (wasMobile != l.mobile)
        updateStage();
}

bool RoomPage::event(QEvent *event)
{
    // A theme switch: the glass buttons and their icons take the new colours.
    if (core::isPaletteChange(event) && m_tabBar)
        applyColours();
    return QWidget::event(event);
}

void RoomPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Told before relayout() changes the geometry, as in setKeyboardInset().
    m_interaction->keyboardTransition();
    relayout();
}

// Opens the search on Ctrl+K or Meta+K in the page's own window. The filter sees the events of the
// whole application, so the type is tested first and the other events leave at once.
bool RoomPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Only these four modifiers count, and exactly one of Ctrl and Meta must be held: Ctrl+Shift+K
    // does not match, while a keypad flag makes no difference.
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (key->key() != Qt::Key_K || (mods != Qt::ControlModifier && mods != Qt::MetaModifier))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Key events of other windows, such as a dialog above the page, are left to them, and so are
    // all of them while the page is hidden.
    if (!widget || !isVisible() || widget->window() != window())
        return false;
    // Accepting the ShortcutOverride makes Qt deliver the combination as an ordinary key press
    // instead of triggering a shortcut, and the search opens on that press. Repeats from a held
    // key are consumed without opening anything.
    event->accept();
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
        openSearch();
    return true;
}

void RoomPage::website(const QString &path)
{
    // This path is the page itself, so the chat tab is shown in place; other paths go to the
    // navigation callback, or nowhere if none was given.
    if (path == u"/room") {
        selectPanel(QStringLiteral("聊天"));
        return;
    }
    if (m_options.onNavigate)
        m_options.onNavigate(path);
}

void RoomPage::account()
{
    // An expired session still has its account, so expiry is tested as well and leads to the
    // sign-in instead of the account page.
    if (!m_controller.account() || m_controller.isExpired()) {
        m_options.openers.openSiteLogin(this);
        return;
    }
    if (m_options.onNavigate)
        m_options.onNavigate(QStringLiteral("/user"));
}

void RoomPage::openSettings()
{
    // Opens the ordinary settings; the quick setup card passes true here for the guided steps.
    m_options.openers.openRoomSettings(this, m_controller, false);
}

void RoomPage::openMusic()
{
    if (m_music)
        runFromView(showRoomMusic(this, m_music));
}

void RoomPage::openSearch()
{
    // The shortcut can arrive again while the search is showing. The flag keeps a second one from
    // opening and is cleared when the first has ended, provided the page still exists.
    if (m_searchOpen)
        return;
    m_searchOpen = true;
    QPointer<RoomPage> self = this;
    runFromView([](QPointer<RoomPage> page, room_engine::RoomController *controller, int debounce) -> QCoro::Task<void> {
        RoomSearchOptions options;
        options.debounceMs = debounce;
        options.onNavigate = [page](const QString &path) {
            if (page)
                page->website(path);
        };
        // The options are moved into the call, while the navigation callback inside them keeps its
        // own guarded pointer and does nothing once the page is gone.
        co_await showRoomSearch(page, *controller, std::move(options));
        if (page)
            page->m_searchOpen = false;
    }(self, &m_controller, m_options.searchDebounceMs));
}

void RoomPage::openHelp()
{
    // The callbacks go into the help screen's task, so they hold a guarded pointer and do nothing
    // if the page has been deleted by the time they are called.
    QPointer<RoomPage> self = this;
    RoomHelpOptions options;
    options.openers = m_options.openers;
    options.onDiary = [self] {
        if (self)
            self->selectPanel(QStringLiteral("日记"));
    };
    options.onWebsite = [self](const QString &path) {
        if (self)
            self->website(path);
    };
    runFromView(showRoomHelp(this, m_controller, std::move(options)));
}

void RoomPage::endConversation()
{
    QPointer<RoomPage> self = this;
    // The callback leads to the diary tab; as the screen runs on its own, it tests the page before
    // using it.
    runFromView(endRoomConversation(this, m_controller, [self] {
        if (self)
            self->selectPanel(QStringLiteral("日记"));
    }));
}

void RoomPage::openHistory()
{
    // The returned dialog is not kept, since it deletes itself on closing.
    showRoomHistory(this, m_controller, [this](const QString &link) { website(link); },
                    [this](const QString &text) { notice(text); });
}

void RoomPage::openEnvironment()
{
    runFromView(showRoomEnvironment(this, m_controller));
}

// Tries the caller's callback first, then the snack bar host found from this page, then the
// application context. If none of them exists the text is dropped.
void RoomPage::notice(const QString &text)
{
    if (m_options.onNotice) {
        m_options.onNotice(text);
        return;
    }
    if (core::SnackBarHost *host = core::SnackBarHost::find(this))
        host->showSnackBar(text);
    else if (const core::AppContext *context = core::AppContext::of(this))
        context->showSnackBar(text);
}

// The flag is computed anew on each change, so going to the background before the first frame
// cancels a resume that was waiting for it. The page is the context of the timer below, so a
// pending call is dropped if the page is deleted first.
void RoomPage::lifecycleChanged(bool foreground)
{
    // Coming to the foreground refreshes the room from the site: that waits for the page's first
    // frame, which shows none of it (and its request would load the TLS libraries first).
    m_resumeAfterFirstFrame = foreground && !m_painted;
    if (m_resumeAfterFirstFrame)
        return;
    // After the window's own change has run its course: a hide during the window's teardown must
    // not rebuild views of that window from inside it.
    QTimer::singleShot(0, this, [this, foreground] {
        if (foreground)
            m_controller.resume();
        else
            m_controller.pause();
    });
}

// Runs when the application is about to quit. The agent's shutdown is started without being
// awaited, and the room is paused right after it; the flag keeps a second call from repeating
// either step.
void RoomPage::detach()
{
    if (m_detached)
        return;
    m_detached = true;
    // The room is being left: a failed agent shutdown has no screen to show it, only a trace.
    if (m_agent)
        core::runDetached(m_agent->shutdown(), core::logDroppedFailure(lcRoomScreens(), "agent shutdown on leaving the room"));
    m_controller.pause();
}

// The window's exit hook calls this before closing. Unlike detach(), it awaits the agent's
// shutdown, so the hook can tell when the agent has finished; without an agent it completes at
// once.
QCoro::Task<void> RoomPage::exitRequest()
{
    if (!m_agent)
        co_return;
    QCoro::Task<void> shutdown = m_agent->shutdown();
    try {
        co_await std::move(shutdown);
    } catch (...) {
        // The window closes whatever the agent's shutdown did.
    }
}

} // namespace room_screens

#include "moc_room_page.cpp"
