/*
 * Builds the widgets of the hosted connection and keeps them in step with the form and
 * ChatSectionState. The buttons and the picker act on the form, the state or the page, and the
 * changed signals of form and state rerun two sync lambdas that redraw the widgets from there.
 * Connecting and testing go through host().run, which marks the page busy, and are detached
 * because a click handler cannot wait for them. The sync connections use the built widgets as
 * context and so end with them.
 */
#include "settings/chat/official_model_body.h"

#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"
#include "payments/official_service.h"
#include "settings/chat/chat_connection_test.h"
#include "settings/chat/chat_controls.h"
#include "settings/chat/chat_model_body.h"
#include "settings/chat/chat_section_state.h"
#include "settings/chat/official_connection.h"
#include "settings/controls/settings_text.h"
#include "settings/form/room_settings_form.h"
#include "settings/form/settings_logging.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

using core::Json;

namespace {

// Shared by the card and the refresh button, so refreshing does more than reload the list:
// connectOfficial also rewrites the form's address, model, key and options.
void runConnect(ChatSectionState &state)
{
    core::runDetached(state.host().run([&state] { return connectOfficial(state); }),
                      core::logDroppedFailure(lcSettings(), "connectOfficial failed"));
}

// No model means that the list is empty or that the model field names nothing in it; the hint then
// asks for a refresh instead of claiming what the model can do.
QString imageHint(const std::optional<Json> &model)
{
    if (!model)
        return QStringLiteral("刷新直供模型后可查看图片能力。支持图片的模型可在聊天中直接发送图片。");
    if (payments::officialModelSupportsImages(*model))
        return QStringLiteral("支持文字、图片与工具调用。图片会自动压缩，图片与文字按实际 Token 用量统一计费。");
    return QStringLiteral("当前模型支持文字聊天和工具调用；发送图片请切换支持图片的模型，或选择 MCP 图片理解。");
}

QWidget *modelChoice(ChatSectionState &state, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsText(QStringLiteral("可用直供模型"), 12, row));
    auto *box = new QComboBox(row);
    box->setObjectName(QStringLiteral("official-model-choice"));
    letNarrow(box);
    layout->addWidget(box);
    state.host().followBusy(box);
    // activated fires for a choice by the user, not for setCurrentIndex, so the redraw in sync
    // does not come back through this handler.
    QObject::connect(box, &QComboBox::activated, &state, [&state, box](int index) {
        // The field must be set first: applyOfficialModel finds its model by reading this text,
        // and would otherwise derive the options of the previous one.
        state.form().setText(QStringLiteral("model"), box->itemData(index).toString());
        applyOfficialModel(state);
    });
    auto sync = [&state, row, box] {
        row->setVisible(!state.models().empty());
        // Clearing and refilling moves the current index several times; the blocker keeps the box
        // from signalling these passing states.
        const QSignalBlocker block(box);
        box->clear();
        for (const Json &model : state.models()) {
            const QString id = core::jsonText(model, "id");
            // The label adds the model's abilities for display, while the bare id travels as item
            // data. The handler above and findData below both rely on that id.
            box->addItem(id + QStringLiteral(" · ")
                             + (payments::officialModelSupportsImages(model) ? QStringLiteral("文字与图片") : QStringLiteral("文字")),
                         id);
        }
        const std::optional<Json> selected = selectedOfficialModel(state);
        // Index -1 leaves the box without a selection. With "a" and "b" listed and "c" typed in
        // the model field, the box shows neither, so it does not suggest a model that is not in
        // use.
        box->setCurrentIndex(selected ? box->findData(core::jsonText(*selected, "id")) : -1);
    };
    sync();
    // Both signals are needed: the form's covers a model typed by hand, the state's a newly read
    // list. sync writes to the row and the box alone, so it cannot set off another form change.
    QObject::connect(&state.form(), &RoomSettingsForm::changed, row, sync);
    QObject::connect(&state, &ChatSectionState::changed, row, sync);
    return row;
}

} // namespace

// The returned widget has no parent, so the caller must take it over. state is captured by
// reference in the handlers and has to outlive the calls they make.
QWidget *buildOfficialModelBody(ChatSectionState &state)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("official-model-body"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *card = new ConnectionModeCard(QStringLiteral("☾"), QStringLiteral("站内直供"), QStringLiteral("账号直接使用 · 统一余额计费"), body);
    card->setObjectName(QStringLiteral("official-mode-site"));
    card->setSelected(true);
    // The card is not handed to followBusy as the buttons are, so the handler itself ignores
    // clicks while the page is busy.
    QObject::connect(card, &QPushButton::clicked, &state, [&state] {
        if (!state.host().busy())
            runConnect(state);
    });
    layout->addWidget(card);
    layout->addWidget(settingsText(QStringLiteral("使用当前汐珀空间账号和网站余额，无需填写供应商密钥。"), 12, body));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto *refresh = new QPushButton(QStringLiteral("刷新直供模型"), body);
    refresh->setObjectName(QStringLiteral("official-refresh"));
    QObject::connect(refresh, &QPushButton::clicked, &state, [&state] { runConnect(state); });
    auto *payments = new QPushButton(QStringLiteral("余额、充值与订单"), body);
    payments->setObjectName(QStringLiteral("official-payments"));
    QObject::connect(payments, &QPushButton::clicked, &state, [&state] {
        if (!state.host().busy())
            state.host().go(QStringLiteral("/payments"));
    });
    for (QPushButton *button : {refresh, payments}) {
        setButtonVariant(button, "outlined");
        state.host().followBusy(button);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addWidget(sectionField(state, QStringLiteral("model"), QStringLiteral("模型 Model")));
    layout->addWidget(modelChoice(state, body));
    layout->addWidget(sectionHint(QStringLiteral("按公布的最终 Token 用量结算；余额不足时可到支付中心充值。"), body));
    // The hint starts empty, as does the status label further down; the sync call near the end
    // fills both before the body is returned.
    QLabel *hint = sectionHint({}, body);
    hint->setObjectName(QStringLiteral("official-image-hint"));
    layout->addWidget(hint);
    layout->addWidget(sectionChoice(state, "visionMode", QStringLiteral("图片理解"),
                                    {{QStringLiteral("auto"), QStringLiteral("自动（模型 / MCP）")},
                                     {QStringLiteral("model"), QStringLiteral("仅模型视觉")},
                                     {QStringLiteral("mcp"), QStringLiteral("仅 MCP 图片理解")}},
                                    QStringLiteral("auto")));
    layout->addWidget(sectionField(state, QStringLiteral("systemPrompt"), QStringLiteral("补充聊天指令"), 5));
    layout->addWidget(buildRuntimeBlock(state));
    auto *test = new QPushButton(core::siteTranslate(body, QStringLiteral("测试模型连接")), body);
    test->setObjectName(QStringLiteral("official-test"));
    setButtonVariant(test, "outlined");
    QObject::connect(test, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.host().run([&state] { return testChatConnection(state); }), core::logDroppedFailure(lcSettings(), "testChatConnection failed")); });
    state.host().followBusy(test);
    layout->addWidget(test, 0, Qt::AlignLeft);
    QLabel *status = settingsText({}, 12, body);
    status->setObjectName(QStringLiteral("official-connection-status"));
    layout->addWidget(status);
    auto *leave = new QHBoxLayout;
    leave->setSpacing(12);
    auto *cloud = new QPushButton(QStringLiteral("切换云端 API"), body);
    cloud->setObjectName(QStringLiteral("official-switch-cloud"));
    setButtonVariant(cloud, "text");
    auto *local = new QPushButton(QStringLiteral("切换本机 Ollama"), body);
    local->setObjectName(QStringLiteral("official-switch-ollama"));
    setButtonVariant(local, "text");
    // The presets are fetched at the click and one is picked by its key. Applying it is left to
    // the state, which this body shares with the other connections.
    QObject::connect(cloud, &QPushButton::clicked, &state, [&state] {
        const core::Json presets = combinedChatPresets();
        state.applyPreset(core::jsonMember(presets, "openaiChat"));
    });
    QObject::connect(local, &QPushButton::clicked, &state, [&state] {
        const core::Json presets = combinedChatPresets();
        state.applyPreset(core::jsonMember(presets, "ollama"));
    });
    for (QPushButton *button : {cloud, local}) {
        state.host().followBusy(button);
        leave->addWidget(button);
    }
    leave->addStretch(1);
    layout->addLayout(leave);

    // Recomputes the texts from scratch on each call. The hint depends on the model field and on
    // the stored list, so a change in either can alter it; the test button is hidden during guided
    // setup.
    auto sync = [&state, hint, test, status] {
        hint->setText(imageHint(selectedOfficialModel(state)));
        test->setVisible(!state.host().guided());
        status->setText(core::siteTranslate(state.host().page, state.form().connectionStatus()));
    };
    sync();
    QObject::connect(&state.form(), &RoomSettingsForm::changed, body, sync);
    QObject::connect(&state, &ChatSectionState::changed, body, sync);
    return body;
}

} // namespace settings
