#pragma once

#include "games/runner_game/miralen_painter.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QKeyEvent;
class QPushButton;

namespace games {

class MiralenAssets;
class MiralenRuntime;

// The painted 480 × 360 stage of a runtime, repainted only when the runtime notifies. Presses,
// moves and releases of mouse, touch and pen become the runtime's clicks and pointer.
class GameCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit GameCanvas(QWidget *parent = nullptr);

    void display(MiralenRuntime *runtime, std::shared_ptr<const MiralenAssets> assets);
    MiralenRuntime *runtime() const { return m_runtime; }
    // Where a point of this widget lies on the stage: x right and y up from the centre.
    QPointF stagePoint(const QPointF &position) const;
    int paints() const { return m_paints; }

signals:
    // A press reached the stage: it takes the keyboard focus.
    void pressed();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<MiralenRuntime> m_runtime;
    std::shared_ptr<const MiralenAssets> m_assets;
    std::optional<MiralenPainter> m_painter;
    QMetaObject::Connection m_changed;
    bool m_pressed = false;
    int m_paints = 0;
};

// One on-screen game key: a rounded translucent dark box with a white icon, its label the
// accessible name. Down while pressed by mouse or touch.
class GameTouchButton : public QAbstractButton
{
    Q_OBJECT

public:
    GameTouchButton(const QString &label, const QString &icon, QString key, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    const QString &key() const { return m_key; }
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_icon;
    QString m_key;
};

// The stage box of the game page: 4:3, round corners, black, showing the loading state, a
// failed load, a runtime failure or the live stage with its touch keys and pause veil.
class GameStage : public QWidget
{
    Q_OBJECT

public:
    enum class View { Empty, Loading, LoadFailed, RuntimeFailed, Live };

    struct Actions
    {
        // A key press or release while the stage has the focus; true when handled.
        std::function<bool(QKeyEvent *event)> key;
        std::function<void()> retry;
        std::function<void()> restart;
        std::function<void()> resume;
        // An on-screen key went down (true) or up.
        std::function<void(const QString &key, bool down)> touchKey;
        // The stage lost the keyboard focus.
        std::function<void()> focusLost;
    };

    static constexpr int kRadius = 14;

    explicit GameStage(Actions actions, QWidget *parent = nullptr);
    // Forgets the actions: the page that gave them is going away.
    void dropActions() { m_actions = {}; }

    void showEmpty();
    void showLoading();
    void showLoadFailed(const QString &error);
    void showRuntimeFailed();
    void showLive(MiralenRuntime *runtime, std::shared_ptr<const MiralenAssets> assets, bool paused, bool touchControls);

    View view() const { return m_view; }
    GameCanvas *canvas() const { return m_canvas; }
    QWidget *veil() const { return m_veil; }
    QWidget *touchKeys() const { return m_touch; }
    GameTouchButton *touchButton(const QString &key) const;
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *restartButton() const { return m_restart; }
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setView(View view);
    void handleKey(QKeyEvent *event);
    void place();
    void refreshTexts();

    Actions m_actions;
    View m_view = View::Empty;
    QWidget *m_status = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_message = nullptr;
    QString m_messageSource;
    QPushButton *m_retry = nullptr;
    QPushButton *m_restart = nullptr;
    GameCanvas *m_canvas = nullptr;
    QWidget *m_touch = nullptr;
    QList<GameTouchButton *> m_touchButtons;
    QWidget *m_veil = nullptr;
    QPushButton *m_resume = nullptr;
};

} // namespace games
