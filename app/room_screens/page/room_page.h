#pragma once

#include "core/account.h"
#include "room_screens/base/room_selector.h"
#include "room_screens/navigation/room_openers.h"
#include "room_screens/page/room_page_hooks.h"
#include "room_screens/page/room_page_layout.h"
#include "room_screens/transcript/room_message_cache.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QToolButton;
class QPushButton;
class QAbstractButton;

namespace core {
class WindowLifecycle;
}

namespace platform {
class AudioPlayers;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomConversation;
class RoomInteraction;
class RoomMusic;
class RoomNavigation;

struct RoomPageOptions
{
    // Every site path but "/room" goes here.
    std::function<void(const QString &path)> onNavigate;
    RoomOpeners openers;
    RoomStageFactory stage;
    RoomAgentFactory agent;
    // The application's background music; without one the page makes and owns its own over
    // players (none at all: no music).
    RoomMusic *music = nullptr;
    platform::AudioPlayers *players = nullptr;
    core::WindowLifecycle *lifecycle = nullptr;
    std::function<void(const QString &text)> onNotice;
    // The search dialog's pause before asking the site (tests shorten it).
    int searchDebounceMs = 300;
};

// The room: the character stage beside the workspace card (tabs over the conversation column
// and the side panels) on the desktop, the stage under a conversation card on narrow windows.
class RoomPage : public QWidget
{
    Q_OBJECT

public:
    static inline const QStringList kTabs = {QStringLiteral("聊天"), QStringLiteral("日记"), QStringLiteral("资料"),
                                             QStringLiteral("便签"), QStringLiteral("Agent")};

    RoomPage(room_engine::RoomController &controller, RoomPageOptions options, QWidget *parent = nullptr);
    ~RoomPage() override;

    const QString &panel() const { return m_panel; }
    bool quiet() const { return m_quiet; }
    bool stageReady() const { return m_stageReady; }
    const RoomPageLayout &layoutNow() const { return m_layout; }
    RoomMusic *music() const { return m_music; }
    RoomNavigation *navigation() const { return m_header; }
    bool ownsMusic() const { return m_ownsMusic; }
    RoomAgent *agent() const { return m_agent.get(); }
    QWidget *stage() const { return m_stage; }
    RoomConversation *conversation() const { return m_conversation; }
    RoomInteraction &interaction() const { return *m_interaction; }
    // The page's cache for its image preview; emptied when the scope changes.
    RoomMessageCache &messageCache() { return m_messageCache; }
    // The on-screen keyboard's height; always 0 on the desktop, settable for the touch layout.
    void setKeyboardInset(double inset);

    void selectPanel(const QString &tab);
    void setQuiet(bool quiet);
    // "/room" shows the chat; any other path leaves the room.
    void website(const QString &path);
    void account();
    void openSettings();
    void openMusic();
    void openSearch();
    void openHelp();
    void openEnvironment();
    // Every stored turn of the scope, in a dialog.
    void openHistory();
    // Ends the conversation with its diary, then shows the diary.
    void endConversation();
    void notice(const QString &text);
    // The touch layout's menu; none until that layout is first used.
    QMenu *toolsMenu() const { return m_toolsMenu; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct WorkspaceRecord
    {
        QString scope;
        bool canSend = false;
        bool sending = false;
        bool empty = true;
        bool ready = false;
        bool operator==(const WorkspaceRecord &) const = default;
    };
    struct HeaderRecord
    {
        bool loading = false;
        bool busy = false;
        bool sending = false;
        bool expired = false;
        std::optional<core::Account> account;
        bool verified = false;
        bool operator==(const HeaderRecord &) const = default;
    };
    struct PanelRecord
    {
        QString scope;
        bool operator==(const PanelRecord &) const = default;
    };

    void buildWorkspaceCard();
    void buildMobileParts();
    // The colours of the tab bar and of the buttons over the stage, from the current theme; each
    // builder colours only its own layout's parts.
    void applyColours();
    void applyWorkspaceColours();
    void applyTouchColours();
    void relayout();
    void updateWorkspaceHeader();
    void updateNavigation();
    void rebuildPanel();
    void updateTabs();
    void updateToolsMenu();
    void updateStage();
    RoomStageInputs stageInputs() const;
    void setStageReady(bool ready);
    void lifecycleChanged(bool foreground);
    void detach();
    QCoro::Task<void> exitRequest();

    room_engine::RoomController &m_controller;
    RoomPageOptions m_options;
    RoomPageLayout m_layout;
    double m_keyboard = 0;
    QString m_panel = QStringLiteral("聊天");
    bool m_quiet = false;
    bool m_stageReady = false;
    QString m_lastScope;
    RoomMessageCache m_messageCache;
    RoomMusic *m_music = nullptr;
    bool m_ownsMusic = false;
    std::unique_ptr<RoomMusic> m_ownMusic;
    std::unique_ptr<RoomInteraction> m_interaction;
    std::unique_ptr<RoomAgent> m_agent;
    bool m_detached = false;
    bool m_painted = false;
    bool m_resumeAfterFirstFrame = false;
    bool m_searchOpen = false;

    QWidget *m_background;
    QWidget *m_stageSlot;
    QWidget *m_stage = nullptr;
    std::optional<RoomStageInputs> m_stageInputs;
    RoomNavigation *m_header;
    RoomConversation *m_conversation;
    QWidget *m_panelHost;
    QWidget *m_panelBody = nullptr;
    QString m_panelKey;

    // Desktop.
    QWidget *m_workspace = nullptr;
    QLabel *m_statusDot = nullptr;
    QLabel *m_statusText = nullptr;
    QToolButton *m_historyButton = nullptr;
    QPushButton *m_newButton = nullptr;
    QList<QAbstractButton *> m_tabButtons;
    QWidget *m_workspaceBody = nullptr;
    QWidget *m_tabBar = nullptr;
    QWidget *m_tabStrip = nullptr;
    QPushButton *m_desktopSettings = nullptr;

    // Touch layout.
    QToolButton *m_toolsButton = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QPushButton *m_mobileSettings = nullptr;
    QWidget *m_mobileCard = nullptr;
    QWidget *m_mobilePanelCard = nullptr;
    QLabel *m_mobilePanelTitle = nullptr;

    std::unique_ptr<RoomSelector<WorkspaceRecord>> m_workspaceSelector;
    std::unique_ptr<RoomSelector<HeaderRecord>> m_headerSelector;
    std::unique_ptr<RoomSelector<PanelRecord>> m_panelSelector;
    std::unique_ptr<RoomSelector<RoomStageInputs>> m_sceneSelector;
};

} // namespace room_screens
