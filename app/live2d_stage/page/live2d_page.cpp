/*
 * Puts the character stage and the controls column on one page and connects them to a director
 * that the page owns. Changes in the director, the voice, the room settings or the interface
 * language all lead to refresh(), which redraws the page and passes readiness and the last command
 * error on to the controls. Commands run the other way: act() and applyJson() give JSON to the
 * director's animation, which the stage shares, and record the outcome for the next redraw. Layout
 * follows two widths, the window's for the stage size and the body's for placing the columns side
 * by side. Construction and destruction depend on order, because the stage can report back while
 * it is being built and uses objects owned by the director.
 */
#include "live2d_stage/page/live2d_page.h"

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/page/live2d_controls_column.h"
#include "live2d_stage/stage/stage_icons.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text.h"
#include "core/appearance/window_lifecycle.h"
#include "core/failures.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_language_follower.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace live2d_stage {

using core::Json;

namespace {

// Source texts in the catalogue's language; the readiness line and the hint are translated by the
// labels that show them. The hint is set only after a successful act(), while kInvalidJson is a
// prefix put before the reason in applyJson().
const QString kHint = QStringLiteral("动作指令已发送，请观察上方角色；文字和语音分别运行。");
const QString kInvalidJson = QStringLiteral("JSON 指令无效：");
const QString kReady = QStringLiteral("角色已就绪，可以试表情和动作。");
const QString kNotReady = QStringLiteral("角色尚未就绪。请查看下方加载状态，失败时点击重试。文字输出不代表动作已执行。");

QLabel *chip(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    const core::SitePalette palette = core::SitePalette::of(parent);
    label->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 10px; padding: 2px 10px;"
                                        " font-size: 12px; font-weight: 600; color: %2; }")
                             .arg(palette.line().name(), palette.primary().name()));
    return label;
}

core::SiteText *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new core::SiteText(text, parent);
    label->setWordWrap(true);
    return label;
}

// The message of a JSON reader failure without the reader's internal code.
QString readerDescription(const Json::parse_error &error)
{
    QString text = QString::fromUtf8(error.what());
    // Cuts a leading code such as "[json.exception.parse_error.101] ": the closing bracket is at
    // index 31, so 33 characters go and the text starts at "parse error". A message without that
    // prefix is returned whole.
    const qsizetype end = text.indexOf(QLatin1String("] "));
    if (text.startsWith(u'[') && end > 0)
        text.remove(0, end + 2);
    return text;
}

} // namespace

// The director is created in the initialiser list because building the stage column already needs
// its animation. It reads m_options.timings, so m_options must be declared before m_director in
// the class.
Live2DPage::Live2DPage(core::AppContext &context, room_engine::RoomController &room, Live2DPageOptions options,
                       QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_room(room)
    , m_options(std::move(options))
    , m_director(std::make_unique<Live2DDirectorController>(room, m_options.timings))
{
    setObjectName(QStringLiteral("live2d-page"));

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("live2d-body"));
    m_bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(20);
    // The stage column must be item 0 of this layout and the controls item 1, since followBody()
    // assigns the stretch factors by index.
    m_bodyLayout->addWidget(buildStageColumn(m_body), 0, Qt::AlignTop);
    Live2DControlsActions actions;
    actions.act = [this](const Json &command) { act(command); };
    actions.applyJson = [this] { applyJson(); };
    actions.sendAudience = [this] { sendAudience(); };
    actions.navigate = [this](const QString &path) { navigate(path); };
    m_controls = new Live2DControlsColumn(*m_director, std::move(actions), m_body);
    m_bodyLayout->addWidget(m_controls, 0, Qt::AlignTop);
    // The page watches the body itself because the shell limits the content width; the page's own
    // width would not tell how much room the two columns have.
    m_body->installEventFilter(this);

    // The page has no site header: its own way back leads to the room, as the settings page's.
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("live2d-column"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);
    m_back = new QToolButton(column);
    m_back->setObjectName(QStringLiteral("live2d-back"));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    connect(m_back, &QToolButton::clicked, this, [this] {
        // The hook is optional; without it the button does nothing.
        if (m_context.closePage)
            m_context.closePage(this, true);
    });
    tintBack();
    columnLayout->addWidget(m_back, 0, Qt::AlignLeft);
    columnLayout->addWidget(m_body);

    site_shell::NativeSiteShellConfig config;
    config.title = QStringLiteral("Live2D 工作台");
    config.onNavigate = [this](const QString &path) { navigate(path); };
    config.showHeader = false;
    config.maxWidth = 1280;
    config.routeName = QStringLiteral("/live2d");
    m_shell = site_shell::NativeSiteShell::fill(this, context, config, column);

    // The director and the voice each announce changes without saying what changed, so both simply
    // trigger a full redraw.
    connect(m_director.get(), &Live2DDirectorController::changed, this, &Live2DPage::refresh);
    connect(&m_room.voice(), &providers::AudioVoice::changed, this, &Live2DPage::refresh);
    // Of the room the page shows only the settings, which the stage is given.
    connect(&m_room.session(), &core::Session::settingsChanged, this, &Live2DPage::refresh);
    // A lifecycle supplied with the stage services takes precedence over the application's. Both
    // may be null, and then the page does not react to the window leaving the foreground.
    m_lifecycle = m_options.stageServices.lifecycle ? m_options.stageServices.lifecycle : context.lifecycle;
    if (m_lifecycle) {
        connect(m_lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            // Going to the background stops the director. Coming back does not start it again;
            // that takes a new click.
            if (!foreground)
                m_director->stop();
        });
    }
    // Button texts are translated when drawn: a new interface language draws them again.
    new site_shell::SiteLanguageFollower(this, [this] { refresh(); });
    // Must be set before the call below, because refresh() returns at once while it is false. This
    // first full redraw also supplies the button texts that the builders left empty.
    m_built = true;
    refresh();
}

Live2DPage::~Live2DPage()
{
    // Stopping the voice below notifies: nothing of this half-destroyed page may redraw.
    disconnect(&m_room.voice(), nullptr, this, nullptr);
    disconnect(&m_room.session(), nullptr, this, nullptr);
    disconnect(m_director.get(), nullptr, this, nullptr);
    // The stage goes before the director: it plays the director's animation.
    delete m_stage;
    m_stage = nullptr;
    // Runs after the stage is gone and the signals are cut, so nothing it triggers reaches the
    // page through them. The director object itself is freed later, when the page's members are
    // destroyed.
    m_director->dispose();
}

// Creates the left column and sets most of the members that refresh() writes to. Labels that
// depend on state start empty, hidden or in the not-ready form, because the first real values come
// only once the whole page is built.
QWidget *Live2DPage::buildStageColumn(QWidget *parent)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(wrapped(QStringLiteral("第一次玩舞台：等待角色就绪 → 试一次点头 → 再尝试 AI 演出。"), box));
    m_readiness = wrapped(kNotReady, box);
    m_readiness->setObjectName(QStringLiteral("live2d-readiness"));
    layout->addWidget(m_readiness);

    m_firstAction = new QPushButton(box);
    m_firstAction->setObjectName(QStringLiteral("live2d-first-action"));
    m_firstAction->setIcon(stageIcon(StageIcon::Play, m_firstAction->palette().buttonText().color(), 16));
    // A nod of 2600 ms, sent through act() like the controls' test buttons, so its hint and errors
    // appear in the same places.
    connect(m_firstAction, &QPushButton::clicked, this, [this] { act(Json{{"motion", "nod"}, {"durationMs", 2600}}); });
    layout->addWidget(m_firstAction, 0, Qt::AlignLeft);

    m_hint = wrapped({}, box);
    m_hint->setObjectName(QStringLiteral("live2d-hint"));
    m_hint->hide();
    layout->addWidget(m_hint);

    auto *help = new providers::CollapsibleSection(QStringLiteral("有文字，却没动作或声音？"), box);
    help->setObjectName(QStringLiteral("live2d-help"));
    help->addWidget(wrapped(QStringLiteral("先用点头按钮检查角色；仍无反应时重新进入舞台并查看加载提示。AI 演出需要配置聊天模型，声音还需要语音服务。没有声音也可以先试动作。"),
                            help));
    layout->addWidget(help);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_readyChip = chip(QStringLiteral("live2d-ready-chip"), box);
    m_stateChip = chip(QStringLiteral("live2d-state-chip"), box);
    m_voiceChip = chip(QStringLiteral("live2d-voice-chip"), box);
    m_voiceChip->setText(QStringLiteral("VOICE"));
    chips->addWidget(m_readyChip);
    chips->addWidget(m_stateChip);
    chips->addWidget(m_voiceChip);
    chips->addStretch(1);
    layout->addLayout(chips);

    m_stageBox = new QWidget(box);
    m_stageBox->setObjectName(QStringLiteral("live2d-stage-box"));
    auto *stageLayout = new QVBoxLayout(m_stageBox);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    CharacterStageFields fields;
    // The stage receives plain pointers to the room's voice and the director's animation and does
    // not own them. This is why the destructor deletes the stage before it disposes of the
    // director.
    fields.voice = &m_room.voice();
    fields.animation = &m_director->animation();
    fields.settings = m_room.settings();
    fields.world = Json::object();
    fields.onSettings = [this] { navigate(QStringLiteral("/room/settings")); };
    // The settings page opens a section by "section"; the voice's is "tts".
    fields.onVoiceSettings = [this] { navigate(QStringLiteral("/room/settings?section=tts")); };
    // The stage keeps this callback, so it holds a guarded pointer that becomes null when the page
    // is destroyed, and a late report is dropped. A report made during the stage's constructor
    // still stores m_stageReady; only its redraw is skipped.
    QPointer<Live2DPage> self(this);
    fields.onReady = [self](bool ready) {
        if (!self)
            return;
        self->m_stageReady = ready;
        self->refresh();
    };
    fields.musicTitle = QStringLiteral("Remember");
    m_stage = new CharacterStage(std::move(fields), m_options.stageServices, m_stageBox);
    stageLayout->addWidget(m_stage);
    // A starting height; followWindow() sets the one that fits the window on show and on each
    // resize.
    m_stageBox->setFixedHeight(570);
    layout->addWidget(m_stageBox);

    m_caption = new QLabel(box);
    m_caption->setObjectName(QStringLiteral("live2d-caption"));
    m_caption->setWordWrap(true);
    // Rich text is needed for the wider line height, which refresh() sets through HTML. Whatever
    // is put into this label must therefore be escaped first.
    m_caption->setTextFormat(Qt::RichText);
    m_caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont captionFont = m_caption->font();
    captionFont.setPixelSize(20);
    m_caption->setFont(captionFont);
    m_caption->hide();
    layout->addWidget(m_caption);

    m_logItem = new providers::CollapsibleSection(QStringLiteral("直播记录"), box);
    m_logItem->setObjectName(QStringLiteral("live2d-log"));
    m_logList = new QWidget(m_logItem);
    auto *logLayout = new QVBoxLayout(m_logList);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(6);
    m_logItem->addWidget(m_logList);
    m_logItem->setExpanded(true);
    m_logItem->hide();
    layout->addWidget(m_logItem);

    return new site_shell::NativeSiteSection(QStringLiteral("Venloe Live2D 原生舞台"),
                                             QStringLiteral("Cubism Native · 表情、身体与语义动作在本机模型上执行"), box, 22,
                                             parent);
}

void Live2DPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon is drawn in a fixed colour and has to be made again for a new palette. Such an
    // event can arrive before the constructor has created the button, hence the test.
    if (event->type() == QEvent::PaletteChange && m_back)
        tintBack();
}

void Live2DPage::tintBack()
{
    m_back->setIcon(site_shell::siteIconFor(m_back, QStringLiteral("arrowLeft"), 18, core::SitePalette::of(this).ink()));
}

bool Live2DPage::canAct() const
{
    // Either sign is enough: the stage's last report through onReady, or the animation's own
    // answer at this moment.
    return m_stageReady || m_director->animation().isReady();
}

void Live2DPage::navigate(const QString &path) const
{
    // The handler given with the options wins; otherwise the application context navigates. The
    // back button does not pass here, it closes the page.
    if (m_options.onNavigate)
        m_options.onNavigate(path);
    else
        m_context.navigate(path);
}

void Live2DPage::act(const Json &command)
{
    try {
        // custom() may throw for a command it rejects. In that case the old hint stays, the error
        // is stored, and the redraw below happens either way.
        m_director->animation().custom(command);
        m_commandError.clear();
        m_commandHint = kHint;
    } catch (...) {
        m_commandError = workbenchFailure(std::current_exception());
    }
    refresh();
}

// Works in two stages, so that text that is not JSON never reaches the animation. Both kinds of
// failure get the same prefix, but only the first comes from the JSON reader and needs its code
// removed. Success clears the error and, unlike act(), leaves the hint as it was.
void Live2DPage::applyJson()
{
    Json command;
    try {
        command = core::parseJsonOrThrow(core::toUtf8(m_controls->jsonField()->toPlainText()));
    } catch (const Json::parse_error &error) {
        m_commandError = kInvalidJson + readerDescription(error);
        refresh();
        return;
    }
    try {
        m_director->animation().custom(command);
        m_commandError.clear();
    } catch (...) {
        m_commandError = kInvalidJson + workbenchFailure(std::current_exception());
    }
    refresh();
}

void Live2DPage::sendAudience()
{
    // The text goes to the director exactly as typed, with no check for blank input here. It has
    // to be read before the field is cleared.
    m_director->sendAudience(m_controls->audienceField()->text());
    m_controls->audienceField()->clear();
}

// Redraws everything from current state instead of tracking single changes. The costly parts, the
// log and the stage fields, are compared first and left alone when equal.
void Live2DPage::refresh()
{
    // A stage whose model is already at hand reports it from its constructor, before the rest
    // of the page exists.
    if (!m_built)
        return;
    const Live2DDirectorController &d = *m_director;
    const bool ready = canAct();
    m_readiness->setSourceText(ready ? kReady : kNotReady);
    m_back->setText(core::siteTranslate(this, QStringLiteral("返回房间")));
    m_firstAction->setText(core::siteTranslate(this, QStringLiteral("试试点头")));
    m_firstAction->setEnabled(ready);
    m_hint->setSourceText(m_commandHint);
    m_hint->setVisible(!m_commandHint.isEmpty());

    m_readyChip->setText(ready ? QStringLiteral("READY") : QStringLiteral("STANDBY"));
    QString state = QStringLiteral("OFF AIR");
    if (d.isLive()) {
        // On air, any status other than thinking or speaking reads as ON AIR; off air the status
        // is ignored. After 3 live turns the chip says "THINKING · #3" while thinking and "OFF AIR
        // · #3" once stopped.
        state = d.status() == u"thinking"   ? QStringLiteral("THINKING")
                : d.status() == u"speaking" ? QStringLiteral("SPEAKING")
                                            : QStringLiteral("ON AIR");
    }
    m_stateChip->setText(state + QStringLiteral(" · #") + QString::number(d.liveTurns()));
    m_voiceChip->setVisible(m_room.voice().isPlaying());

    m_caption->setVisible(!d.caption().isEmpty());
    // Escaping comes before the line breaks are replaced. The other way round, the inserted break
    // tags would be escaped too and show up as text.
    m_caption->setText(QStringLiteral("<div style=\"line-height: 165%\">") + d.caption().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))
                       + QStringLiteral("</div>"));
    refreshLog();

    // refresh() runs on every change of the director or voice, so the stage gets new fields only
    // when the settings differ. The fields are copied and one value is replaced, which keeps the
    // others, such as compact.
    if (m_stage && !(m_stage->fields().settings == m_room.settings())) {
        CharacterStageFields fields = m_stage->fields();
        fields.settings = m_room.settings();
        m_stage->setFields(std::move(fields));
    }
    m_controls->refresh(ready, m_commandError);
}

void Live2DPage::refreshLog()
{
    const Json &log = m_director->log();
    m_logItem->setVisible(!log.empty());
    // An unchanged log keeps its labels, so a text selection survives the frequent redraws.
    // m_shownLog has to be a copy, because a reference to the director's log would always compare
    // equal.
    if (log == m_shownLog)
        return;
    m_shownLog = log;
    // Only direct children are deleted, since each takes its own children along and a recursive
    // list would free those twice. Deleted widgets leave the layout by themselves.
    qDeleteAll(m_logList->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    for (const Json &entry : log) {
        const QString role = core::jsonText(entry, "role");
        // Any role other than the two known ones, including a missing one, is shown as System.
        auto *title = new QLabel(role == u"venloe" ? QStringLiteral("Venloe")
                                 : role == u"audience" ? QStringLiteral("Chat")
                                                       : QStringLiteral("System"),
                                 m_logList);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *text = new QLabel(core::jsonText(entry, "text"), m_logList);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        m_logList->layout()->addWidget(title);
        m_logList->layout()->addWidget(text);
    }
}

// Uses the width of the whole window, with two separate limits. At 650 the stage is 570 high but
// already compact; at 500 it is 490 high and compact; from 700 up it is 570 high and not compact.
void Live2DPage::followWindow()
{
    const int width = window()->width();
    m_stageBox->setFixedHeight(width >= 600 ? 570 : 490);
    const bool compact = width < 700;
    // The stage is given new fields only when compact flips, so dragging the window edge does not
    // hand them over at every step.
    if (m_stage && m_stage->fields().compact != compact) {
        CharacterStageFields fields = m_stage->fields();
        fields.compact = compact;
        m_stage->setFields(std::move(fields));
    }
}

void Live2DPage::followBody()
{
    const bool sideBySide = m_body->width() > kSideBySideWidth;
    // Compares the stored flag and the layout's real direction, so the early return is taken only
    // when both already match. It spares the layout a reset on each resize.
    if (sideBySide == m_sideBySide && m_bodyLayout->direction() == (sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    m_sideBySide = sideBySide;
    m_bodyLayout->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the stage and controls share the width 6 to 5: of 1100 pixels after spacing,
    // 600 and 500, if minimum sizes allow. Stacked, the factors return to 0 so that neither takes
    // extra height.
    m_bodyLayout->setStretch(0, sideBySide ? 6 : 0);
    m_bodyLayout->setStretch(1, sideBySide ? 5 : 0);
}

bool Live2DPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        followBody();
    // The event is only observed; passing it to the base class lets the body still handle its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

void Live2DPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followWindow();
}

void Live2DPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page may have been placed in its window since the last resize, so the window's width is
    // read again when it is shown.
    followWindow();
}

void registerLive2DStagePages(core::PageRegistry &registry, room_engine::RoomController &room)
{
    // The factory keeps a reference to the room, so the room must outlive the registry entry. Each
    // opening builds a new page with its own director; timings and stage services keep their
    // defaults, and if route.go is empty, navigate() uses the context.
    registry.add(QStringLiteral("Live2DPage"), [&room](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        Live2DPageOptions options;
        options.onNavigate = route.go;
        return new Live2DPage(context, room, std::move(options));
    });
}

} // namespace live2d_stage

#include "moc_live2d_page.cpp"
