#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace core {
class AppContext;
class Clock;
class Session;
}

namespace site_shell {
class SiteComposerField;
}

namespace community {

class ChatroomMessageDelegate;
class ChatroomSession;
class ChatroomTimelineModel;
struct ChannelDraft;

// The group chatroom at "/chatroom": channel panel, timeline, composer and member panel. The
// session is connected only while the page's route is on top and the window in the foreground.
class ChatroomPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCompactWidth = 760;

    ChatroomPage(core::AppContext &context, core::Session &controller, std::optional<QString> channel,
                 const core::Clock &clock, QWidget *parent = nullptr);
    ~ChatroomPage() override;

    ChatroomSession &session() const { return *m_session; }
    bool isCompact() const { return width() <= kCompactWidth; }
    QString language() const;
    // The chatroom's catalogue text of key in the page's language; the key itself without one.
    QString t(const QString &key) const;

    // What the page would show; for its own tests and for accessibility.
    bool newBelow() const { return m_newBelow; }
    bool membersOpen() const { return m_membersOpen; }
    int distanceFromNewest() const;
    QStringList actionKinds(qint64 messageId) const;

    void runMention();
    QCoro::Task<void> runAction(qint64 messageId, QString kind);
    QCoro::Task<void> manage();
    void openChannelDrawer();
    void openMemberDrawer();
    void closeDrawers();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildChannelPanel();
    void buildMainColumn();
    void buildMemberPanel();
    void updateActivation();
    void sessionChanged();
    void refresh();
    void refreshChannels();
    void refreshMembers();
    void refreshComposer();
    void arrange();
    void syncTimeline();
    void scrolled();
    void jumpToNewest();
    void toggleMembers();
    void showActionsMenu(qint64 messageId, QPoint globalPosition);
    void editComposer();

    core::AppContext &m_context;
    core::Session &m_controller;
    ChatroomSession *m_session;
    ChatroomTimelineModel *m_model;
    ChatroomMessageDelegate *m_delegate;
    // The channel and identity whose draft the composer showed last.
    QString m_draftShown;
    bool m_routeCurrent = false;
    bool m_resumed = true;
    bool m_membersOpen = false;
    bool m_newBelow = false;
    qint64 m_lastSeenId = 0;
    QString m_lookLanguage;
    enum class Drawer { None, Channels, Members };
    Drawer m_drawer = Drawer::None;
    // The drawer sliding in or out and how far it is in (0 outside the page, 1 in place).
    Drawer m_slidingDrawer = Drawer::None;
    double m_drawerIn = 1.0;
    QPointer<QVariantAnimation> m_drawerSlide;
    // Slides drawer in (or out) and arranges the page as it goes; at once under reduced motion.
    void slideDrawer(Drawer drawer, bool in);

    QWidget *m_channelPanel = nullptr;
    QLabel *m_panelTitle = nullptr;
    QLabel *m_channelsLabel = nullptr;
    QList<QPushButton *> m_channelButtons;
    QLabel *m_statusLine = nullptr;
    QLabel *m_growthTitle = nullptr;
    QLabel *m_growthLine = nullptr;
    QToolButton *m_manageButton = nullptr;

    QWidget *m_main = nullptr;
    QWidget *m_wideHeader = nullptr;
    QLabel *m_channelTitle = nullptr;
    QLabel *m_topic = nullptr;
    QWidget *m_compactHeader = nullptr;
    QToolButton *m_channelMenuButton = nullptr;
    QList<QToolButton *> m_membersButtons;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_olderButton = nullptr;
    QListView *m_timeline = nullptr;
    QPushButton *m_jumpButton = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_guestRow = nullptr;
    QLabel *m_guestLabel = nullptr;
    QPushButton *m_loginButton = nullptr;
    QWidget *m_replyRow = nullptr;
    QLabel *m_replyLabel = nullptr;
    QToolButton *m_replyClose = nullptr;
    QWidget *m_sendRow = nullptr;
    QToolButton *m_mentionButton = nullptr;
    site_shell::SiteComposerField *m_field = nullptr;
    QPushButton *m_sendButton = nullptr;

    QWidget *m_memberPanel = nullptr;
    QLabel *m_memberHeader = nullptr;
    QToolButton *m_memberClose = nullptr;
    QPushButton *m_companionEntry = nullptr;
    QVBoxLayout *m_memberList = nullptr;
    QLabel *m_noMembers = nullptr;
    QWidget *m_dimmer = nullptr;
};

} // namespace community
