#pragma once

#include "games/gomoku/gomoku_worker.h"
#include "providers/llm_client.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
class SiteLabel;
}

namespace games {

class GomokuBoard;
class GomokuChat;
class GomokuSession;

struct GomokuPageConfig
{
    std::function<void(const QString &path)> onNavigate;
    // Computes the computer's moves and the hints; the thread pool unless given.
    GomokuWorker worker;
    providers::LlmTimings chatTimings;
    QString routeName = QStringLiteral("/game/gomoku");
};

// "/game/gomoku": Gomoku against the computer with a choice of side and strength, undo, hints
// and a chat about the game with the room's model. The game is kept on the device and plays
// offline; only the chat uses the network.
class GomokuPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 1000;
    static constexpr int kInputLimit = 500;

    GomokuPage(core::AppContext &context, core::Session &room, GomokuPageConfig config,
               QWidget *parent = nullptr);
    ~GomokuPage() override;

    GomokuSession &session() const { return *m_session; }
    GomokuChat &chat() const { return *m_chat; }
    GomokuBoard *board() const { return m_board; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildHeading();
    QWidget *buildActions();
    QWidget *buildChat();
    void sendChat();
    void startNewGame(std::optional<int> human, std::optional<int> strength);
    void refresh();
    void refreshTexts();

    core::AppContext &m_context;
    GomokuPageConfig m_config;
    GomokuSession *m_session = nullptr;
    GomokuChat *m_chat = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    GomokuBoard *m_board = nullptr;
    QButtonGroup *m_sides = nullptr;
    QButtonGroup *m_strengths = nullptr;
    site_shell::SiteLabel *m_status = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_hint = nullptr;
    QLabel *m_reply = nullptr;
    site_shell::SiteLabel *m_error = nullptr;
    QLineEdit *m_input = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_stop = nullptr;
    // Buttons and their catalogue texts, shown in the current language.
    QList<std::pair<QPointer<QPushButton>, QString>> m_buttonTexts;
};

} // namespace games
