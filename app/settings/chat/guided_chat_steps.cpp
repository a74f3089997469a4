/*
 * Builds the first and last steps of the guided setup as widgets whose buttons act on the shared
 * state. In the first, a choice connects the site's own models, applies a preset or keeps the form
 * as it is, and then moves the host to step 2. The last starts the connection test and reads its
 * outcome back from the form's connection status. Both steps fill in their variable parts once
 * while being built and again on the form's changed signal.
 */
#include "settings/chat/guided_chat_steps.h"

#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"
#include "settings/chat/chat_connection_test.h"
#include "settings/chat/chat_controls.h"
#include "settings/chat/chat_section_state.h"
#include "settings/chat/official_connection.h"
#include "settings/controls/settings_text.h"
#include "settings/form/room_settings_form.h"
#include "settings/form/settings_logging.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

using core::Json;

namespace {

QString t(const ChatSectionState &state, const QString &text)
{
    return core::siteTranslate(state.host().page, text);
}

// Connects the site's own models and moves on only when the form now uses them.
QCoro::Task<void> connectThenContinue(ChatSectionState &state)
{
    // The state can be destroyed while the coroutine is suspended in connectOfficial, and the
    // reference would then dangle. The pointer is therefore tested before the form or host is
    // touched.
    QPointer<ChatSectionState> alive(&state);
    co_await connectOfficial(state);
    if (alive && state.form().value().usesOfficialApi())
        state.host().setupStep(2);
}

} // namespace

QWidget *buildGuidedConnectionStep(ChatSectionState &state)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("chat-guided-connection"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(settingsText(t(state, QStringLiteral("选择适合你的聊天服务")), 15, body, true));
    auto *site = new ConnectionModeCard(QStringLiteral("☾"), QStringLiteral("站内直供"),
                                        QStringLiteral("需要登录账号与可用额度，无需服务商密钥"), body);
    site->setObjectName(QStringLiteral("guided-mode-site"));
    auto *cloud = new ConnectionModeCard(QStringLiteral("☁"), QStringLiteral("云端 API"),
                                         QStringLiteral("已有服务商账号与密钥，连接自己的服务"), body);
    cloud->setObjectName(QStringLiteral("guided-mode-cloud"));
    auto *local = new ConnectionModeCard(QStringLiteral("☰"), QStringLiteral("本机 Ollama"),
                                         QStringLiteral("已安装并启动本机模型，无需密钥"), body);
    local->setObjectName(QStringLiteral("guided-mode-ollama"));
    for (ConnectionModeCard *card : {site, cloud, local})
        layout->addWidget(card);
    auto *keep = new QPushButton(t(state, QStringLiteral("继续使用当前连接")), body);
    keep->setObjectName(QStringLiteral("guided-keep-connection"));
    setButtonVariant(keep, "text");
    layout->addWidget(keep, 0, Qt::AlignLeft);

    QObject::connect(site, &QPushButton::clicked, &state, [&state] {
        // A click while the host is busy is dropped. Otherwise run gets a function that creates
        // the task, not a task already made, and a failure ends in the log because nobody awaits
        // the detached task.
        if (!state.host().busy())
            core::runDetached(state.host().run([&state] { return connectThenContinue(state); }),
                              core::logDroppedFailure(lcSettings(), "connectThenContinue failed"));
    });
    auto preset = [&state](const char *key) {
        if (state.host().busy())
            return;
        // The keys used below, "deepseek" and "ollama", carry no prefix, so they name entries of
        // "llmPresets". Applying the preset comes before the step change, so step 2 opens on a
        // form that already holds the new endpoint and model.
        const core::Json presets = combinedChatPresets();
        state.applyPreset(core::jsonMember(presets, key));
        state.host().setupStep(2);
    };
    QObject::connect(cloud, &QPushButton::clicked, &state, [preset] { preset("deepseek"); });
    QObject::connect(local, &QPushButton::clicked, &state, [preset] { preset("ollama"); });
    QObject::connect(keep, &QPushButton::clicked, &state, [&state] { state.host().setupStep(2); });
    // Only the site card is ever marked as selected. The button to keep the connection needs a
    // model name that is more than blanks; with "  " in the field it stays hidden.
    auto sync = [&state, site, keep] {
        site->setSelected(state.form().value().usesOfficialApi());
        keep->setVisible(!state.form().text(QStringLiteral("model")).trimmed().isEmpty());
    };
    // The signal reports later changes only, so the first state has to be set by hand.
    sync();
    QObject::connect(&state.form(), &RoomSettingsForm::changed, body, sync);
    return body;
}

QWidget *buildGuidedTestStep(ChatSectionState &state)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("chat-guided-test"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel *model = settingsText({}, 14, body, true);
    model->setObjectName(QStringLiteral("guided-current-model"));
    layout->addWidget(model);
    QLabel *explain = settingsText(t(state, QStringLiteral("测试会调用所选服务，可能产生用量。通过后保存，回到房间发一句话，收到回复后就能继续聊了。也可以跳过测试。")), 13, body);
    layout->addWidget(explain);
    QLabel *status = settingsText({}, 12, body);
    status->setObjectName(QStringLiteral("setup-connection-status"));
    layout->addWidget(status);
    QLabel *failed = settingsText(t(state, QStringLiteral("请查看上方失败原因，可以回到上一步修改；填写的内容会保留。")), 12, body);
    failed->setObjectName(QStringLiteral("guided-test-failed"));
    layout->addWidget(failed);
    auto *test = new QPushButton(t(state, QStringLiteral("测试连接")), body);
    test->setObjectName(QStringLiteral("guided-test"));
    test->setDefault(true);
    // The outcome is not taken from the task: it reaches this step through the form's connection
    // status, which sync reads below.
    QObject::connect(test, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.host().run([&state] { return testChatConnection(state); }), core::logDroppedFailure(lcSettings(), "testChatConnection failed")); });
    state.host().followBusy(test);
    layout->addWidget(test, 0, Qt::AlignLeft);
    auto sync = [&state, model, status, failed] {
        // The name is put in after translation, so the lookup uses the fixed text with its
        // placeholder and a translation may place the name where it likes.
        model->setText(t(state, QStringLiteral("当前模型：{model}"))
                           .replace(QStringLiteral("{model}"), state.form().text(QStringLiteral("model"))));
        // The status is kept untranslated and translated only for display. The comparison below
        // relies on that: it works in every interface language, but must be changed together with
        // the text the test sets on failure.
        const QString connection = state.form().connectionStatus();
        status->setText(t(state, connection));
        failed->setVisible(connection == u"连接测试失败");
    };
    sync();
    QObject::connect(&state.form(), &RoomSettingsForm::changed, body, sync);
    return body;
}

} // namespace settings
