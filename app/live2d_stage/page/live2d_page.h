#pragma once

#include "live2d_stage/director/live2d_director_controller.h"
#include "live2d_stage/stage/character_stage.h"

#include "core/json.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace core {
class AppContext;
class PageRegistry;
class SiteText;
class WindowLifecycle;
}

namespace providers {
class CollapsibleSection;
}

namespace room_engine {
class RoomController;
}

namespace site_shell {
class NativeSiteShell;
}

namespace live2d_stage {

class Live2DControlsColumn;

struct Live2DPageOptions
{
    std::function<void(const QString &path)> onNavigate;
    // Tests replace these; empty ones come from the application context.
    CharacterStageServices stageServices;
    Live2DDirectorTimings timings;
};

// The workbench of "/live2d": the character stage playing the director's own animation beside
// the controls of the AI director, expression and action tests and raw JSON commands. The page
// owns its director for its lifetime; leaving the foreground stops the live mode.
class Live2DPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSideBySideWidth = 900;

    Live2DPage(core::AppContext &context, room_engine::RoomController &room, Live2DPageOptions options = {},
               QWidget *parent = nullptr);
    ~Live2DPage() override;

    Live2DDirectorController &director() const { return *m_director; }
    CharacterStage *stage() const { return m_stage; }
    Live2DControlsColumn *controls() const { return m_controls; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }

    // The stage reported a model, or the animation is ready.
    bool canAct() const;
    const QString &commandError() const { return m_commandError; }
    const QString &commandHint() const { return m_commandHint; }
    bool isSideBySide() const { return m_sideBySide; }

    // Plays a command on the director's animation.
    void act(const core::Json &command);
    void applyJson();
    void sendAudience();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildStageColumn(QWidget *parent);
    void refresh();
    void refreshLog();
    // The back arrow in the theme's ink.
    void tintBack();
    void followWindow();
    void followBody();
    void navigate(const QString &path) const;

    core::AppContext &m_context;
    room_engine::RoomController &m_room;
    Live2DPageOptions m_options;
    std::unique_ptr<Live2DDirectorController> m_director;

    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_body = nullptr;
    QBoxLayout *m_bodyLayout = nullptr;
    bool m_sideBySide = false;

    QToolButton *m_back = nullptr;
    core::SiteText *m_readiness = nullptr;
    QPushButton *m_firstAction = nullptr;
    core::SiteText *m_hint = nullptr;
    QLabel *m_readyChip = nullptr;
    QLabel *m_stateChip = nullptr;
    QLabel *m_voiceChip = nullptr;
    QWidget *m_stageBox = nullptr;
    CharacterStage *m_stage = nullptr;
    QLabel *m_caption = nullptr;
    providers::CollapsibleSection *m_logItem = nullptr;
    QWidget *m_logList = nullptr;
    core::Json m_shownLog;
    Live2DControlsColumn *m_controls = nullptr;

    bool m_built = false;
    bool m_stageReady = false;
    QString m_commandError;
    QString m_commandHint;
    QPointer<core::WindowLifecycle> m_lifecycle;
};

// The director page for "/live2d", over the run's room.
void registerLive2DStagePages(core::PageRegistry &registry, room_engine::RoomController &room);

} // namespace live2d_stage
