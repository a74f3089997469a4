/*
 * Draws the game's stage box and turns pointer, touch button and keyboard input into calls on the
 * runtime or on the callbacks in Actions. The show methods pick one view; setView switches the
 * child widgets to match, and place stacks and sizes them by hand because they overlap. GameCanvas
 * passes pointer events to the runtime in stage coordinates and repaints when the runtime reports
 * a change. Keys and touch buttons go through the callbacks instead, any of which may be empty.
 * Texts are stored untranslated, so refreshTexts can translate them again at any time.
 */
#include "games/runner_game/game_stage.h"

#include "core/appearance/locale_controller.h"
#include "games/runner_game/game_icons.h"
#include "games/runner_game/miralen_runtime.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointerEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace games {

namespace {

constexpr int kTouchSide = 12;
constexpr int kTouchBottom = 10;
constexpr int kTouchGap = 8;
// The veil over a paused game: 54 % black.
const QColor kVeil(0, 0, 0, 138);
const QString kWhiteText = QStringLiteral("color: white;");
const QString kWhiteTextButton =
    QStringLiteral("QPushButton { background: transparent; color: white; border: none; padding: 6px 10px; }"
                   "QPushButton:hover, QPushButton:focus { background: rgba(255, 255, 255, 0.14); border-radius: 10px; }");

// Both the canvas clip and the stage's black background use this path, so their corners coincide.
QPainterPath roundedBox(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, GameStage::kRadius, GameStage::kRadius);
    return path;
}

} // namespace

GameCanvas::GameCanvas(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("game-canvas"));
    // Without this attribute Qt sends the widget no touch events, and the touch cases in event
    // would not run.
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// Calling this again with the same runtime and assets changes nothing, so a press in progress
// survives. Passing null for both detaches the canvas from the old runtime and drops its share of
// the assets.
void GameCanvas::display(MiralenRuntime *runtime, std::shared_ptr<const MiralenAssets> assets)
{
    if (runtime != m_runtime || assets != m_assets) {
        disconnect(m_changed);
        // The new painter is built and compared while the old one is still in place, and before
        // assets is moved from. The first painter has nothing to compare with and always repaints.
        MiralenPainter painter(runtime, assets);
        const bool repaint = !m_painter || painter.shouldRepaint(*m_painter);
        m_runtime = runtime;
        m_assets = std::move(assets);
        m_painter.emplace(std::move(painter));
        // A press that began on the former runtime must not move or lift the pointer of the new
        // one.
        m_pressed = false;
        if (runtime)
            m_changed = connect(runtime, &MiralenRuntime::changed, this, qOverload<>(&QWidget::update));
        if (repaint)
            update();
    }
}

// The widget is scaled to 480 × 360 whatever its size. In a 960 × 720 widget the point (720, 180)
// becomes 720 / 960 * 480 - 240 = 120 and 180 - 180 / 720 * 360 = 90. The lower bound of 1 avoids
// dividing by zero in an empty widget.
QPointF GameCanvas::stagePoint(const QPointF &position) const
{
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    return {position.x() / w * 480 - 240, 180 - position.y() / h * 360};
}

// Only the first point of an event is used, so further fingers have no effect. Handled events are
// accepted: Qt sends the updates and the end of a touch only to a widget that accepted its begin,
// and makes mouse events from touches nobody takes.
bool GameCanvas::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it has to count as a press or quick
    // clicking would lose every other one.
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: {
        auto *pointer = static_cast<QPointerEvent *>(event);
        if (pointer->points().isEmpty() || !m_runtime)
            break;
        m_pressed = true;
        emit pressed();
        const QPointF point = stagePoint(pointer->points().constFirst().position());
        // Slots of pressed run before this and could end the runtime; the QPointer is therefore
        // checked a second time.
        if (m_runtime)
            m_runtime->click(point.x(), point.y());
        event->accept();
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::TouchUpdate:
    case QEvent::TabletMove: {
        auto *pointer = static_cast<QPointerEvent *>(event);
        // A pen also reports moves while hovering; m_pressed keeps those from moving the pointer.
        if (m_pressed && m_runtime && !pointer->points().isEmpty()) {
            const QPointF point = stagePoint(pointer->points().constFirst().position());
            m_runtime->setPointerPosition(point.x(), point.y());
        }
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletRelease:
        // A cancelled touch ends like a normal release, so the pointer does not stay down. Without
        // a press taken here the runtime is not told.
        if (m_pressed && m_runtime)
            m_runtime->setPointerDown(false);
        m_pressed = false;
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void GameCanvas::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(roundedBox(rect()));
    // With no painter or with disposed assets nothing is drawn, and the black of the stage behind
    // shows through.
    if (m_painter && m_assets && !m_assets->isDisposed())
        m_painter->paint(painter, size());
}

GameTouchButton::GameTouchButton(const QString &label, const QString &icon, QString key, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_icon(icon), m_key(std::move(key))
{
    // The name uses the key up to its first space: "up arrow" gives "game-touch-up".
    setObjectName(QStringLiteral("game-touch-") + m_key.section(u' ', 0, 0));
    setAccessibleName(label);
    // Taking the focus would take it from the stage, which reports that as focusLost.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void GameTouchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isDown() ? 150 : 96));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
    const QImage icon = runnerIconImage(this, m_icon, 24, Qt::white);
    // Centres the 24 pixel icon: in a 56 pixel button it starts at (56 - 24) / 2 = 16.
    const QPointF corner((width() - 24) / 2.0, (height() - 24) / 2.0);
    painter.drawImage(QRectF(corner, QSizeF(24, 24)), icon);
}

GameStage::GameStage(Actions actions, QWidget *parent) : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("game-stage"));
    setFocusPolicy(Qt::ClickFocus);

    m_canvas = new GameCanvas(this);
    m_canvas->hide();
    // The canvas does not keep the focus itself, since the key handlers are on the stage.
    connect(m_canvas, &GameCanvas::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("game-stage-status"));
    auto *column = new QVBoxLayout(m_status);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    auto *spinner = new site_shell::SiteSpinner(28, m_status);
    spinner->setColor(Qt::white);
    m_spinner = spinner;
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_message = new QLabel(m_status);
    m_message->setObjectName(QStringLiteral("game-stage-message"));
    m_message->setStyleSheet(kWhiteText);
    // Load errors are shown here as they come; plain text keeps characters such as < from being
    // read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);
    m_retry = new QPushButton(m_status);
    m_retry->setObjectName(QStringLiteral("game-stage-retry"));
    m_retry->setStyleSheet(kWhiteTextButton);
    m_retry->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_restart = new QPushButton(m_status);
    m_restart->setObjectName(QStringLiteral("game-stage-restart"));
    m_restart->setStyleSheet(kWhiteTextButton);
    m_restart->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_restart, 0, Qt::AlignHCenter);
    // The callbacks are tested at each click because dropActions can empty them while the buttons
    // still exist.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_actions.retry)
            m_actions.retry();
    });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_actions.restart)
            m_actions.restart();
    });

    m_touch = new QWidget(this);
    m_touch->setObjectName(QStringLiteral("game-touch-keys"));
    m_touch->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(m_touch);
    row->setContentsMargins(kTouchSide, 0, kTouchSide, kTouchBottom);
    row->setSpacing(kTouchGap);
    // Builds one on-screen key, wires both its edges to touchKey and records it for touchButton
    // and refreshTexts. The focus is set before the key is reported, so physical keys reach the
    // stage from then on. Qt also emits released when the pointer slides off a button, so the key
    // does not stay held.
    const auto touchButton = [this](const QString &label, const QString &icon, const QString &key) {
        auto *button = new GameTouchButton(label, icon, key, m_touch);
        connect(button, &QAbstractButton::pressed, this, [this, key] {
            setFocus(Qt::MouseFocusReason);
            if (m_actions.touchKey)
                m_actions.touchKey(key, true);
        });
        connect(button, &QAbstractButton::released, this, [this, key] {
            if (m_actions.touchKey)
                m_actions.touchKey(key, false);
        });
        m_touchButtons.append(button);
        return button;
    };
    row->addWidget(touchButton(QStringLiteral("跳跃"), QStringLiteral("jump"), QStringLiteral("vizid")), 0, Qt::AlignBottom);
    row->addStretch(1);
    row->addWidget(touchButton(QStringLiteral("上"), QStringLiteral("up"), QStringLiteral("up arrow")), 0, Qt::AlignBottom);
    row->addWidget(touchButton(QStringLiteral("下"), QStringLiteral("down"), QStringLiteral("down arrow")), 0, Qt::AlignBottom);
    m_touch->hide();

    // While visible the veil lies over the whole canvas, so presses do not reach the game until it
    // is resumed.
    m_veil = new QWidget(this);
    m_veil->setObjectName(QStringLiteral("game-veil"));
    m_veil->setAutoFillBackground(true);
    QPalette veilPalette = m_veil->palette();
    veilPalette.setColor(QPalette::Window, kVeil);
    m_veil->setPalette(veilPalette);
    auto *veilLayout = new QVBoxLayout(m_veil);
    veilLayout->setAlignment(Qt::AlignCenter);
    m_resume = new QPushButton(m_veil);
    m_resume->setObjectName(QStringLiteral("game-resume"));
    m_resume->setCursor(Qt::PointingHandCursor);
    veilLayout->addWidget(m_resume);
    connect(m_resume, &QPushButton::clicked, this, [this] {
        if (m_actions.resume)
            m_actions.resume();
    });
    m_veil->hide();

    new site_shell::SiteLanguageFollower(this, [this] { refreshTexts(); });
    refreshTexts();
    // This comes last because setView touches all the child widgets made above.
    setView(View::Empty);
}

void GameStage::showEmpty()
{
    setView(View::Empty);
}

void GameStage::showLoading()
{
    m_messageSource = QStringLiteral("正在加载原版游戏素材");
    setView(View::Loading);
}

void GameStage::showLoadFailed(const QString &error)
{
    m_messageSource = error;
    setView(View::LoadFailed);
}

void GameStage::showRuntimeFailed()
{
    m_messageSource = QStringLiteral("游戏运行异常，请重开这一局");
    setView(View::RuntimeFailed);
}

// May be called again for the same game, for instance to change paused, without resetting the
// canvas. Touch keys are hidden while paused even when they are switched on.
void GameStage::showLive(MiralenRuntime *runtime, std::shared_ptr<const MiralenAssets> assets, bool paused, bool touchControls)
{
    m_canvas->display(runtime, std::move(assets));
    m_canvas->show();
    setView(View::Live);
    m_touch->setVisible(touchControls && !paused);
    m_veil->setVisible(paused);
    // setView has already placed the children, but before the touch keys and the veil got their
    // visibility, on which the stacking depends.
    place();
}

// Matches the full key, so "up arrow" is found and "up" gives nullptr.
GameTouchButton *GameStage::touchButton(const QString &key) const
{
    for (GameTouchButton *button : m_touchButtons) {
        if (button->key() == key)
            return button;
    }
    return nullptr;
}

// isVisibleTo ignores whether the stage itself is on screen, so the text can be read before the
// window is shown. It is empty in the Empty and Live views.
QString GameStage::message() const
{
    return m_status->isVisibleTo(this) ? m_message->text() : QString();
}

// Callers set m_messageSource first, as it is translated here. Leaving Live detaches the runtime
// and hides the keys and the veil; entering Live leaves those to showLive.
void GameStage::setView(View view)
{
    m_view = view;
    const bool live = view == View::Live;
    if (!live) {
        m_canvas->display(nullptr, nullptr);
        m_canvas->hide();
        m_touch->hide();
        m_veil->hide();
    }
    m_status->setVisible(view != View::Empty && !live);
    m_spinner->setVisible(view == View::Loading);
    m_retry->setVisible(view == View::LoadFailed);
    m_restart->setVisible(view == View::RuntimeFailed);
    m_message->setText(core::siteTranslate(this, m_messageSource));
    place();
    update();
}

void GameStage::place()
{
    const QRect area = rect();
    m_canvas->setGeometry(area);
    m_status->setGeometry(area.adjusted(16, 16, -16, -16));
    m_veil->setGeometry(area);
    // The hint is the button height plus the bottom margin, 56 + 10 = 66, so in a stage 480 high
    // the row starts at 414.
    const int touchHeight = m_touch->sizeHint().height();
    m_touch->setGeometry(0, area.height() - touchHeight, area.width(), touchHeight);
    // Order matters: the veil goes above the canvas, then visible touch keys go above the veil.
    m_veil->raise();
    if (m_touch->isVisibleTo(this))
        m_touch->raise();
}

void GameStage::refreshTexts()
{
    m_retry->setText(core::siteTranslate(this, QStringLiteral("重试")));
    m_restart->setText(core::siteTranslate(this, QStringLiteral("重开")));
    m_resume->setText(core::siteTranslate(this, QStringLiteral("继续游戏")));
    m_resume->setIcon(runnerIcon(this, QStringLiteral("play"), 18, Qt::white));
    for (GameTouchButton *button : std::as_const(m_touchButtons)) {
        // The translation starts from label(), not from the current accessible name, which may
        // already be in another language.
        button->setAccessibleName(core::siteTranslate(this, button->label()));
        button->setToolTip(button->accessibleName());
    }
    m_message->setText(core::siteTranslate(this, m_messageSource));
}

void GameStage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedBox(rect()), Qt::black);
}

void GameStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Qt passes keys that a focused child ignores up to the stage; hasFocus turns these away, and
// ignoring them lets them travel on to the parent. Presses and releases share this path, so the
// callback has to tell them apart by the event type.
void GameStage::handleKey(QKeyEvent *event)
{
    if (hasFocus() && m_actions.key && m_actions.key(event))
        event->accept();
    else
        event->ignore();
}

void GameStage::keyPressEvent(QKeyEvent *event)
{
    handleKey(event);
}

void GameStage::keyReleaseEvent(QKeyEvent *event)
{
    handleKey(event);
}

// Focus that moves to a child, such as the resume button, counts as lost too.
void GameStage::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (m_actions.focusLost)
        m_actions.focusLost();
}

void GameStage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The resume icon is an image made in refreshTexts, so a new palette needs it made again.
    if (event->type() == QEvent::PaletteChange)
        refreshTexts();
}

} // namespace games

#include "moc_game_stage.cpp"
