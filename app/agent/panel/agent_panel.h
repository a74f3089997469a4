#pragma once

#include "agent/base/agent_records.h"
#include "agent/panel/agent_timeline.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace agent {

class AgentActivityLine;
class AgentTimelineView;
class DesktopAgentController;

// The user's view of the desktop agent: folder and engine, the timeline of the session, the
// approval card, the composer. It holds no agent state: it draws the controller on every
// changed() and turns each press into one call of it.
class AgentPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFollowDistance = 100;
    static constexpr int kEngineWidth = 250;

    // The controller must outlive the panel. onNavigate takes a site path ("/editor…").
    AgentPanel(DesktopAgentController &controller, std::function<void(const QString &)> onNavigate,
               QWidget *parent = nullptr);
    ~AgentPanel() override;

    DesktopAgentController &controller() const { return m_controller; }
    // Hands a site path to the page: "/room" shows its chat, any other path opens that page.
    void navigate(const QString &path) const;

    bool isFollowing() const { return m_following; }
    bool showsLatest() const { return m_showLatest; }
    AgentTimelineView *timeline() const { return m_timeline; }
    // The entries drawn at the last redraw.
    const QList<AgentEvent> &entries() const { return m_entries; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildToolbar(QVBoxLayout *layout);
    QWidget *buildEmptyState();
    void buildComposer(QVBoxLayout *layout);
    void retranslate();
    void redraw();
    void redrawTimeline();
    QWidget *buildRow(int index, QWidget *parent);
    bool updateRow(int index, QWidget *row);
    void follow();
    void userScrolled();
    void showLatest();
    void send();
    void chooseFolder();
    void chooseEngine(int index);
    void toggle(const QString &key);
    void openLink(const QString &link);
    void placeLatestButton();
    // Runs action without waiting; its failure goes to the snack bar while the panel lives.
    void runAction(QCoro::Task<void> action);
    void reportFailure(std::exception_ptr failure);

    DesktopAgentController &m_controller;
    const std::function<void(const QString &)> m_onNavigate;

    QPushButton *m_folderButton = nullptr;
    QComboBox *m_engineBox = nullptr;
    QToolButton *m_newSessionButton = nullptr;
    QLabel *m_workspaceLabel = nullptr;
    QLabel *m_runtimeLabel = nullptr;
    QPointer<AgentActivityLine> m_activity;
    QVBoxLayout *m_activitySlot = nullptr;
    QStackedWidget *m_main = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QPushButton *m_editorButton = nullptr;
    AgentTimelineView *m_timeline = nullptr;
    QPushButton *m_latestButton = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QToolButton *m_sendButton = nullptr;

    QList<AgentEvent> m_entries;
    AgentTimelineMerges m_merges;
    // Each row's stamp with the entry it was made from: a streamed piece changes one row, and
    // comparing the others costs less than writing their stamps again (data dumped as JSON).
    struct Stamp
    {
        std::optional<AgentEvent> entry;
        bool busy = false;
        int language = 0;
        QString stamp;
        quint64 pass = 0;
        // The last change was the text alone: the row's widget can take it in place.
        bool textOnly = false;
    };
    QHash<QString, Stamp> m_stamps;
    quint64 m_stampPass = 0;
    QSet<QString> m_expanded;
    bool m_following = true;
    bool m_showLatest = false;
    bool m_followScheduled = false;
    // Bumped by a language change; part of every row's stamp.
    int m_language = 0;
};

} // namespace agent
