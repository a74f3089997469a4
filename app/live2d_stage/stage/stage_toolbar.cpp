/*
 * Builds the stage's row of controls for music, expressions, motions, screenshot, full screen and
 * voice. The constructor creates the buttons and connects them to the stage or to the page's
 * callbacks, while refresh() fills in the icons, colours, texts and enabled states. Labels that
 * depend on the width are set apart in relabel(), which also runs on each resize. The expression
 * and motion menus are built from the room reference whenever they are opened, so they show the
 * stage's state at that moment.
 */
#include "live2d_stage/stage/stage_toolbar.h"

#include "live2d_stage/stage/character_stage.h"
#include "live2d_stage/stage/stage_icons.h"

#include "core/appearance/room_style.h"
#include "core/appearance/widget_sheet.h"
#include "core/json.h"
#include "room_context/reference/room_reference.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace live2d_stage {

namespace {

// The common look of the small buttons: an 18 pixel icon in a target of at least 38 by 38.
QToolButton *toolButton(const QString &name, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setMinimumSize(38, 38);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The reference document's rows of "live2d" → key, as (label, id).
QList<std::pair<QString, QString>> referenceItems(std::string_view key)
{
    // The label becomes the menu text; the id is what the stage is called with.
    QList<std::pair<QString, QString>> items;
    const core::Json live2d = room_context::RoomReference::map("live2d");
    const core::Json rows = core::jsonRows(core::jsonMember(live2d, key));
    for (const core::Json &row : rows)
        items.append({core::jsonText(row, "label"), core::jsonText(row, "id")});
    return items;
}

// One line, cut with an ellipsis at whatever width the layout gives it.
class ElidedLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    // QLabel's own hint grows with its text and would keep the layout from making the title
    // narrower.
    QSize minimumSizeHint() const override { return {20, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Cut afresh on each paint, while text() keeps the full title, so a wider toolbar shows
        // more of it again.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

} // namespace

// Widgets join the row from left to right, and the music button's stretch of 1 gives it the spare
// width. refresh() has to come last, as it uses every button made here.
StageToolbar::StageToolbar(CharacterStage &stage, bool expanded, QWidget *parent)
    : QFrame(parent), m_stage(stage), m_expanded(expanded)
{
    setObjectName(QStringLiteral("live2d-toolbar"));
    // Keeps the area outside the rounded card of paintEvent() see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(4);

    m_music = new QPushButton(this);
    m_music->setObjectName(QStringLiteral("live2d-music"));
    m_music->setFlat(true);
    m_music->setCursor(Qt::PointingHandCursor);
    m_music->setMinimumHeight(40);
    m_music->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The button has no text of its own; its face is made of labels in a layout. Plain labels
    // leave mouse presses unhandled, so these reach the button.
    auto *musicRow = new QHBoxLayout(m_music);
    musicRow->setContentsMargins(8, 2, 8, 2);
    auto *waveform = new QLabel(m_music);
    waveform->setObjectName(QStringLiteral("live2d-music-icon"));
    musicRow->addWidget(waveform);
    auto *musicText = new QVBoxLayout;
    musicText->setSpacing(0);
    auto *musicHeading = new QLabel(QStringLiteral("房间音乐"), m_music);
    QFont small = musicHeading->font();
    small.setPointSizeF(8.5);
    musicHeading->setFont(small);
    m_musicTitle = new ElidedLabel(m_music);
    m_musicTitle->setObjectName(QStringLiteral("live2d-music-title"));
    m_musicTitle->setMinimumWidth(20);
    // A long title must not widen the toolbar: its size hint is ignored and it takes the width
    // that is left.
    m_musicTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    musicText->addWidget(musicHeading);
    musicText->addWidget(m_musicTitle);
    musicRow->addLayout(musicText, 1);
    // The callback is looked up at each click, so one replaced by setFields() takes effect without
    // a new connection. It may also be empty.
    connect(m_music, &QPushButton::clicked, this, [this] {
        if (m_stage.fields().onMusic)
            m_stage.fields().onMusic();
    });
    row->addWidget(m_music, 1);

    m_playPause = toolButton(QStringLiteral("live2d-music-toggle"), QString(), this);
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_stage.fields().onToggleMusic)
            m_stage.fields().onToggleMusic();
    });
    row->addWidget(m_playPause);

    m_expression = toolButton(QStringLiteral("live2d-expressions"), QStringLiteral("表情"), this);
    m_expression->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_expression, &QToolButton::clicked, this, &StageToolbar::openExpressionMenu);
    row->addWidget(m_expression);

    m_motion = toolButton(QStringLiteral("live2d-motions"), QStringLiteral("动作"), this);
    connect(m_motion, &QToolButton::clicked, this, &StageToolbar::openMotionMenu);
    row->addWidget(m_motion);

    // A widget rather than layout spacing, so that relabel() can hide it.
    m_gap = new QWidget(this);
    m_gap->setFixedWidth(10);
    row->addWidget(m_gap);

    m_screenshot = toolButton(QStringLiteral("live2d-screenshot"), QStringLiteral("保存角色截图"), this);
    // The flag tells the stage which of its scenes, page or full screen, the request came from.
    connect(m_screenshot, &QToolButton::clicked, this, [this] { m_stage.saveScreenshot(m_expanded); });
    row->addWidget(m_screenshot);

    // The same place in the row enters or leaves full screen, depending on the scene the toolbar
    // belongs to.
    m_fullscreen = toolButton(m_expanded ? QStringLiteral("live2d-exit-fullscreen") : QStringLiteral("live2d-fullscreen"),
                              m_expanded ? QStringLiteral("退出全屏舞台") : QStringLiteral("全屏角色舞台"), this);
    connect(m_fullscreen, &QToolButton::clicked, this, [this] {
        if (m_expanded)
            m_stage.closeFullscreen();
        else
            m_stage.openFullscreen();
    });
    row->addWidget(m_fullscreen);

    m_voice = new QPushButton(this);
    m_voice->setObjectName(QStringLiteral("live2d-voice"));
    m_voice->setCursor(Qt::PointingHandCursor);
    m_voice->setMinimumHeight(38);
    connect(m_voice, &QPushButton::clicked, this, [this] {
        if (m_stage.fields().onVoiceSettings)
            m_stage.fields().onVoiceSettings();
    });
    row->addWidget(m_voice);
    refresh();
}

// Can run any number of times: it changes existing widgets and connects nothing.
void StageToolbar::refresh()
{
    const core::RoomStyle style(this);
    const QColor ink = style.ink();
    const CharacterStageFields &fields = m_stage.fields();
    m_music->findChild<QLabel *>(QStringLiteral("live2d-music-icon"))->setPixmap(stageIcon(StageIcon::Waveform, style.accent()).pixmap(18, 18));
    // A card in the soft colour: the site's filled button would be the accent's own colour, on
    // which the accent waveform vanishes and the ink labels barely read.
    const QString musicSheet = QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; padding: 0px; }"
                                              "QPushButton:hover { background: %2; }")
                                   .arg(style.soft().name(), style.palette().selected().name());
    core::setStyleSheetIfChanged(m_music, musicSheet);
    m_musicTitle->setText(fields.musicTitle);
    m_musicTitle->setToolTip(fields.musicTitle);
    // Loading takes precedence over playing and paused: the button shows an ellipsis and is
    // disabled. The other branch has to clear that text and enable the button again.
    if (fields.musicLoading) {
        m_playPause->setEnabled(false);
        m_playPause->setIcon(QIcon());
        m_playPause->setText(QStringLiteral("…"));
    } else {
        m_playPause->setText(QString());
        m_playPause->setIcon(stageIcon(fields.musicPlaying ? StageIcon::Pause : StageIcon::Play, ink));
        // Without a callback there is nothing to toggle, so the button stays disabled.
        m_playPause->setEnabled(bool(fields.onToggleMusic));
    }
    m_playPause->setToolTip(fields.musicPlaying ? QStringLiteral("暂停音乐") : QStringLiteral("播放音乐"));
    // Expressions and motions need a loaded model; the other buttons do not depend on it here.
    const bool loaded = m_stage.model() != nullptr;
    m_expression->setIcon(stageIcon(StageIcon::Heart, ink));
    m_expression->setEnabled(loaded);
    m_motion->setIcon(stageIcon(StageIcon::Move, ink));
    m_motion->setEnabled(loaded);
    m_screenshot->setIcon(stageIcon(StageIcon::Camera, ink));
    m_fullscreen->setIcon(stageIcon(m_expanded ? StageIcon::ExitFullscreen : StageIcon::Fullscreen, ink));
    m_voice->setIcon(stageIcon(StageIcon::Speaker, QColor(Qt::white)));
    const QString voiceSheet = QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                              " padding: 0 12px; }")
                                   .arg(style.primary().name());
    core::setStyleSheetIfChanged(m_voice, voiceSheet);
    // The labels depend on the width and not on the theme, but a first refresh has to set them
    // too.
    relabel();
}

// Drops labels as the bar narrows. At 600 all are shown; at 500 the expression button is icon only
// and the gap is gone; at 440 the voice label is shortened too. A width of exactly 520 or 450
// counts as narrow.
void StageToolbar::relabel()
{
    const int w = width();
    m_expression->setText(w > 520 ? QStringLiteral("表情") : QString());
    m_expression->setToolButtonStyle(w > 520 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    m_gap->setVisible(w > 520);
    m_voice->setText(w > 450 ? QStringLiteral("语音设置") : QStringLiteral("语音"));
}

void StageToolbar::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The icons are drawn in the theme's ink: a new theme draws them again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

// A resize changes the labels alone, so the icons and sheets are not built again.
void StageToolbar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    relabel();
}

void StageToolbar::paintEvent(QPaintEvent *)
{
    const core::RoomStyle style(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style.line(), 1));
    painter.setBrush(style.glass());
    // Inset by half a pixel, so the one pixel outline falls on whole pixels and is not cut at the
    // edge: 300 wide, it runs from 0.5 to 299.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
}

// Built anew at each opening, so the check mark matches the expression chosen by then. The
// previous menu is deleted first; otherwise each opening would leave another child on the toolbar.
void StageToolbar::openExpressionMenu()
{
    delete m_expressionMenu;
    m_expressionMenu = new QMenu(this);
    m_expressionMenu->setObjectName(QStringLiteral("live2d-expression-menu"));
    for (const auto &item : referenceItems("expressions")) {
        const QString &label = item.first;
        const QString &id = item.second;
        QAction *action = m_expressionMenu->addAction(label);
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(id == m_stage.chosenExpression());
        // The id is captured by value, as the list of rows is gone by the time an entry is
        // clicked.
        connect(action, &QAction::triggered, this, [this, id] { m_stage.chooseExpression(id); });
    }
    m_expressionMenu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    // popup() returns at once, so the menu has to live on after this method and is kept in a
    // member. The position is the button's top left corner on the screen.
    m_expressionMenu->popup(m_expression->mapToGlobal(QPoint(0, 0)));
}

// Works like the expression menu, but its entries start a motion and carry no check marks. A last
// entry pauses or resumes.
void StageToolbar::openMotionMenu()
{
    delete m_motionMenu;
    m_motionMenu = new QMenu(this);
    m_motionMenu->setObjectName(QStringLiteral("live2d-motion-menu"));
    for (const auto &item : referenceItems("motions")) {
        const QString &label = item.first;
        const QString &id = item.second;
        QAction *action = m_motionMenu->addAction(label);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { m_stage.playMotion(id); });
    }
    // The wording is fixed when the menu opens and names what a click will do: a paused stage
    // offers to continue.
    QAction *pause = m_motionMenu->addAction(m_stage.motionPaused() ? QStringLiteral("继续动作") : QStringLiteral("暂停动作"));
    // Marks this entry apart from the motions, whose data is their id.
    pause->setData(QStringLiteral("pause"));
    connect(pause, &QAction::triggered, this, [this] { m_stage.toggleMotion(); });
    m_motionMenu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    m_motionMenu->popup(m_motion->mapToGlobal(QPoint(0, 0)));
}

} // namespace live2d_stage

#include "moc_stage_toolbar.cpp"
