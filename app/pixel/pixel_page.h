#pragma once

#include "core/async.h"
#include "core/json.h"
#include "pixel/pixel_document.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QPushButton;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
}

namespace pixel {

class PixelControlsPanel;
class PixelSession;
class PixelViewport;

struct PixelPageConfig
{
    // The route's path with its query ("art" shows a shared work, "edit" opens one of the user's).
    QString location = QStringLiteral("/pixel");
    std::function<void(const QString &path)> onNavigate;
};

// The pixel-art editor: a tool bar, the canvas view with its status bar, the colour panel
// (docked on wide windows, a sheet on narrow ones), and sheets for the work's details, files,
// notes and the community gallery.
class PixelPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWideWidth = 860;

    PixelPage(core::AppContext &context, core::Session &controller, PixelPageConfig config,
              QWidget *parent = nullptr);
    ~PixelPage() override;

    PixelSession &session() const { return *m_session; }
    PixelDocument &document() const;
    PixelViewport &viewport() const { return *m_viewport; }
    core::AppContext &context() const { return m_context; }
    core::Session &controller() const { return m_controller; }
    site_shell::NativeSiteShell &shell() const { return *m_shell; }
    // Completes once the session's start and the preview of an "art" link are done.
    QCoro::Task<void> started();

    bool isWide() const { return m_wide; }
    bool focusMode() const { return m_focusMode; }
    void setFocusMode(bool on);
    bool controlsOpen() const { return m_controlsOpen; }
    void toggleGrid();
    const QStringList &notes() const { return m_notes; }
    void addNote(const QString &text);

    // What the buttons and keys do.
    bool handleKey(QKeyEvent *event);
    void showControls();
    void showDetails();
    void showFiles();
    void showNotes();
    void showGallery();
    void showHelp();
    QCoro::Task<void> publish();
    // True when someone is signed in now; else saves the draft and asks for a sign-in first.
    QCoro::Task<bool> login();
    QCoro::Task<void> newCanvas();
    QCoro::Task<void> importImage();
    // Exports snapshot (the document's when none) as PNG named name (the title's when none).
    QCoro::Task<void> exportPng(std::optional<PixelSnapshot> snapshot = std::nullopt, std::optional<QString> name = std::nullopt);
    QCoro::Task<void> exportDrawing();
    QCoro::Task<void> importDrawing();
    QCoro::Task<void> addCustomColor();
    QCoro::Task<void> clearCanvas();
    QCoro::Task<void> preview(core::Json work);
    QCoro::Task<void> share(core::Json work);
    QCoro::Task<void> deleteWork(core::Json work);

    // Runs action; a failure shows as a snack bar with an ApiFailure's message or "操作失败，请重试".
    QCoro::Task<void> safe(std::function<QCoro::Task<void>()> action);
    void toast(const QString &text);

    // The name the save dialog suggests: the work's title with separators and control
    // characters made harmless, "月光像素画" when it is empty, then ".png".
    static QString pngName(const QString &title);
    // The share link of a work on the site at siteUrl.
    static QString shareLink(const QString &siteUrl, const QString &id);

    // The buttons tests and screenshots reach.
    QWidget *topBar() const { return m_topBar; }
    QWidget *toolColumn() const { return m_toolColumn; }
    QWidget *bottomBar() const { return m_bottomBar; }
    QScrollArea *dock() const { return m_dock; }
    QLabel *messageLine() const { return m_message; }
    QPushButton *zoomButton() const { return m_zoomButton; }
    QWidget *button(const QString &name) const;

signals:
    // A toast was shown (tests read it).
    void toasted(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildEditor();
    QWidget *buildTopBar();
    QWidget *buildToolBar(Qt::Orientation orientation);
    QWidget *buildStatusBar();
    void refresh();
    void refreshColours();
    void showMessage();
    void relayout();
    void sessionChanged();
    QCoro::Task<void> start();

    core::AppContext &m_context;
    core::Session &m_controller;
    PixelPageConfig m_config;
    PixelSession *m_session = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    PixelViewport *m_viewport = nullptr;
    QWidget *m_editor = nullptr;
    QWidget *m_topBar = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_toolColumn = nullptr;
    QWidget *m_bottomBar = nullptr;
    QScrollArea *m_dock = nullptr;
    PixelControlsPanel *m_controls = nullptr;
    QWidget *m_statusBar = nullptr;
    QLabel *m_sizeText = nullptr;
    QLabel *m_colourText = nullptr;
    QPushButton *m_zoomButton = nullptr;
    QList<QToolButton *> m_toolButtons;
    QList<QToolButton *> m_colourButtons;
    QList<QToolButton *> m_gridButtons;
    QList<QToolButton *> m_focusButtons;
    QColor m_shownColour;
    QStringList m_notes;
    bool m_wide = true;
    bool m_focusMode = false;
    bool m_controlsOpen = true;
    QSize m_viewportSize;
    core::AliveGuard m_alive;
    std::shared_ptr<core::Gate> m_started;
};

} // namespace pixel
