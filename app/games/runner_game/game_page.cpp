/*
 * Hosts the runner game: loads its assets, drives the runtime from a ticker, and passes keys,
 * pauses and scores between stage, runtime, audio and session. Frames go from the ticker to
 * onFrame(), which advances the runtime and reports its score; changes other than the score come
 * back through onSessionChanged() and lead to refresh(), which redraws the controls from the
 * current state. One stage and one toolbar move between the scrolling column and the full view.
 * Runtime, audio and assets live and die together in load() and disposeGame(), and the destructor
 * first cuts every path that could still reach them.
 */
#include "games/runner_game/game_page.h"

#include "core/app_context.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/window_lifecycle.h"
#include "core/build_settings.h"
#include "core/failures.h"
#include "core/window/desktop_window_controller.h"
#include "games/runner_game/game_icons.h"
#include "games/runner_game/game_leaderboard.h"
#include "games/runner_game/game_session.h"
#include "games/runner_game/game_settings_dialog.h"
#include "games/runner_game/game_stage.h"
#include "games/runner_game/games_runner_logging.h"
#include "games/runner_game/miralen_assets.h"
#include "games/runner_game/miralen_audio.h"
#include "games/runner_game/miralen_runtime.h"
#include "room_engine/room_controller.h"
#include "site_shell/chrome/site_beian_links.h"
#include "site_shell/navigation/site_header.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_links.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace games {

namespace {

// Most actions here start from a click or a signal with nobody to await them, so failures of those
// detached tasks are handed to this.
const auto kPageDropped = core::logDroppedFailure(lcGamesRunner(), "a runner page action");
constexpr int kWideInset = 24;
constexpr int kNarrowInset = 8;
constexpr int kNarrowBelow = 600;
const QString kLoadFailed = QStringLiteral("游戏素材加载失败，请重试");

// The name the runtime knows a key by: space is the game's jump key, the arrows have names of
// their own, any other key its label in lower case.
QString runtimeKeyName(int key)
{
    switch (key) {
    case Qt::Key_Space:
        return QStringLiteral("vizid");
    case Qt::Key_Up:
        return QStringLiteral("up arrow");
    case Qt::Key_Down:
        return QStringLiteral("down arrow");
    case Qt::Key_Left:
        return QStringLiteral("left arrow");
    case Qt::Key_Right:
        return QStringLiteral("right arrow");
    case Qt::Key_Escape:
        return QStringLiteral("escape");
    // Key A, for example, gives "A" as its label and so "a" as its name.
    default:
        return QKeySequence(key).toString().toLower();
    }
}

// These are the keys that onKey() reports as taken even when they did nothing else.
bool gameKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

// Where the stage sits: in the column, as wide as the slot up to 960 and 4:3 high; in the full
// view, centred in what is left under the toolbar, as wide as fits the window's height.
class StageSlot : public QWidget
{
public:
    // The page is needed only in the full view, where the stage's size also depends on the page's
    // height.
    StageSlot(bool full, const QWidget *page, QWidget *parent = nullptr) : QWidget(parent), m_full(full), m_page(page)
    {
        QSizePolicy policy(QSizePolicy::Preferred, full ? QSizePolicy::Expanding : QSizePolicy::Preferred);
        // Only the column slot ties its height to its width; the full slot expands and fits the
        // stage into the space it is given.
        policy.setHeightForWidth(!full);
        setSizePolicy(policy);
    }

    // Reparenting takes the stage out of the slot that held it before and hides it, hence the
    // show(). It is placed at once because the slot itself may not be resized afterwards.
    void hold(QWidget *stage)
    {
        stage->setParent(this);
        stage->show();
        place();
    }

    bool hasHeightForWidth() const override { return !m_full; }
    // A slot 600 wide asks for 450. From GamePage::kStageWidth on, the height stops growing, just
    // as the stage's width does in place().
    int heightForWidth(int width) const override { return std::min(width, GamePage::kStageWidth) * 3 / 4; }
    QSize sizeHint() const override { return {GamePage::kStageWidth, GamePage::kStageWidth * 3 / 4}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    // Sets the stage's geometry by hand, as the slot has no layout. It runs on every resize, on
    // hold() and at the end of GamePage::arrange(), because the full slot also depends on the
    // page's height.
    void place()
    {
        const QList<QWidget *> held = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // The slot that doesn't have the stage at the moment has nothing to place.
        if (held.isEmpty())
            return;
        int width = std::min(this->width(), GamePage::kStageWidth);
        if (m_full) {
            const int reserve = m_page->height() - GamePage::kFullViewReserve;
            // The tightest of three limits wins: the slot's width and the widths that 4:3 allows
            // for the two heights. A slot 1000 wide and 600 high, with more than 600 in reserve,
            // gives 800, and so a stage of 800 × 600.
            width = std::min({this->width(), reserve * 4 / 3, height() * 4 / 3});
        }
        // In a very low page the reserve goes below zero, and a negative width must not reach
        // setGeometry().
        width = std::max(width, 0);
        const int height = width * 3 / 4;
        held.constFirst()->setGeometry((this->width() - width) / 2, m_full ? (this->height() - height) / 2 : 0, width, height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    bool m_full;
    const QWidget *m_page;
};

} // namespace

// The order matters: the stage and the toolbar must exist before buildColumn() places them, the
// session before the leaderboard that refers to it, and session and leaderboard before the first
// refresh(), which reads both.
GamePage::GamePage(core::AppContext &context, room_engine::RoomController &room, GamePageConfig config, QWidget *parent)
    : QWidget(parent), m_context(context), m_room(room), m_config(std::move(config))
{
    setObjectName(QStringLiteral("game-page"));
    // The configuration may bring its own loader and lifecycle; the usual ones fill in only what
    // was left empty.
    if (!m_config.loadAssets)
        m_config.loadAssets = [] { return MiralenAssets::load(); };
    if (!m_config.lifecycle)
        m_config.lifecycle = m_context.lifecycle;

    // The stage's actions capture this page and check m_runtime when they run, because no game
    // exists during the first load or after a failed one. The destructor takes them away again.
    GameStage::Actions actions;
    actions.key = [this](QKeyEvent *event) { return onKey(event); };
    actions.retry = [this] { core::runDetached(load(), kPageDropped); };
    actions.restart = [this] { restart(); };
    actions.resume = [this] { togglePause(); };
    actions.touchKey = [this](const QString &key, bool down) {
        if (m_runtime)
            m_runtime->key(key, down);
    };
    actions.focusLost = [this] {
        if (m_runtime)
            m_runtime->clearHeldKeys();
    };
    m_stage = new GameStage(std::move(actions), this);
    m_stage->installEventFilter(this);
    buildToolbar();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("game-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildColumn());

    m_full = new QWidget(this);
    m_full->setObjectName(QStringLiteral("game-full-view"));
    m_fullLayout = new QVBoxLayout(m_full);
    m_fullLayout->setContentsMargins(kNarrowInset, kNarrowInset, kNarrowInset, kNarrowInset);
    m_fullLayout->setSpacing(8);
    m_fullSlot = new StageSlot(true, this);
    m_fullSlot->setObjectName(QStringLiteral("game-full-slot"));
    m_fullLayout->addWidget(m_fullSlot, 1);
    m_full->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    layout->addWidget(m_full);

    // Opening: lifecycle, session, ticker, music, then the game.
    if (core::WindowLifecycle *lifecycle = m_config.lifecycle) {
        // A platform that can't tell whether the window is in the foreground counts as in front,
        // so the game isn't held back.
        m_foreground = lifecycle->foreground().value_or(true);
        m_active = lifecycle->active();
        // The connections are kept so that the destructor can cut them before anything else is
        // torn down.
        m_lifecycleConnections << connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this,
                                          [this](bool foreground) { lifecycleChanged(foreground, m_active); })
                               << connect(lifecycle, &core::WindowLifecycle::activeChanged, this,
                                          [this](bool active) { lifecycleChanged(m_foreground, active); });
    }
    m_session = new GameSession(m_room.session(), this);
    m_sessionConnection = connect(m_session, &GameSession::changed, this, &GamePage::onSessionChanged);
    m_leaderboard = new GameLeaderboard(*m_session, m_room.settings().siteUrl, {.signIn = [this] { signIn(); }});
    // The column was built before the session existed, so the leaderboard is slotted in now, right
    // below the author button and above the footer.
    m_columnLayout->insertWidget(m_columnLayout->indexOf(m_author) + 1, m_leaderboard);
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        connect(&m_room.session(), signal, this, &GamePage::refreshHeader);

    core::TickerProvider *tickers = m_config.tickers;
    // Without a ticker provider from outside the page makes its own and keeps it in a member,
    // since the ticker it creates is used for the page's whole life.
    if (!tickers) {
        m_ownTickers = std::make_unique<core::WidgetTickerProvider>(this);
        tickers = m_ownTickers.get();
    }
    m_ticker = tickers->createTicker([this](std::chrono::microseconds sinceStart) { onFrame(sinceStart); });
    // The ticker runs before any game is loaded. Those early frames only move m_previousElapsed
    // along, so the first real step isn't as long as the whole load.
    m_ticker->start();
    core::runDetached(m_room.suspendBackgroundMusic(), kPageDropped);
    core::runDetached(m_session->initialize(), kPageDropped);

    new site_shell::SiteLanguageFollower(this, [this] { refresh(); });
    // Records the state that the refresh() below is about to show, so a later change signal with
    // the same state causes no second rebuild.
    m_shown = snapshot();
    refreshHeader();
    refresh();
    core::runDetached(load(), kPageDropped);
}

// Cuts the sources of calls first, then disposes of what they would have used. The child widgets
// outlive this body, as QWidget deletes them later, so nothing in them may still call into the
// page.
GamePage::~GamePage()
{
    m_closing = true;
    // Makes any load still under way out of date, in addition to m_closing.
    ++m_loads;
    for (const QMetaObject::Connection &connection : std::as_const(m_lifecycleConnections))
        disconnect(connection);
    // From here on no frame can reach the runtime that disposeGame() is about to take away.
    m_ticker.reset();
    disconnect(m_sessionConnection);
    m_session->dispose();
    disposeGame();
    m_stage->removeEventFilter(this);
    // The actions go before the focus does; otherwise clearing the focus could call focusLost on a
    // page that is half gone.
    m_stage->dropActions();
    if (m_stage->hasFocus())
        m_stage->clearFocus();
    // The counterpart of the suspend call in the constructor.
    core::runDetached(m_room.resumeBackgroundMusic(), kPageDropped);
}

// Makes the buttons without texts or icons; refreshToolbar() fills those in, because they depend
// on language, palette and game state.
void GamePage::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("game-toolbar"));
    auto *flow = new core::FlowLayout(m_toolbar, 10);
    flow->setCentred(true);
    const auto button = [this, flow](const QString &name) {
        auto *made = new QPushButton(m_toolbar);
        made->setObjectName(name);
        made->setProperty("siteVariant", QStringLiteral("outlined"));
        made->setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard with the stage: the game is played with keys.
        made->setFocusPolicy(Qt::TabFocus);
        flow->addWidget(made);
        return made;
    };
    m_pause = button(QStringLiteral("game-pause"));
    m_restart = button(QStringLiteral("game-restart"));
    m_fullViewButton = button(QStringLiteral("game-full-view-toggle"));
    m_mute = new QToolButton(m_toolbar);
    m_mute->setObjectName(QStringLiteral("game-mute"));
    m_mute->setProperty("siteVariant", QStringLiteral("icon"));
    m_mute->setCursor(Qt::PointingHandCursor);
    flow->addWidget(m_mute);
    m_settings = button(QStringLiteral("game-settings-button"));

    connect(m_pause, &QPushButton::clicked, this, &GamePage::togglePause);
    connect(m_restart, &QPushButton::clicked, this, &GamePage::restart);
    connect(m_fullViewButton, &QPushButton::clicked, this, [this] { setFullView(!m_fullView); });
    // Passes the mute flag alone and leaves the other two settings unset.
    connect(m_mute, &QToolButton::clicked, this, [this] { m_session->configure(std::nullopt, !m_session->muted(), std::nullopt); });
    connect(m_settings, &QPushButton::clicked, this, [this] { core::runDetached(showGameSettings(this, *m_session), kPageDropped); });
}

// Builds the scrolling content and gives the stage and the toolbar their first home. The
// leaderboard isn't here yet; the constructor inserts it once there is a session.
QWidget *GamePage::buildColumn()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("game-content"));
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(kWideInset, kWideInset, kWideInset, kWideInset);
    m_column = new QWidget(content);
    m_column->setMaximumWidth(kContentWidth);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(16);
    row->addStretch(1);
    // With a stretch of 1000 against 1 on either side, the column takes nearly the whole width
    // until it reaches kContentWidth; what is left over is then split evenly and centres it.
    row->addWidget(m_column, 1000);
    row->addStretch(1);

    site_shell::SiteHeaderConfig header;
    header.onNavigate = m_config.onNavigate;
    header.routeName = m_config.routeName;
    m_header = new site_shell::SiteHeader(header, m_column);
    m_columnLayout->addWidget(m_header);

    auto *title = new site_shell::SiteLabel(QStringLiteral("珀音快跑"), site_shell::SiteLabel::Tone::Ink, 30, QFont::DemiBold, m_column);
    title->setObjectName(QStringLiteral("game-title"));
    QFont serif = title->font();
    serif.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Serif CJK")});
    title->setFont(serif);
    m_columnLayout->addWidget(title);
    auto *hint = new site_shell::SiteLabel(QStringLiteral("空格跳跃 · ↑ ↓ 控制 · 点击画面中的「开始游戏」"),
                                           site_shell::SiteLabel::Tone::Muted, 14, QFont::Normal, m_column);
    hint->setObjectName(QStringLiteral("game-hint"));
    hint->setWordWrap(true);
    m_columnLayout->addWidget(hint);
    m_columnLayout->addWidget(m_toolbar);
    m_normalSlot = new StageSlot(false, this, m_column);
    m_normalSlot->setObjectName(QStringLiteral("game-stage-slot"));
    static_cast<StageSlot *>(m_normalSlot)->hold(m_stage);
    m_columnLayout->addWidget(m_normalSlot);

    m_author = new QPushButton(m_column);
    m_author->setObjectName(QStringLiteral("game-author"));
    m_author->setProperty("siteVariant", QStringLiteral("text"));
    m_author->setCursor(Qt::PointingHandCursor);
    // The reversed direction puts the icon after the text.
    m_author->setLayoutDirection(Qt::RightToLeft);
    connect(m_author, &QPushButton::clicked, this, &GamePage::openAuthorPage);
    m_columnLayout->addWidget(m_author, 0, Qt::AlignRight);
    auto *footer = new site_shell::SiteBeianFooter(QStringLiteral("/game"), m_column);
    footer->setObjectName(QStringLiteral("game-footer"));
    m_columnLayout->addWidget(footer);
    m_columnLayout->addStretch(1);
    return content;
}

// Loads the assets, then replaces the current game with a new one. Retries can overlap, so each
// run takes a number and only the latest may touch the page after the wait.
QCoro::Task<void> GamePage::load()
{
    const quint64 load = ++m_loads;
    m_loading = true;
    m_error.clear();
    refresh();
    // The page can be destroyed during the wait, so this guarded pointer is checked before any
    // member is read again.
    QPointer<GamePage> self(this);
    std::shared_ptr<MiralenAssets> assets;
    std::exception_ptr failure;
    try {
        assets = co_await m_config.loadAssets();
    } catch (...) {
        // The failure is only kept here, because a run that is out of date has to leave quietly,
        // even if it failed.
        failure = std::current_exception();
    }
    // If run 3 is still waiting when a retry starts run 4, run 3 finds 3 != 4 and leaves. It
    // disposes of its own assets, since no member owns them, and leaves m_loading alone for run 4.
    if (!self || m_closing || load != m_loads) {
        if (assets)
            assets->dispose();
        co_return;
    }
    if (!failure) {
        try {
            std::unique_ptr<MiralenRuntime> runtime = assets->runtime();
            // The old game goes only now, so during the wait its objects still exist, while
            // m_loading keeps onFrame() from advancing them.
            disposeGame();
            m_assets = std::move(assets);
            m_runtime = std::move(runtime);
            m_audio = std::make_unique<MiralenAudio>(*m_runtime, m_context.services.audioPlayers,
                                                     [self](const QString &notice) {
                                                         if (self)
                                                             self->m_context.showSnackBar(core::siteTranslate(self, notice));
                                                     });
            // Mute and volume have to be set by hand here: onSessionChanged() reaches only an
            // audio object that already exists.
            m_audio->configure(m_session->muted(), m_session->volume());
            m_runtime->restart();
            // A runtime that failed on restart, or a page sent to the background, starts paused,
            // and the audio is given the same state.
            const bool paused = m_inBackground || m_runtime->failure().has_value();
            m_runtime->setPaused(paused);
            m_audio->pause(paused);
        } catch (...) {
            failure = std::current_exception();
            // Still set only if runtime() threw before the assets were moved to the page; after
            // the move, disposeGame() releases them through m_assets.
            if (assets)
                assets->dispose();
            disposeGame();
        }
    }
    m_loading = false;
    if (failure) {
        core::logFailure(lcGamesRunner(), QtWarningMsg, "the runner game could not load", failure);
        m_error = kLoadFailed;
    }
    refresh();
}

// Takes the game down from any stage of completeness, skipping what was never made, so a reload, a
// failed load and the destructor can share it.
void GamePage::disposeGame()
{
    if (m_audio)
        m_audio->dispose();
    if (m_runtime)
        m_runtime->dispose();
    if (m_assets)
        m_assets->dispose();
    // The stage was given a bare pointer to the runtime, so it must let go before the resets
    // below. They run in reverse order of creation, because the audio was built on the runtime and
    // the runtime on the assets.
    m_stage->showEmpty();
    m_audio.reset();
    m_runtime.reset();
    m_assets.reset();
}

// Turns the ticker's running time into a step: ticks at 1.000 s and 1.016 s advance the game by
// 0.016 s.
void GamePage::onFrame(std::chrono::microseconds sinceStart)
{
    const double elapsed = double(sinceStart.count()) / 1e6;
    const double dt = elapsed - m_previousElapsed;
    // Stored even when the frame is skipped below. Otherwise the first frame after a pause would
    // carry the length of the whole pause.
    m_previousElapsed = elapsed;
    if (m_loading || !m_runtime || dt <= 0 || m_runtime->isPaused())
        return;
    m_runtime->advance(dt);
    // A script failure shows up only after the step. The sound stops, refresh() shows the failure,
    // and this frame's score is not reported.
    if (const auto &failure = m_runtime->failure()) {
        qCDebug(lcGamesRunner).noquote().nospace() << "Miralen runtime failed: " << failure->sprite.value_or(QString()) << "/"
                                                   << failure->block.value_or(QString()) << " " << failure->kind();
        if (m_audio)
            m_audio->pause(true);
        refresh();
        return;
    }
    m_session->updateScore(m_runtime->score());
    // Volumes are synchronised on every 15th advanced frame rather than on each one.
    if (++m_frames % 15 == 0 && m_audio)
        m_audio->syncVolumes();
}

// Tries the page's own shortcuts first and gives the rest to the runtime. The result tells the
// caller whether the key was used.
bool GamePage::onKey(QKeyEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    const int key = event->key();
    // Escape undoes one layer at a time: the window's fullscreen first, then the page's full view,
    // and only with neither of them does it toggle the pause.
    if (press && key == Qt::Key_Escape && m_context.window && m_context.window->fullscreen()) {
        core::runDetached(m_context.window->setFullscreen(false), kPageDropped);
        return true;
    }
    // Repeats are left out so that holding the key doesn't flip the pause back and forth.
    if (press && !event->isAutoRepeat() && (key == Qt::Key_Escape || key == Qt::Key_P)) {
        if (m_fullView && key == Qt::Key_Escape)
            setFullView(false);
        else
            togglePause();
        return true;
    }
    // A held key may arrive as pairs of release and press marked as repeats. Counting those
    // releases as still down keeps a held jump or duck from flickering.
    if (m_runtime)
        m_runtime->key(runtimeKeyName(key), press || event->isAutoRepeat());
    return gameKey(key);
}

void GamePage::togglePause()
{
    if (!m_runtime)
        return;
    m_runtime->togglePause();
    // Releases that happen during the pause might never reach the runtime, so keys and pointer are
    // let go now; otherwise they could still count as held on resuming.
    m_runtime->clearHeldKeys();
    m_runtime->setPointerDown(false);
    if (m_audio)
        m_audio->pause(m_runtime->isPaused());
    // A pause is a natural point to send the score; resuming sends nothing.
    if (m_runtime->isPaused())
        core::runDetached(m_session->flushScore(), kPageDropped);
    refresh();
}

// Starts a new run on the loaded runtime without loading the assets again.
void GamePage::restart()
{
    if (!m_runtime)
        return;
    // Flushed before the runtime starts over, while the session still has the score of the run
    // that is ending.
    core::runDetached(m_session->flushScore(), kPageDropped);
    m_runtime->restart();
    if (m_audio)
        m_audio->pause(m_runtime->isPaused());
    // The ticker's time starts from zero again, so the stored time must as well. If 30 s stayed in
    // m_previousElapsed, dt would be negative and frames would be skipped until the new run passed
    // 30 s.
    m_ticker->stop();
    m_previousElapsed = 0;
    m_ticker->start();
    focusStage();
    refresh();
}

// This is the page's own full view, separate from the window's fullscreen state. It only sets the
// flag; arrange(), called through refresh(), does the moving.
void GamePage::setFullView(bool on)
{
    if (m_fullView == on)
        return;
    m_fullView = on;
    refresh();
}

// Pauses the game as soon as the window is hidden or merely loses its active state. Both flags
// arrive by separate signals, so each caller passes the stored value of the other.
void GamePage::lifecycleChanged(bool foreground, bool active)
{
    m_foreground = foreground;
    m_active = active;
    // Coming back only clears the flag. The runtime stays paused until the player resumes, so the
    // game doesn't run off unattended.
    if (foreground && active) {
        m_inBackground = false;
        return;
    }
    // A game that the player had already paused needs no second pause and no second flush.
    if (!m_runtime || m_runtime->isPaused())
        return;
    m_inBackground = true;
    m_runtime->setPaused(true);
    m_runtime->clearHeldKeys();
    m_runtime->setPointerDown(false);
    if (m_audio)
        m_audio->pause(true);
    core::runDetached(m_session->flushScore(), kPageDropped);
    // Later: the window may be going away right now (closing hides it), with the page inside.
    QMetaObject::invokeMethod(this, &GamePage::refresh, Qt::QueuedConnection);
}

// Collects the session state that the page's widgets show. The score is left out on purpose: it
// changes during play and must not cause a full refresh().
GamePage::Snapshot GamePage::snapshot() const
{
    Snapshot shot;
    shot.muted = m_session->muted();
    shot.volume = m_session->volume();
    shot.touchControls = m_session->touchControls();
    shot.signedIn = signedIn();
    shot.loadingBoard = m_session->loadingBoard();
    shot.uploading = m_session->uploading();
    // Kept as text, so comparing two snapshots also notices a change inside any entry.
    shot.entries = m_session->entries().dump();
    shot.page = m_session->page();
    shot.totalPages = m_session->totalPages();
    shot.boardError = m_session->boardError();
    shot.uploadError = m_session->uploadError();
    return shot;
}

void GamePage::onSessionChanged()
{
    // Comes before the comparison, so the audio gets the current settings in every case.
    if (m_audio)
        m_audio->configure(m_session->muted(), m_session->volume());
    Snapshot shot = snapshot();
    if (shot == m_shown)
        return;
    m_shown = std::move(shot);
    refresh();
}

// An expired session counts as signed out even though its account is still there.
bool GamePage::signedIn() const
{
    return m_room.account().has_value() && !m_room.isExpired();
}

// Brings toolbar, stage, leaderboard and arrangement in line with the current state. It rebuilds
// the leaderboard's rows, so it belongs to changes of state and not to frames.
void GamePage::refresh()
{
    ++m_refreshes;
    refreshToolbar();
    refreshStage();
    // signedIn() has checked that an account exists, so reading its id here is allowed; an empty
    // id tells the leaderboard that nobody is signed in.
    const QString account = signedIn() ? m_room.account()->id : QString();
    m_leaderboard->refresh(account, m_room.settings().siteUrl);
    m_author->setText(core::siteTranslate(this, QStringLiteral("原作者")));
    m_author->setIcon(site_shell::siteIconFor(m_author, QStringLiteral("external"), 16, core::SitePalette::of(this).accent()));
    arrange();
}

void GamePage::refreshHeader()
{
    // Starts from the header's present configuration, so the route name and navigation callback
    // set in buildColumn() are kept.
    site_shell::SiteHeaderConfig header = m_header->config();
    const bool in = signedIn();
    header.accountName = in ? std::optional<QString>(m_room.account()->displayName()) : std::nullopt;
    header.accountRole = in ? std::optional<QString>(m_room.account()->role) : std::nullopt;
    header.onLogin = [this] { signIn(); };
    header.overlay = false;
    m_header->setConfig(header);
}

// Sets texts and icons anew each time, since they depend on language, palette and state together.
void GamePage::refreshToolbar()
{
    const QColor ink = core::SitePalette::of(this).ink();
    const bool paused = m_runtime && m_runtime->isPaused();
    m_pause->setText(core::siteTranslate(this, paused ? QStringLiteral("继续") : QStringLiteral("暂停")));
    m_pause->setIcon(runnerIcon(this, paused ? QStringLiteral("play") : QStringLiteral("pause"), 16, ink));
    // A failed runtime can't be resumed, so pausing is off then, while restarting stays available
    // below.
    m_pause->setEnabled(m_runtime && !m_loading && !m_runtime->failure());
    m_restart->setText(core::siteTranslate(this, QStringLiteral("重开")));
    m_restart->setIcon(runnerIcon(this, QStringLiteral("replay"), 16, ink));
    m_restart->setEnabled(m_runtime && !m_loading);
    m_fullViewButton->setText(core::siteTranslate(this, m_fullView ? QStringLiteral("退出全屏") : QStringLiteral("全屏")));
    m_fullViewButton->setIcon(runnerIcon(this, m_fullView ? QStringLiteral("fullscreen-exit") : QStringLiteral("fullscreen"), 16, ink));
    const bool muted = m_session->muted();
    m_mute->setIcon(runnerIcon(this, muted ? QStringLiteral("volume-off") : QStringLiteral("volume"), 20, ink));
    m_mute->setToolTip(core::siteTranslate(this, muted ? QStringLiteral("开启声音") : QStringLiteral("静音")));
    m_mute->setAccessibleName(m_mute->toolTip());
    m_settings->setText(core::siteTranslate(this, QStringLiteral("设置")));
    m_settings->setIcon(runnerIcon(this, QStringLiteral("tune"), 16, ink));
}

// The order of the checks is the priority: loading hides an earlier error and a game that is still
// held, and a load error comes before the state of the runtime.
void GamePage::refreshStage()
{
    if (m_loading)
        m_stage->showLoading();
    else if (!m_error.isEmpty())
        m_stage->showLoadFailed(m_error);
    else if (!m_runtime)
        m_stage->showEmpty();
    else if (m_runtime->failure())
        m_stage->showRuntimeFailed();
    else
        m_stage->showLive(m_runtime.get(), m_assets, m_runtime->isPaused(), m_session->touchControls());
}

// Puts the stage and the toolbar where m_fullView wants them and sizes both slots. It runs on
// every resize too, so the move itself happens only when the toolbar isn't yet in the right place.
void GamePage::arrange()
{
    // A page 599 wide gets the inset of 8, one of 600 that of 24.
    const int inset = width() >= kNarrowBelow ? kWideInset : kNarrowInset;
    if (QLayout *outer = m_scroll->widget()->layout())
        outer->setContentsMargins(inset, inset, inset, inset);
    auto *normal = static_cast<StageSlot *>(m_normalSlot);
    auto *full = static_cast<StageSlot *>(m_fullSlot);
    // Moving the stage and the toolbar takes the focus away from them; it stays where it was.
    QPointer<QWidget> focused = QApplication::focusWidget();
    // Focus elsewhere, such as in a dialog, isn't affected by the move and must not be pulled
    // back.
    if (focused && focused != m_stage && !m_toolbar->isAncestorOf(focused))
        focused = nullptr;
    // The toolbar's parent records which arrangement is in force, so no second flag has to be kept
    // in step with it.
    if (m_fullView && m_toolbar->parentWidget() != m_full) {
        m_columnLayout->removeWidget(m_toolbar);
        m_fullLayout->insertWidget(0, m_toolbar);
        full->hold(m_stage);
    } else if (!m_fullView && m_toolbar->parentWidget() == m_full) {
        m_fullLayout->removeWidget(m_toolbar);
        // Looks up the slot's position at this moment, so the toolbar returns to just above the
        // stage whatever was inserted into the column meanwhile.
        m_columnLayout->insertWidget(m_columnLayout->indexOf(m_normalSlot), m_toolbar);
        normal->hold(m_stage);
    }
    // Changing a widget's parent hides it.
    m_toolbar->show();
    m_scroll->setVisible(!m_fullView);
    m_full->setVisible(m_fullView);
    // The focus is restored only after the new parent is visible, as a hidden widget can't take
    // it.
    if (focused && !focused->hasFocus())
        focused->setFocus(Qt::OtherFocusReason);
    // Placed by hand because the full slot's limit depends on the page's height, which can change
    // without a resize of the slot.
    normal->place();
    full->place();
}

void GamePage::focusStage()
{
    m_stage->setFocus(Qt::OtherFocusReason);
}

void GamePage::signIn()
{
    // The lambda takes the page as a parameter and captures nothing: parameters are kept in the
    // coroutine for its whole run, while captures would vanish with the temporary lambda at the
    // first wait.
    core::runDetached(
        [](QPointer<GamePage> self) -> QCoro::Task<void> {
            // Without a login dialog to show, the page navigates to the login route instead.
            if (!self->m_context.showSiteLogin) {
                self->m_context.navigate(QStringLiteral("/login"));
                co_return;
            }
            co_await self->m_context.showSiteLogin(self);
            // The page may have been closed while the dialog was open. If it is still there, the
            // game gets its keys back.
            if (self)
                self->focusStage();
        }(this),
        kPageDropped);
}

void GamePage::openAuthorPage()
{
    // The address is passed in as a copy, so the coroutine doesn't depend on the room's settings
    // after it has started.
    core::runDetached(
        [](QPointer<GamePage> self, QString siteUrl) -> QCoro::Task<void> {
            co_await site_shell::openSiteLink(self, siteUrl, core::buildSettings().runnerAuthorPage);
        }(this, m_room.settings().siteUrl),
        kPageDropped);
}

// Only watches the stage and lets the event go on. The test for an existing proxy means the
// toolbar is set up once, at the stage's first focus.
bool GamePage::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the toolbar hands the focus to the first ancestor that takes clicks, which
    // would take the game's keys with it: once the stage has had them, the toolbar takes the
    // click and passes the focus back to the stage.
    if (watched == m_stage && event->type() == QEvent::FocusIn && !m_toolbar->focusProxy()) {
        m_toolbar->setFocusProxy(m_stage);
        m_toolbar->setFocusPolicy(Qt::ClickFocus);
    }
    return QWidget::eventFilter(watched, event);
}

void GamePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in palette colours, so they have to be made again here; the leaderboard
    // looks after its own refresh icon.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        refreshToolbar();
        m_author->setIcon(site_shell::siteIconFor(m_author, QStringLiteral("external"), 16, core::SitePalette::of(this).accent()));
    }
}

void GamePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), core::SitePalette::of(this).background());
}

// A new width can change the inset, and a new height changes the room for the full view, so both
// are worked out again.
void GamePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

} // namespace games

#include "moc_game_page.cpp"
