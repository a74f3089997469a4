#pragma once

#include "core/window/frame_ticker.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace core {
class AppContext;
class WindowLifecycle;
}

namespace room_engine {
class RoomController;
}

namespace site_shell {
class SiteHeader;
}

namespace games {

class GameLeaderboard;
class GameSession;
class GameStage;
class MiralenAssets;
class MiralenAudio;
class MiralenRuntime;

struct GamePageConfig
{
    std::function<void(const QString &path)> onNavigate;
    // The frame callbacks; tickers paced by the page's screen unless given.
    core::TickerProvider *tickers = nullptr;
    // Reads the game's assets; the bundle's unless given.
    std::function<QCoro::Task<std::shared_ptr<MiralenAssets>>()> loadAssets;
    // Tells when the application leaves and comes back to the foreground; the context's unless
    // given.
    core::WindowLifecycle *lifecycle = nullptr;
    QString routeName = QStringLiteral("/game/miralen-run");
};

// "/game/miralen-run": the runner game frame by frame on a stage of its own, its sounds, its
// settings, the best score of the account and the site's leaderboard. Background music waits
// while the page is open, and the game pauses when the application leaves the foreground.
class GamePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 1260;
    static constexpr int kStageWidth = 960;
    // What the full view keeps free above the stage for the toolbar.
    static constexpr int kFullViewReserve = 60;

    GamePage(core::AppContext &context, room_engine::RoomController &room, GamePageConfig config,
             QWidget *parent = nullptr);
    ~GamePage() override;

    // Loads the game again (the retry of a failed load).
    QCoro::Task<void> load();
    void togglePause();
    void restart();
    void setFullView(bool on);

    bool loading() const { return m_loading; }
    const QString &error() const { return m_error; }
    bool fullView() const { return m_fullView; }
    bool inBackground() const { return m_inBackground; }
    MiralenRuntime *runtime() const { return m_runtime.get(); }
    MiralenAudio *audio() const { return m_audio.get(); }
    const std::shared_ptr<MiralenAssets> &assets() const { return m_assets; }
    GameSession &session() const { return *m_session; }
    GameStage *stage() const { return m_stage; }
    GameLeaderboard *leaderboard() const { return m_leaderboard; }
    QWidget *toolbar() const { return m_toolbar; }
    // How often the page rebuilt itself (not counting the score line).
    int refreshes() const { return m_refreshes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Snapshot
    {
        bool muted = false;
        double volume = 1;
        bool touchControls = false;
        bool signedIn = false;
        bool loadingBoard = false;
        bool uploading = false;
        std::string entries;
        int page = 1;
        int totalPages = 1;
        QString boardError;
        QString uploadError;

        bool operator==(const Snapshot &) const = default;
    };

    void buildToolbar();
    QWidget *buildColumn();
    void onFrame(std::chrono::microseconds sinceStart);
    bool onKey(QKeyEvent *event);
    void onSessionChanged();
    Snapshot snapshot() const;
    void lifecycleChanged(bool foreground, bool active);
    void disposeGame();
    void refresh();
    void refreshHeader();
    void refreshToolbar();
    void refreshStage();
    void arrange();
    void signIn();
    void openAuthorPage();
    void focusStage();
    bool signedIn() const;

    core::AppContext &m_context;
    room_engine::RoomController &m_room;
    GamePageConfig m_config;
    std::unique_ptr<core::TickerProvider> m_ownTickers;
    std::unique_ptr<core::FrameTicker> m_ticker;
    GameSession *m_session = nullptr;
    std::shared_ptr<MiralenAssets> m_assets;
    std::unique_ptr<MiralenRuntime> m_runtime;
    std::unique_ptr<MiralenAudio> m_audio;

    bool m_loading = true;
    QString m_error;
    bool m_fullView = false;
    bool m_inBackground = false;
    bool m_foreground = true;
    bool m_active = true;
    quint64 m_loads = 0;
    double m_previousElapsed = 0;
    quint64 m_frames = 0;
    Snapshot m_shown;
    int m_refreshes = 0;
    bool m_closing = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_full = nullptr;
    QVBoxLayout *m_fullLayout = nullptr;
    site_shell::SiteHeader *m_header = nullptr;
    QWidget *m_toolbar = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_restart = nullptr;
    QPushButton *m_fullViewButton = nullptr;
    QToolButton *m_mute = nullptr;
    QPushButton *m_settings = nullptr;
    QPushButton *m_author = nullptr;
    QWidget *m_normalSlot = nullptr;
    QWidget *m_fullSlot = nullptr;
    GameStage *m_stage = nullptr;
    GameLeaderboard *m_leaderboard = nullptr;
    QMetaObject::Connection m_sessionConnection;
    QList<QMetaObject::Connection> m_lifecycleConnections;
};

} // namespace games
