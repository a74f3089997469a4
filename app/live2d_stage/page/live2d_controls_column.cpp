/*
 * Builds the column of controls beside the stage and keeps it in step with the director. The
 * constructor creates four titled sections once; after that refresh() rewrites enabled states,
 * labels, errors and output panels from the director's current state and from the two values the
 * page passes in. Input travels the other way: a click or edit calls the director directly, or
 * goes through the callbacks in m_actions when the page has to take part. Button wording is kept
 * as source text in a dynamic property, and refresh() ends by translating it, so a changed
 * property shows in the same pass.
 */
#include "live2d_stage/page/live2d_controls_column.h"

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/director/live2d_director_controller.h"
#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/semantics/live2d_semantics.h"
#include "live2d_stage/stage/stage_icons.h"

#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "core/failures.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "room_context/reference/room_reference.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace live2d_stage {

using core::Json;

namespace {

// One of the site shell's line drawings in the button text's colour.
QIcon lineIcon(const QString &name, const QWidget *widget)
{
    // The drawing is rendered at 16 logical pixels for the widget's present pixel ratio and
    // palette, so the colour is fixed at the moment of the call. A caller that wants a new colour
    // must ask for a new icon.
    return QIcon(QPixmap::fromImage(site_shell::tintedLineDrawing(QStringLiteral(":/site_shell/icons/%1.svg").arg(name), 16,
                                                                  widget->devicePixelRatioF(),
                                                                  widget->palette().buttonText().color())));
}

// Starts hidden and without text; showText() reveals it when there is a message. The danger colour
// goes into WindowText, the palette role a QLabel paints its text with.
QLabel *errorLine(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, core::RoomStyle(label).danger());
    label->setPalette(palette);
    label->hide();
    return label;
}

// Empty text hides the label as well, so a layout keeps no blank line for a message that is not
// there.
void showText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// A labelled field: the translated label above the field.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new core::SiteText(label, box));
    // Callers create the field without a parent; from here the box owns it.
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

// A switch with its translated title (and subtitle) beside it.
QWidget *switchRow(site_shell::SiteSwitch *toggle, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new core::SiteText(title, row));
    if (!subtitle.isEmpty()) {
        auto *sub = new core::SiteText(subtitle, row);
        sub->setStyleSheet(QStringLiteral("color: palette(mid); font-size: 12px;"));
        texts->addWidget(sub);
    }
    // The stretch of 1 gives the spare width to the texts, which pushes the switch to the right
    // edge of the row.
    layout->addLayout(texts, 1);
    toggle->setParent(row);
    // The visible title is a separate label, so the switch has to carry the name itself for
    // assistive tools.
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Returns the box and hands its layout back through the second argument. The box owns the layout,
// so callers fill it but must not delete it.
QWidget *column(QWidget *parent, QVBoxLayout **layout)
{
    auto *box = new QWidget(parent);
    *layout = new QVBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(12);
    return box;
}

QLabel *selectableText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    // These labels show model output and JSON. Without the plain text format QLabel would guess,
    // and could render markup found in a reply.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Each builder runs while its section is being constructed and sets the member pointers that
// refresh() uses without null checks, so all four must have run before the first refresh().
Live2DControlsColumn::Live2DControlsColumn(Live2DDirectorController &director, Live2DControlsActions actions,
                                           QWidget *parent)
    : QWidget(parent), m_director(director), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("live2d-controls"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new site_shell::NativeSiteSection(QStringLiteral("直播导演"), {}, buildDirectorSection(), 22, this));
    layout->addWidget(new site_shell::NativeSiteSection(QStringLiteral("表情与动作测试"), {}, buildTestSection(), 22, this));
    layout->addWidget(new site_shell::NativeSiteSection(QStringLiteral("单次 LLM 导演"), {}, buildTurnSection(), 22, this));
    layout->addWidget(new site_shell::NativeSiteSection(
        QStringLiteral("参数 JSON"), QStringLiteral("支持 expressionMix、actions、parameters、sequence 和 interruptPolicy。未知参数不会写入模型。"),
        buildJsonSection(), 22, this));
}

QPushButton *Live2DControlsColumn::button(const QString &text, const QString &objectName, QWidget *parent, bool filled)
{
    auto *button = new QPushButton(core::siteTranslate(parent, text), parent);
    button->setObjectName(objectName);
    // The untranslated text stays on the button as "sourceText". refresh() translates from it
    // every time, because the visible text may already be in another language and could not serve
    // as the key.
    button->setProperty("sourceText", text);
    if (filled)
        button->setDefault(true);
    return button;
}

QWidget *Live2DControlsColumn::buildDirectorSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, &layout);

    m_topic = new QLineEdit(m_director.topic());
    m_topic->setObjectName(QStringLiteral("live2d-topic"));
    // Each edit goes straight to the director. refresh() does not write this field back, so typing
    // is not disturbed by a redraw.
    connect(m_topic, &QLineEdit::textChanged, this, [this](const QString &text) { m_director.setTopic(text); });
    layout->addWidget(labelled(QStringLiteral("直播主题"), m_topic, box));

    m_autoSpeech = new site_shell::SiteSwitch;
    m_autoSpeech->setObjectName(QStringLiteral("live2d-auto-speech"));
    // Set before the signal is connected, so taking over the director's value does not send it
    // back as a user choice.
    m_autoSpeech->setChecked(m_director.autoSpeech());
    connect(m_autoSpeech, &site_shell::SiteSwitch::toggled, this, [this](bool on) { m_director.setAutoSpeech(on); });
    layout->addWidget(switchRow(m_autoSpeech, QStringLiteral("自动语音"), {}, box));

    m_liveButton = button(QStringLiteral("开始直播"), QStringLiteral("live2d-director"), box, true);
    // The choice between stop and start is made from the director's state at the moment of the
    // click, not from the label, which only shows the state at the last refresh().
    connect(m_liveButton, &QPushButton::clicked, this, [this] {
        if (m_director.isLive())
            m_director.stop();
        else
            m_director.start();
    });
    layout->addWidget(m_liveButton);

    m_audience = new QLineEdit;
    m_audience->setObjectName(QStringLiteral("live2d-audience"));
    m_audience->setMaxLength(kAudienceLimit);
    // Enter and the button below share one action. The page reads the text through audienceField()
    // and clears it, so nothing is passed along here.
    connect(m_audience, &QLineEdit::returnPressed, this, [this] { m_actions.sendAudience(); });
    layout->addWidget(labelled(QStringLiteral("观众留言"), m_audience, box));

    QPushButton *send = button(QStringLiteral("加入观众队列"), QStringLiteral("live2d-send-audience"), box);
    send->setIcon(lineIcon(QStringLiteral("send"), send));
    connect(send, &QPushButton::clicked, this, [this] { m_actions.sendAudience(); });
    layout->addWidget(send, 0, Qt::AlignLeft);

    m_queue = new QLabel(box);
    m_queue->setObjectName(QStringLiteral("live2d-audience-queue"));
    m_queue->hide();
    layout->addWidget(m_queue);
    m_error = errorLine(QStringLiteral("live2d-error"), box);
    m_speechError = errorLine(QStringLiteral("live2d-speech-error"), box);
    layout->addWidget(m_error);
    layout->addWidget(m_speechError);
    return box;
}

// Buttons for the expressions and actions are generated from reference rows, so a new row appears
// without a change here. Those buttons and the greeting join m_actButtons, the list refresh()
// enables and disables as a group; the caption and clear buttons stay out of it because they
// follow other rules.
QWidget *Live2DControlsColumn::buildTestSection()
{
    auto *box = new QWidget(this);
    auto *flow = new core::FlowLayout(box, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Json &row : room_context::RoomReference::rows("expressions")) {
        const QString id = core::jsonText(row, "id");
        auto *expression = new QPushButton(core::jsonText(row, "label"), box);
        expression->setObjectName(QStringLiteral("live2d-expression-") + id);
        // The id is captured by value because the click comes long after the loop variable is
        // gone. For the id "smile" the button is named live2d-expression-smile and sends
        // expression "smile" with durationMs 4200.
        connect(expression, &QPushButton::clicked, this, [this, id] {
            m_actions.act(Json{{"expression", core::toUtf8(id)}, {"durationMs", 4200}});
        });
        flow->addWidget(expression);
        m_actButtons.append(expression);
    }
    for (const Json &row : Live2DSemantics::actions()) {
        const QString id = core::jsonText(row, "id");
        auto *action = new QPushButton(core::jsonText(row, "label"), box);
        action->setObjectName(QStringLiteral("live2d-action-") + id);
        connect(action, &QPushButton::clicked, this, [this, id] {
            // An action is sent as a list with a single entry, the same "actions" shape the JSON
            // field accepts, here with a fixed intensity of 0.85 and a duration of 2600 ms.
            m_actions.act(Json{{"actions", Json::array({Json{{"type", core::toUtf8(id)}, {"intensity", 0.85}}})},
                               {"durationMs", 2600}});
        });
        flow->addWidget(action);
        m_actButtons.append(action);
    }
    QPushButton *greet = button(QStringLiteral("打招呼"), QStringLiteral("live2d-greet"), box, true);
    connect(greet, &QPushButton::clicked, this, [this] {
        // Three steps in order, the second and third each with a delay of 180 ms. Durations and
        // delays add up to 2300 + 180 + 2600 + 180 + 2200 = 7460 ms.
        m_actions.act(Json{{"sequence", Json::array({
            Json{{"expression", "smile"}, {"bodyPose", "bounce"}, {"durationMs", 2300}},
            Json{{"expression", "bsmile"}, {"bodyPose", "lean_in"}, {"delayMs", 180}, {"durationMs", 2600}},
            Json{{"expression", "neutral"}, {"bodyPose", "sway"}, {"delayMs", 180}, {"durationMs", 2200}},
        })}});
    });
    flow->addWidget(greet);
    m_actButtons.append(greet);

    m_readCaption = button(QStringLiteral("朗读字幕"), QStringLiteral("live2d-read-caption"), box);
    connect(m_readCaption, &QPushButton::clicked, this, [this] {
        // Speaking outlasts the click handler, so the task is started detached. Nobody waits for
        // its result, and the second argument sends a failure to the stage's log.
        core::runDetached(m_director.speakCaption(), core::logDroppedFailure(lcLive2DStage(), "speakCaption failed"));
    });
    flow->addWidget(m_readCaption);

    QPushButton *clear = button(QStringLiteral("清空动作队列"), QStringLiteral("live2d-clear-actions"), box);
    // Not part of m_actButtons and not touched by refresh(), so the queue can be cleared even
    // while the stage cannot act.
    connect(clear, &QPushButton::clicked, this, [this] { m_director.animation().clear(); });
    flow->addWidget(clear);
    return box;
}

QWidget *Live2DControlsColumn::buildTurnSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, &layout);

    m_prompt = new QPlainTextEdit(QStringLiteral("向观众打个招呼，选择明亮的表情和自然的动作。"));
    m_prompt->setObjectName(QStringLiteral("live2d-prompt"));
    // Room for three text lines plus 16 pixels: with a line spacing of 17 the field is 3 * 17 + 16
    // = 67 pixels high.
    m_prompt->setFixedHeight(m_prompt->fontMetrics().lineSpacing() * 3 + 16);
    // QPlainTextEdit has no length limit of its own, so longer text is cut here. setPlainText()
    // raises textChanged again, but that nested call finds exactly 4000 characters, which is not
    // above the limit, and the recursion ends.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (m_prompt->toPlainText().size() > kPromptLimit)
            m_prompt->setPlainText(m_prompt->toPlainText().left(kPromptLimit));
    });
    layout->addWidget(labelled(QStringLiteral("让模型控制 Live2D"), m_prompt, box));

    m_streamingSwitch = new site_shell::SiteSwitch;
    m_streamingSwitch->setObjectName(QStringLiteral("live2d-streaming"));
    m_streamingSwitch->setChecked(m_streaming);
    // The streaming choice lives in this column, not in the director. It starts as true and is
    // handed over with the prompt when perform() is called.
    connect(m_streamingSwitch, &site_shell::SiteSwitch::toggled, this, [this](bool on) { m_streaming = on; });
    layout->addWidget(switchRow(m_streamingSwitch, QStringLiteral("流式导演"), QStringLiteral("BEAT / VOICE / CONTROL"), box));

    m_perform = button(QStringLiteral("执行 LLM 指令"), QStringLiteral("live2d-perform"), box, true);
    connect(m_perform, &QPushButton::clicked, this, [this] {
        core::runDetached(m_director.perform(m_prompt->toPlainText(), m_streaming),
                          core::logDroppedFailure(lcLive2DStage(), "perform failed"));
    });
    layout->addWidget(m_perform);

    // Created without a parent because box already has a layout; addLayout() below makes it a
    // child of that one.
    auto *row = new core::FlowLayout(nullptr, 8);
    m_stopRequest = button(QStringLiteral("停止请求"), QStringLiteral("live2d-stop-request"), box);
    // Calls the same stop() as the live button does while on air. The director decides what is
    // running; the two buttons differ in when refresh() enables them.
    connect(m_stopRequest, &QPushButton::clicked, this, [this] { m_director.stop(); });
    QPushButton *clearHistory = button(QStringLiteral("清除导演历史"), QStringLiteral("live2d-clear-history"), box);
    connect(clearHistory, &QPushButton::clicked, this, [this] { m_director.clearHistory(); });
    QPushButton *settings = button(QStringLiteral("模型与语音设置"), QStringLiteral("live2d-settings"), box);
    connect(settings, &QPushButton::clicked, this, [this] { m_actions.navigate(QStringLiteral("/room/settings")); });
    row->addWidget(m_stopRequest);
    row->addWidget(clearHistory);
    row->addWidget(settings);
    layout->addLayout(row);

    m_busy = new QProgressBar(box);
    m_busy->setObjectName(QStringLiteral("live2d-busy"));
    // Equal minimum and maximum put the bar into Qt's busy mode, which shows activity without a
    // percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumHeight(6);
    m_busy->hide();
    layout->addWidget(m_busy);

    m_controlItem = new providers::CollapsibleSection(QStringLiteral("ACT · 实际执行指令"), box);
    m_controlItem->setObjectName(QStringLiteral("live2d-last-control"));
    // The label and its section are set apart: refresh() fills the label with the last command and
    // shows the section only when there is one. The raw reply below works the same way.
    m_control = selectableText(m_controlItem);
    m_controlItem->addWidget(m_control);
    m_controlItem->hide();
    layout->addWidget(m_controlItem);

    m_rawItem = new providers::CollapsibleSection(QStringLiteral("模型原始输出"), box);
    m_rawItem->setObjectName(QStringLiteral("live2d-raw-reply"));
    m_raw = selectableText(m_rawItem);
    m_rawItem->addWidget(m_raw);
    m_rawItem->hide();
    layout->addWidget(m_rawItem);
    return box;
}

QWidget *Live2DControlsColumn::buildJsonSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, &layout);

    m_json = new QPlainTextEdit(QStringLiteral("{\n"
                                               "  \"expression\": \"smile\",\n"
                                               "  \"actions\": [{\"type\": \"head_tilt\", \"side\": \"left\", \"duration\": 1.2}],\n"
                                               "  \"durationMs\": 3000\n"
                                               "}"));
    m_json->setObjectName(QStringLiteral("live2d-json"));
    // The editor may grow between 5 and 14 text lines, each limit plus 16 pixels. With a line
    // spacing of 17 that is 101 to 254 pixels.
    const int line = m_json->fontMetrics().lineSpacing();
    m_json->setMinimumHeight(line * 5 + 16);
    m_json->setMaximumHeight(line * 14 + 16);
    layout->addWidget(labelled(QStringLiteral("Live2D JSON 指令"), m_json, box));

    m_applyJson = button(QStringLiteral("应用 JSON"), QStringLiteral("live2d-apply-json"), box, true);
    connect(m_applyJson, &QPushButton::clicked, this, [this] { m_actions.applyJson(); });
    layout->addWidget(m_applyJson, 0, Qt::AlignLeft);
    // Shows the page's command error as given to refresh(). It therefore also reports failures of
    // the test buttons, since act() and applyJson() in the page write the same message.
    m_commandError = errorLine(QStringLiteral("live2d-command-error"), box);
    layout->addWidget(m_commandError);

    auto *parameters = new providers::CollapsibleSection(QStringLiteral("可控 Cubism 参数"), box);
    parameters->setObjectName(QStringLiteral("live2d-parameters"));
    const Json live2d = room_context::RoomReference::map("live2d");
    const Json controls = core::jsonRows(core::jsonMember(live2d, "parameterControls"));
    // A read-only list made once from the reference data. Each entry has the parameter's id on the
    // first line and its label with the range from min to max on the second.
    for (const Json &control : controls) {
        auto *entry = new QLabel(parameters);
        entry->setTextFormat(Qt::PlainText);
        entry->setText(core::jsonText(control, "id") + u'\n' + core::jsonText(control, "label") + QStringLiteral(" · ")
                       + core::jsonScalarText(core::jsonMember(control, "min")) + QStringLiteral("…")
                       + core::jsonScalarText(core::jsonMember(control, "max")));
        parameters->addWidget(entry);
    }
    layout->addWidget(parameters);
    return box;
}

// Redraws from the present state and keeps none of its own, so it can be called at any time and
// repeatedly. canAct tells whether the character can take commands; commandError is empty when
// there is nothing to report.
void Live2DControlsColumn::refresh(bool canAct, const QString &commandError)
{
    const bool busy = m_director.isBusy();
    const bool live = m_director.isLive();
    // The director may have changed this setting itself. Moving the switch only on a difference
    // keeps an ordinary redraw from raising toggled and calling back into the director.
    if (m_autoSpeech->isChecked() != m_director.autoSpeech())
        m_autoSpeech->setChecked(m_director.autoSpeech());

    // Only the source text changes here. The loop at the end of this method turns it into visible
    // text, so it has to stay after every such change.
    m_liveButton->setProperty("sourceText", live ? QStringLiteral("停止直播") : QStringLiteral("开始直播"));
    m_liveButton->setIcon(live ? lineIcon(QStringLiteral("x"), m_liveButton)
                               : stageIcon(StageIcon::Play, m_liveButton->palette().buttonText().color(), 16));
    // A live session can be stopped whatever the stage or a request is doing; starting one needs a
    // ready stage and no request under way.
    m_liveButton->setEnabled(live || (canAct && !busy));

    const int waiting = int(m_director.audience().size());
    // With nobody waiting the text is empty and showText() hides the label. With 3 waiting
    // messages the placeholder {count} is filled with "3".
    showText(m_queue, waiting ? core::siteTr(this, QStringLiteral("nativeLive2DAudienceQueue"),
                                             {QStringLiteral("{count} 条留言等待回应"), {{QStringLiteral("count"), QString::number(waiting)}}})
                              : QString());
    showText(m_error, m_director.error());
    showText(m_speechError, m_director.speechError());

    for (QPushButton *button : std::as_const(m_actButtons))
        button->setEnabled(canAct);
    // Needs all three: a stage that can act, a caption to read and no request in progress. The
    // buttons above ignore busy, so gestures can be tried during a request.
    m_readCaption->setEnabled(canAct && !m_director.caption().isEmpty() && !busy);

    m_streamingSwitch->setEnabled(!busy);
    m_perform->setProperty("sourceText", busy ? QStringLiteral("正在思考…") : QStringLiteral("执行 LLM 指令"));
    m_perform->setEnabled(canAct && !busy);
    m_stopRequest->setEnabled(busy);
    m_busy->setVisible(busy);

    const Json &control = m_director.lastControl();
    m_controlItem->setVisible(!control.empty());
    // Indented by two spaces per level for reading. An empty command clears the text and, with the
    // line above, hides the section.
    m_control->setText(control.empty() ? QString() : core::fromUtf8(control.dump(2)));
    m_rawItem->setVisible(!m_director.rawReply().isEmpty());
    m_raw->setText(m_director.rawReply());

    m_applyJson->setEnabled(canAct);
    showText(m_commandError, commandError);

    // Fixed texts follow the interface language; the source text is the catalogue's.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // The search also finds buttons without this property, such as the expression and action
        // buttons, whose labels come from the reference rows. Their source is empty and their text
        // is left alone.
        const QString source = button->property("sourceText").toString();
        if (!source.isEmpty())
            button->setText(core::siteTranslate(this, source));
    }
}

} // namespace live2d_stage

#include "moc_live2d_controls_column.cpp"
