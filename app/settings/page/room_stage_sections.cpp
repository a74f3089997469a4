/*
 * Builds two bodies of the room settings page: one edits the stage options held in the form, the
 * other drives the running room animation directly. On the stage side a control writes an option
 * into RoomSettingsForm, and the form's changed signal brings the sliders and captions back in
 * line, so a reset only has to touch the form. On the debug side each button's work goes through
 * RoomSettingsPage::run, which reports a thrown error, and the live view redraws on the
 * animation's own signal. The handlers keep references to the page, its form or its controller, so
 * these must outlive the returned widget.
 */
#include "settings/page/room_stage_sections.h"

#include "core/appearance/locale_controller.h"
#include "core/failures.h"
#include "room_context/reference/room_reference.h"
#include "room_engine/room_animation.h"
#include "room_engine/room_controller.h"
#include "settings/controls/settings_controls.h"
#include "settings/controls/settings_text.h"
#include "settings/form/room_settings_form.h"
#include "settings/page/room_settings_page.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

using core::Json;

namespace {

// Sliders move over tenths so that a move stores a real number, not a whole one.
constexpr int kSliderSteps = 10;

// context is handed on to siteTr, so it has to exist already: callers pass the body they are
// filling.
QString catalogueText(const QWidget *context, const char *key)
{
    return core::siteTr(context, QString::fromLatin1(key));
}

// A labelled slider on a numeric option: the label shows the stored value rounded, the slider
// the same value clamped to its range.
QWidget *optionSlider(RoomSettingsForm &form, const char *key, const QString &label, int minimum, int maximum,
                      double fallback)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *caption = settingsText({}, 12, row);
    // The option key also names the widgets: modelScale gives setting-modelScale for the slider
    // and setting-modelScale-label for its caption.
    caption->setObjectName(QStringLiteral("setting-") + QString::fromLatin1(key) + QStringLiteral("-label"));
    layout->addWidget(caption);
    auto *slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QStringLiteral("setting-") + QString::fromLatin1(key));
    // The range is in tenths: 60 to 160 becomes positions 600 to 1600, so one position is a step
    // of 0.1.
    slider->setRange(minimum * kSliderSteps, maximum * kSliderSteps);
    layout->addWidget(slider);
    // sync is copied into a connection and outlives this call, so it holds the widgets, the label
    // and the key by value. key is a bare pointer, which works only for text that stays alive as
    // long as the slider, such as the literals passed here.
    auto sync = [&form, caption, slider, key, label, fallback] {
        const Json stored = form.option(key);
        // A missing option, or one that is not a number, shows the fallback. Whole numbers pass
        // is_number too, so the integers a reset writes are read just like the slider's tenths.
        const double value = stored.is_number() ? stored.get<double>() : fallback;
        caption->setText(label + QStringLiteral("  ") + QString::number(std::llround(value)));
        // Blocked because setValue clamps: a stored modelScale of 200 asks for position 2000, the
        // slider stops at 1600, and its valueChanged would write 160 over the stored value
        // although nobody moved it. The caption still says 200.
        const QSignalBlocker block(slider);
        slider->setValue(static_cast<int>(std::lround(value * kSliderSteps)));
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, slider, sync);
    QObject::connect(slider, &QSlider::valueChanged, slider, [&form, key](int position) {
        // Position 1005 is stored as 100.5, which the caption shows as 101, since llround rounds
        // halves away from zero. The caption is not set here; it follows through sync when the
        // form reports the change.
        form.setOption(key, static_cast<double>(position) / kSliderSteps);
    });
    return row;
}

QPushButton *outlined(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("siteVariant", QStringLiteral("outlined"));
    return button;
}

} // namespace

// Fills a body made without a parent, so the caller has to place it in a layout or own it. The
// choices come from the page's SettingsControls, keyed by option name, and the three numeric
// options from optionSlider.
QWidget *buildStageSection(RoomSettingsPage &page)
{
    RoomSettingsForm &form = page.form();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settings-stage"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(page.controls().selectOption(QStringLiteral("live2dRenderer"), catalogueText(body, "nativeLive2dRenderer"),
                                   {{QStringLiteral("auto"), catalogueText(body, "nativeLive2dRendererAuto")},
                                    {QStringLiteral("canvas"), catalogueText(body, "nativeLive2dRendererCanvas")}},
                                   {.fallback = QStringLiteral("auto")}));
    layout->addWidget(page.controls().selectOption(QStringLiteral("live2dRenderQuality"), catalogueText(body, "nativeLive2dQuality"),
                                   {{QStringLiteral("auto"), catalogueText(body, "nativeLive2dQualityAuto")},
                                    {QStringLiteral("economy"), catalogueText(body, "nativeLive2dQualityEconomy")},
                                    {QStringLiteral("full"), catalogueText(body, "nativeLive2dQualityFull")}},
                                   {.fallback = QStringLiteral("auto")}));
    layout->addWidget(page.controls().selectOption(QStringLiteral("live2dFrameRate"), catalogueText(body, "nativeLive2dFrameRate"),
                                   {{QStringLiteral("0"), catalogueText(body, "nativeLive2dFrameAuto")},
                                    {QStringLiteral("30"), QStringLiteral("30 fps")},
                                    {QStringLiteral("60"), QStringLiteral("60 fps")}},
                                   {.fallback = QStringLiteral("0"), .numeric = true}));
    layout->addWidget(settingsText(catalogueText(body, "nativeLive2dPerformanceHint"), 12, body));
    // The fallbacks 100, 0 and 0 equal the values the reset button writes below. Change both
    // together, or a form without these options and a reset one would show different positions.
    layout->addWidget(optionSlider(form, "modelScale", QStringLiteral("角色大小（%）"), 60, 160, 100));
    layout->addWidget(optionSlider(form, "modelX", QStringLiteral("水平位置"), -240, 240, 0));
    layout->addWidget(optionSlider(form, "modelY", QStringLiteral("垂直位置"), -180, 180, 0));

    auto *buttons = new QHBoxLayout;
    SettingsControls &controls = page.controls();
    QPushButton *resetLayout = controls.button(QStringLiteral("恢复默认角色布局"), [&form]() -> QCoro::Task<void> {
        // Works on a copy and hands it back in one call, so the three values change together and
        // the other options stay as the form holds them.
        Json options = form.options();
        options["modelScale"] = 100;
        options["modelX"] = 0;
        options["modelY"] = 0;
        form.setOptions(std::move(options));
        co_return;
    });
    resetLayout->setObjectName(QStringLiteral("settings-stage-reset"));
    QPushButton *resetPanels = controls.button(QStringLiteral("重置浮窗布局"), [&form]() -> QCoro::Task<void> {
        // An empty object replaces the whole stored panel layout. This changes the form only,
        // which is why the message speaks of saving.
        form.setOption("panelLayout", Json::object());
        form.setMessage(QStringLiteral("浮窗位置已重置，保存后生效"));
        co_return;
    });
    resetPanels->setObjectName(QStringLiteral("settings-panels-reset"));
    buttons->addWidget(resetLayout);
    buttons->addWidget(resetPanels);
    buttons->addStretch(1);
    // The two buttons become children of body here, when their row joins a layout that already
    // belongs to a widget.
    layout->addLayout(buttons);
    return body;
}

// The inputs here keep their state in the widgets and not in the form. Buttons read them on the
// click and ask the controller for its animation at that moment, so a command goes to the
// animation the room has then, not to the one it had when the section was built.
QWidget *buildAnimationDebugSection(RoomSettingsPage &page)
{
    room_engine::RoomController &controller = page.controller();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settings-debug"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(settingsText(QStringLiteral("测试指令加入队列，返回房间后由原生 Live2D 播放。"), 12, body));

    layout->addWidget(settingsText(core::siteTranslate(body, QStringLiteral("自定义 Live2D JSON")), 12, body));
    auto *json = new QPlainTextEdit(QStringLiteral(R"({"expression":"smile","motion":"nod","durationMs":3000})"), body);
    json->setObjectName(QStringLiteral("settings-debug-json"));
    // The editor is three to eight text lines high in its own font, plus 12 pixels: a line spacing
    // of 16 gives 60 to 140.
    const int line = json->fontMetrics().lineSpacing();
    json->setMinimumHeight(line * 3 + 12);
    json->setMaximumHeight(line * 8 + 12);
    layout->addWidget(json);
    QPushButton *execute = outlined(QStringLiteral("执行 JSON 指令"), QStringLiteral("settings-debug-run-json"), body);
    page.followBusy(execute);
    QObject::connect(execute, &QPushButton::clicked, body, [&page, &controller, json] {
        // Copied on the click, so the action works on the text as it was then, whatever happens to
        // the editor afterwards.
        const std::string text = core::toUtf8(json->toPlainText());
        core::runDetached(page.run([&controller, text]() -> QCoro::Task<void> {
                              Json control;
                              try {
                                  control = core::parseJsonOrThrow(text);
                              } catch (const Json::parse_error &error) {
                                  // A parse error goes on as core::FormatError with the parser's
                                  // own message, and no command reaches the animation. Other
                                  // exceptions pass through unchanged.
                                  throw core::FormatError(QString::fromUtf8(error.what()));
                              }
                              controller.animation().custom(control);
                              co_return;
                          }),
                          {});
    });
    layout->addWidget(execute);

    const Json live2d = room_context::RoomReference::map("live2d");
    auto *expression = new QComboBox(body);
    expression->setObjectName(QStringLiteral("settings-debug-expression"));
    for (const Json &row : core::jsonRows(core::jsonMember(live2d, "expressions"))) {
        const QString id = core::jsonText(row, "id");
        expression->addItem(core::jsonText(row, "label") + QStringLiteral(" / ") + id, id);
    }
    // findData gives -1 when no row has the id smile; max turns that into 0, the first expression,
    // instead of clearing the selection.
    expression->setCurrentIndex(std::max(0, expression->findData(QStringLiteral("smile"))));
    auto *motion = new QComboBox(body);
    motion->setObjectName(QStringLiteral("settings-debug-motion"));
    // Added before the reference rows, so it is the entry selected at the start: a combo box
    // selects the first item it receives.
    motion->addItem(core::siteTranslate(body, QStringLiteral("不触发动作")), QString());
    for (const Json &row : core::jsonRows(core::jsonMember(live2d, "motions")))
        motion->addItem(core::jsonText(row, "label"), core::jsonText(row, "id"));
    auto *choices = new QHBoxLayout;
    choices->addWidget(settingsText(core::siteTranslate(body, QStringLiteral("表情")), 12, body));
    choices->addWidget(expression, 1);
    choices->addWidget(settingsText(core::siteTranslate(body, QStringLiteral("动作")), 12, body));
    choices->addWidget(motion, 1);
    layout->addLayout(choices);

    // One number shared by the slider's handler and the test button, which both outlive this
    // function, hence the shared pointer. The start value stands in three places: here, in the
    // label's text and as slider position 50000. The slider is set before its handler is
    // connected, so nothing brings the three in line if only one is changed.
    auto recovery = std::make_shared<double>(5000);
    auto *recoveryLine = settingsText(QStringLiteral("恢复时间 5000 ms"), 12, body);
    recoveryLine->setObjectName(QStringLiteral("settings-debug-recovery-label"));
    auto *recoverySlider = new QSlider(Qt::Horizontal, body);
    recoverySlider->setObjectName(QStringLiteral("settings-debug-recovery"));
    recoverySlider->setRange(800 * kSliderSteps, 12000 * kSliderSteps);
    recoverySlider->setValue(5000 * kSliderSteps);
    QObject::connect(recoverySlider, &QSlider::valueChanged, body, [recovery, recoveryLine](int position) {
        *recovery = static_cast<double>(position) / kSliderSteps;
        // The shared number keeps its tenth while the label rounds: position 50005 gives 5000.5
        // and reads 5001 ms.
        recoveryLine->setText(QStringLiteral("恢复时间 ") + QString::number(std::llround(*recovery)) + QStringLiteral(" ms"));
    });
    layout->addWidget(recoveryLine);
    layout->addWidget(recoverySlider);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Wraps a plain function in a coroutine so that page.run can take it and report what it
    // throws. The click handler copies action; holding a local of this builder by reference there
    // would leave it dangling once the section is built.
    auto addButton = [&](const QString &text, const QString &name, std::function<void()> action) {
        QPushButton *button = outlined(text, name, body);
        page.followBusy(button);
        QObject::connect(button, &QPushButton::clicked, body, [&page, action] {
            core::runDetached(page.run([action]() -> QCoro::Task<void> {
                                  action();
                                  co_return;
                              }),
                              {});
        });
        buttons->addWidget(button);
    };
    addButton(core::siteTranslate(body, QStringLiteral("测试当前组合")), QStringLiteral("settings-debug-test"),
              [&controller, expression, motion, recovery] {
                  // With smile and nod chosen and the slider untouched, this queues expression
                  // smile, motion nod and durationMs 5000.
                  controller.animation().enqueue(Json{{"expression", core::toUtf8(expression->currentData().toString())},
                                                      {"motion", core::toUtf8(motion->currentData().toString())},
                                                      {"durationMs", *recovery}});
              });
    // Each row makes one button that queues two plans: the row's expression with nod for 3000 ms,
    // then neutral with sway for 2000 ms. A queue therefore adds 5000 ms and ends on the neutral
    // expression.
    const struct
    {
        const char *text;
        const char *expression;
        const char *name;
    } queues[] = {{"问候队列", "smile", "greeting"}, {"害羞队列", "bsmile", "shy"}, {"落泪队列", "tears", "tearful"}};
    for (const auto &queue : queues) {
        addButton(core::siteTranslate(body, QString::fromUtf8(queue.text)),
                  QStringLiteral("settings-debug-queue-") + QString::fromLatin1(queue.name),
                  [&controller, expressionId = std::string(queue.expression)] {
                      controller.animation().enqueue(Json{{"expression", expressionId}, {"motion", "nod"}, {"durationMs", 3000}});
                      controller.animation().enqueue(Json{{"expression", "neutral"}, {"motion", "sway"}, {"durationMs", 2000}});
                  });
    }
    addButton(core::siteTranslate(body, QStringLiteral("清空队列")), QStringLiteral("settings-debug-clear"),
              [&controller] { controller.animation().clear(); });
    addButton(QStringLiteral("复制调试 JSON"), QStringLiteral("settings-debug-copy"), [&controller, &page] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Thrown inside the action, so it takes the error path of run and the success message
        // below is not set.
        if (!clipboard)
            throw std::runtime_error("no clipboard");
        clipboard->setText(core::fromUtf8(controller.animation().debug().dump(2)));
        page.form().setMessage(QStringLiteral("已复制调试状态"));
    });
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto *view = new QLabel(body);
    view->setObjectName(QStringLiteral("settings-debug-view"));
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    view->setFont(mono);
    view->setWordWrap(true);
    layout->addWidget(view);
    // Asks the controller for the animation each time, so the text comes from the current one even
    // after a replacement.
    auto show = [&controller, view] { view->setText(core::fromUtf8(controller.animation().debug().dump(2))); };
    show();
    // The view follows whichever animation the room runs now.
    auto watched = std::make_shared<QMetaObject::Connection>();
    // connect stores a copy of follow. The copy called by hand and the connected one must work on
    // the same connection, hence the shared pointer.
    auto follow = [&controller, view, show, watched] {
        // The former link goes first: an animation still alive after its replacement would
        // otherwise keep redrawing the view, and a repeated signal for the same one would connect
        // it twice. On the first call watched is empty and disconnect does nothing.
        QObject::disconnect(*watched);
        *watched = QObject::connect(&controller.animation(), &room_engine::RoomAnimation::changed, view, show);
        show();
    };
    follow();
    QObject::connect(&controller, &room_engine::RoomController::animationChanged, view, follow);
    return body;
}

} // namespace settings
