/*
 * Builds the chat model settings from top to bottom: mode cards, provider presets, key, model and
 * catalogue, advanced fields, runtime parameters and the connection test. The blocks share the
 * form and the section state. Controls write to these, and the sync lambdas read them back on the
 * changed signals, which is how a choice in one block reaches the others. Each sync lambda also
 * runs once while its block is built, so the first view is right without a signal. Longer actions
 * run detached through the host, and their failures go to the log.
 */
#include "settings/chat/chat_model_body.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text_scale.h"
#include "core/appearance/widget_sheet.h"
#include "core/build_settings.h"
#include "core/failures.h"
#include "providers/catalog/catalog_provider.h"
#include "providers/deepseek_views/deepseek_tariff.h"
#include "providers/model_runtime.h"
#include "settings/chat/chat_catalogue.h"
#include "settings/chat/chat_connection_test.h"
#include "settings/chat/chat_controls.h"
#include "settings/chat/chat_section_state.h"
#include "settings/chat/model_runtime_panel.h"
#include "settings/chat/official_connection.h"
#include "settings/controls/settings_text.h"
#include "settings/form/room_settings_form.h"
#include "settings/form/settings_logging.h"
#include "site_shell/clear_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace settings {

using core::Json;

namespace {

// The provider buttons and the "more" drop-down: four cells a row above 580 points, else two,
// 8 points apart, each 44 points high scaled with the text. Placed by hand so that the height
// follows the width at once.
class ProviderGrid final : public QWidget
{
public:
    explicit ProviderGrid(QWidget *parent = nullptr) : QWidget(parent)
    {
        // The fixed vertical policy holds the grid at the height it reports, and the
        // height-for-width flag makes the parent layout ask for that height at the width it is
        // about to give.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QWidget *cell)
    {
        // Cells keep the order in which they are added. They must be children of the grid, since
        // resizeEvent places them in its coordinates; a new cell gets its place at the next
        // resize.
        m_cells.append(cell);
        updateGeometry();
    }

    static int columnsFor(int width) { return width > 580 ? 4 : 2; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up to whole rows. Four cells at width 600 give (4 + 3) / 4 = 1 row, 44 points at
        // scale 1; at width 500 they give (4 + 1) / 2 = 2 rows, 44 * 2 + 8 = 96. Without cells
        // there are no rows, and the max below keeps the gap from turning negative.
        const int rows = (int(m_cells.size()) + columnsFor(width) - 1) / columnsFor(width);
        return rows * cellHeight() + std::max(0, rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {160, heightForWidth(160)}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int columns = columnsFor(width());
        // Whole-number division leaves the remainder at the right edge: at width 603 a cell is
        // (603 - 24) / 4 = 144 wide, and the fourth one ends at 600.
        const int cellWidth = (width() - kGap * (columns - 1)) / columns;
        for (int i = 0; i < m_cells.size(); ++i) {
            const int row = i / columns;
            const int column = i % columns;
            m_cells.at(i)->setGeometry(column * (cellWidth + kGap), row * (cellHeight() + kGap), cellWidth, cellHeight());
        }
        // The height may still belong to the former width or text size, for example just after the
        // column count changed; this asks the layout for another pass.
        if (height() != heightForWidth(width()))
            updateGeometry();
    }

private:
    static constexpr int kGap = 8;
    // The scale is read on each call rather than stored, so the next geometry pass follows a
    // changed text size.
    int cellHeight() const { return int(44 * core::siteTextScale(this)); }

    QList<QWidget *> m_cells;
};

QString t(const ChatSectionState &state, const QString &text)
{
    return core::siteTranslate(state.host().page, text);
}

void applyPresetKey(ChatSectionState &state, const QString &key)
{
    // The cloud and local cards, the provider buttons and the drop-down all end here. There is no
    // busy check at this point: the cards test it when clicked, and the other controls are
    // registered with followBusy.
    const core::Json presets = combinedChatPresets();
    state.applyPreset(core::jsonMember(presets, core::toUtf8(key)));
}

QWidget *modeCards(ChatSectionState &state, QWidget *parent)
{
    auto *cards = new QWidget(parent);
    auto *layout = new QVBoxLayout(cards);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *site = new ConnectionModeCard(QStringLiteral("☾"), QStringLiteral("站内直供"), QStringLiteral("账号直接使用 · 统一余额计费"), cards);
    site->setObjectName(QStringLiteral("chat-mode-site"));
    layout->addWidget(site);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto *cloud = new ConnectionModeCard(QStringLiteral("☁"), QStringLiteral("云端 API"), QStringLiteral("无需安装 · 使用服务商密钥"), cards);
    cloud->setObjectName(QStringLiteral("chat-mode-cloud"));
    auto *local = new ConnectionModeCard(QStringLiteral("☰"), QStringLiteral("本机 Ollama"), QStringLiteral("已安装本机模型 · 无需密钥"), cards);
    local->setObjectName(QStringLiteral("chat-mode-ollama"));
    pair->addWidget(cloud, 1);
    pair->addWidget(local, 1);
    layout->addLayout(pair);
    // The cards are not registered with followBusy, so each handler asks for itself and ignores a
    // press while another action runs. With the section state as context, the connection ends when
    // the state is destroyed, and the captured reference is not used after that.
    QObject::connect(site, &QPushButton::clicked, &state, [&state] {
        if (!state.host().busy())
            core::runDetached(state.host().run([&state] { return connectOfficial(state); }),
                              core::logDroppedFailure(lcSettings(), "connectOfficial failed"));
    });
    // A card that is already selected still applies its preset. With another cloud provider in
    // use, a press here switches the form to the openaiChat preset.
    QObject::connect(cloud, &QPushButton::clicked, &state, [&state] {
        if (!state.host().busy())
            applyPresetKey(state, QStringLiteral("openaiChat"));
    });
    QObject::connect(local, &QPushButton::clicked, &state, [&state] {
        if (!state.host().busy())
            applyPresetKey(state, QStringLiteral("ollama"));
    });
    // Exactly one of these two cards is marked at a time. An empty endpoint does not count as
    // Ollama and so marks the cloud card. The site card is only a button here and is left out of
    // the marking.
    auto sync = [&state, cloud, local] {
        const bool ollama = isLocalOllamaEndpoint(state.form().text(QStringLiteral("llmUrl")));
        cloud->setSelected(!ollama);
        local->setSelected(ollama);
    };
    sync();
    // The cards widget is the context, so the connection goes away with the labels that sync would
    // touch, even if the form lives on.
    QObject::connect(&state.form(), &RoomSettingsForm::changed, cards, sync);
    return cards;
}

QWidget *providerGrid(ChatSectionState &state, QWidget *parent)
{
    auto *grid = new ProviderGrid(parent);
    grid->setObjectName(QStringLiteral("chat-provider-grid"));
    const QList<QPair<QString, QString>> buttons = {
        {QStringLiteral("DeepSeek"), QStringLiteral("deepseek")},
        {QStringLiteral("OpenAI"), QStringLiteral("openaiChat")},
        {QStringLiteral("阿里云百炼"), firstAliyunPresetKey()},
    };
    const Json presets = combinedChatPresets();
    QList<QPair<QPushButton *, QString>> marked;
    for (const auto &item : buttons) {
        const QString &name = item.first;
        const QString &key = item.second;
        auto *button = new QPushButton(name, grid);
        setButtonVariant(button, "outlined");
        // Must follow setButtonVariant, which has just switched checkable off because "outlined"
        // is not "chip".
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("chat-preset-") + key);
        QObject::connect(button, &QPushButton::clicked, &state, [&state, key] { applyPresetKey(state, key); });
        state.host().followBusy(button);
        grid->add(button);
        // Keeps each button with the endpoint of its preset; the mark below compares that text
        // with the form and needs no lookup of its own.
        marked.append({button, core::jsonText(core::jsonMember(presets, core::toUtf8(key)), "apiUrl")});
    }
    // The drop-down keeps no choice, so the provider in use shows on its button: the one whose
    // endpoint the form holds, whether it was picked here or from the list.
    auto mark = [&state, grid, marked] {
        const QString endpoint = state.form().text(QStringLiteral("llmUrl")).trimmed();
        // Colours are read on each run, so the marked button takes on a new theme at the next form
        // change.
        const core::RoomStyle look(grid);
        // The cell is 44 points high; the page's padding would clip the border.
        const QString sheet = QStringLiteral("QPushButton { padding: 4px 10px; min-height: 20px; }"
                                             "QPushButton:checked { background: %1; color: %2; border: 2px solid %2; }")
                                  .arg(look.soft().name(), look.accent().name());
        for (const auto &[button, url] : marked) {
            // The comparison is exact apart from spaces around the form's text: an endpoint with
            // one extra slash marks no button. The empty check keeps a preset whose endpoint text
            // is empty from matching an empty form.
            button->setChecked(!endpoint.isEmpty() && endpoint == url);
            core::setStyleSheetIfChanged(button, sheet);
        }
    };
    mark();
    QObject::connect(&state.form(), &RoomSettingsForm::changed, grid, mark);
    // A press toggles the button by itself; the mark follows the form, also when nothing changed.
    for (const auto &entry : marked)
        QObject::connect(entry.first, &QPushButton::clicked, grid, mark);
    auto *more = new QComboBox(grid);
    more->setObjectName(QStringLiteral("chat-preset-more"));
    letNarrow(more);
    more->setPlaceholderText(t(state, QStringLiteral("更多服务商")));
    // The label is what the user sees, while the preset key travels as item data; the handler
    // below needs the key.
    for (const auto &[key, preset] : presets.items())
        more->addItem(core::jsonText(preset, "label"), core::fromUtf8(key));
    QFont small = more->font();
    small.setPointSizeF(12);
    more->setFont(small);
    // With no current entry, the closed box shows the placeholder text.
    more->setCurrentIndex(-1);
    // The activated signal comes only from a choice by the user, so the reset to -1 inside the
    // handler does not start it again. It also comes when the same entry is chosen twice, which
    // applies that preset anew.
    QObject::connect(more, &QComboBox::activated, &state, [&state, more](int index) {
        const QString key = more->itemData(index).toString();
        // The drop-down keeps no choice of its own.
        more->setCurrentIndex(-1);
        applyPresetKey(state, key);
    });
    state.host().followBusy(more);
    grid->add(more);
    return grid;
}

// The tariff notes of the listed models named by the model field, and the picker of listed models.
QWidget *modelList(ChatSectionState &state, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *tariffs = new QWidget(holder);
    auto *tariffLayout = new QVBoxLayout(tariffs);
    tariffLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tariffs);
    auto *pickerRow = new QWidget(holder);
    auto *pickerLayout = new QVBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(settingsText(t(state, QStringLiteral("同步模型目录")), 12, pickerRow));
    auto *picker = new QComboBox(pickerRow);
    picker->setObjectName(QStringLiteral("chat-model-picker"));
    letNarrow(picker);
    pickerLayout->addWidget(picker);
    layout->addWidget(pickerRow);
    QObject::connect(picker, &QComboBox::activated, &state, [&state, picker](int index) {
        // The entries carry no item data: the text shown is the model id itself.
        const QString id = picker->itemText(index);
        pickCatalogueModel(state, id);
    });
    // The last signature drawn. It is shared because the lambda is copied into two connections,
    // and all copies must see the same value. A lone newline forces the first run to build: even
    // an empty name with an empty list has the dumped list after the newline.
    auto shown = std::make_shared<QString>(QStringLiteral("\n"));
    auto sync = [&state, tariffs, tariffLayout, picker, pickerRow, shown] {
        const QString typed = state.form().text(QStringLiteral("model"));
        // The form reports changes to other fields too. Comparing the model name and the list
        // first means that typing in the prompt field, for example, neither rebuilds the notes nor
        // clears the picker.
        const QString signature = typed + u'\n' + core::jsonDumpText(state.models());
        if (signature == *shown)
            return;
        *shown = signature;
        site_shell::clearLayout(tariffLayout);
        for (const Json &model : state.models()) {
            // A note appears only when the id equals the typed text exactly, so half a name shows
            // none. Two listed models with the same id would each get a note.
            if (core::jsonScalarText(core::jsonMember(model, "id")) != typed)
                continue;
            auto *note = new providers::DeepseekTariff(model, tariffs);
            tariffLayout->addWidget(note);
            // A child added to a parent that is already visible starts hidden; this shows the note
            // within the same pass.
            note->show();
        }
        // An empty list hides the heading together with the drop-down, so there is no picker to
        // open without entries.
        pickerRow->setVisible(!state.models().empty());
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItems(pickerModelIds(state.models(), typed));
        // The picker holds no choice of its own; the model in use stands in the model field above
        // it.
        picker->setCurrentIndex(-1);
    };
    sync();
    QObject::connect(&state.form(), &RoomSettingsForm::changed, holder, sync);
    QObject::connect(&state, &ChatSectionState::changed, holder, sync);
    return holder;
}

bool productionSite(const ChatSectionState &state)
{
    // Decides whether the translation switch is shown. Only the host of the typed site address is
    // looked up in the build's list, and sync asks again at each form change, so editing the site
    // field can show or hide the switch.
    return core::buildSettings().productionHosts.contains(typedHost(state.form().text(QStringLiteral("siteUrl"))));
}

QWidget *advancedBlock(ChatSectionState &state, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("chat-advanced"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = new RowButton(block);
    header->setObjectName(QStringLiteral("chat-advanced-header"));
    header->setMinimumHeight(48);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 4, 4, 4);
    auto *titles = new QVBoxLayout;
    titles->addWidget(settingsText(t(state, QStringLiteral("高级连接设置")), 13, header, true));
    titles->addWidget(settingsText(t(state, QStringLiteral("API 端点 · 图片理解 · 代理 · 补充指令")), 11, header));
    headerRow->addLayout(titles, 1);
    QLabel *arrow = settingsText(QStringLiteral("⌄"), 13, header);
    headerRow->addWidget(arrow);
    // Must come after the last label of the header is made, because findChildren sees only those
    // that exist now. The two titles and the arrow then let presses through to the header.
    for (QLabel *child : header->findChildren<QLabel *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(header);

    // Built once and kept while collapsed, so nothing typed is lost.
    auto *body = new QWidget(block);
    body->setObjectName(QStringLiteral("chat-advanced-body"));
    auto *fields = new QVBoxLayout(body);
    fields->setContentsMargins(4, 0, 4, 4);
    fields->setSpacing(10);
    // The field functions take no parent; adding their widget to this layout makes it a child of
    // the body, which then owns it.
    fields->addWidget(sectionField(state, QStringLiteral("llmUrl"), QStringLiteral("API 端点")));
    fields->addWidget(sectionChoice(state, "visionMode", QStringLiteral("图片理解"),
                                    {{QStringLiteral("auto"), QStringLiteral("自动（模型 / MCP）")},
                                     {QStringLiteral("model"), QStringLiteral("仅模型视觉")},
                                     {QStringLiteral("mcp"), QStringLiteral("仅 MCP 图片理解")}},
                                    QStringLiteral("auto")));
    fields->addWidget(sectionToggle(state, "llmProxy", QStringLiteral("通过网站代理请求"),
                                    QStringLiteral("开启后，服务地址与 Key 会发送到当前站点，由网站转发。")));
    fields->addWidget(sectionToggle(state, "deepseekApps", QStringLiteral("支持 DeepSeek 应用接口"),
                                    QStringLiteral("第三方网关需同时支持文件、OCR、ASR 和搜索接口；请使用直连。")));
    // Kept in a variable because sync hides it on other sites. The final argument makes the switch
    // read as on while the form holds no value for it.
    QWidget *translation = sectionToggle(state, "contentTranslation", QStringLiteral("Translate community content"),
                                         QStringLiteral("English translation / Original content"), true);
    fields->addWidget(translation);
    fields->addWidget(sectionField(state, QStringLiteral("systemPrompt"), QStringLiteral("补充聊天指令"), 5));
    fields->addWidget(sectionHint(QStringLiteral("聊天固定使用绮沙罗的基础身份；日记人设只用于日记生成。"), body));
    QWidget *anthropic = sectionField(state, QStringLiteral("anthropicWorkspaceId"),
                                      QStringLiteral("Anthropic 工作区 ID（可选，密钥未绑定工作区时填写）"), 1,
                                      QStringLiteral("wrkspc_…"));
    QWidget *aliyun = sectionField(state, QStringLiteral("aliyunWorkspaceId"), QStringLiteral("百炼工作空间 ID"));
    fields->addWidget(anthropic);
    fields->addWidget(aliyun);
    fields->addWidget(sectionField(state, QStringLiteral("siteUrl"), QStringLiteral("汐珀空间站点")));
    auto *demo = new QCheckBox(t(state, QStringLiteral("离线演示")), body);
    demo->setObjectName(QStringLiteral("setting-demo"));
    // Stays usable while an action runs.
    QObject::connect(demo, &QCheckBox::toggled, &state, [&state](bool on) { state.form().setDemo(on); });
    fields->addWidget(demo);
    layout->addWidget(body);

    auto sync = [&state, body, arrow, translation, anthropic, aliyun, demo] {
        body->setVisible(state.advancedOpen());
        arrow->setText(state.advancedOpen() ? QStringLiteral("⌃") : QStringLiteral("⌄"));
        translation->setVisible(productionSite(state));
        // The two workspace fields exclude each other. An endpoint that the catalogue assigns to
        // "anthropic" shows the first, and any other result shows the second, also for providers
        // that are neither of the two. Hiding a field writes nothing to the form.
        const bool messages = providers::catalogProvider(state.form().text(QStringLiteral("llmUrl")).trimmed()) == u"anthropic";
        anthropic->setVisible(messages);
        aliyun->setVisible(!messages);
        // Without the blocker, setChecked would emit toggled and call setDemo again from inside
        // the form's own change signal.
        const QSignalBlocker block(demo);
        demo->setChecked(state.form().demo());
    };
    sync();
    // The click only flips the flag in the section state; the body and the arrow follow when sync
    // runs on the state's changed signal. The flag lives there and not in this widget, so a newly
    // built block opens as the state says.
    QObject::connect(header, &QAbstractButton::clicked, &state, [&state] { state.setAdvancedOpen(!state.advancedOpen()); });
    QObject::connect(&state.form(), &RoomSettingsForm::changed, block, sync);
    QObject::connect(&state, &ChatSectionState::changed, block, sync);
    return block;
}

QWidget *testRow(ChatSectionState &state, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("chat-test-row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *status = settingsText({}, 12, row);
    status->setObjectName(QStringLiteral("chat-connection-status"));
    layout->addWidget(status, 1);
    auto *test = new QPushButton(t(state, QStringLiteral("测试连接")), row);
    test->setObjectName(QStringLiteral("chat-test"));
    test->setDefault(true);
    // The button only starts the test. Its result comes back through the form's connection status,
    // which testChatConnection sets before it throws; the label therefore shows the failure, while
    // the exception goes on to the host and the log.
    QObject::connect(test, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.host().run([&state] { return testChatConnection(state); }), core::logDroppedFailure(lcSettings(), "testChatConnection failed")); });
    state.host().followBusy(test);
    layout->addWidget(test);
    // The form holds the status as source text and it is translated only here, so code that sets a
    // status passes the untranslated string.
    auto sync = [&state, status] { status->setText(t(state, state.form().connectionStatus())); };
    sync();
    QObject::connect(&state.form(), &RoomSettingsForm::changed, status, sync);
    return row;
}

} // namespace

bool isLocalOllamaEndpoint(const QString &endpointText)
{
    // A plain text search, with no parsing of the address: the digits count wherever they stand, a
    // remote host with them is treated as Ollama, and a local server on another port is not. An
    // empty text gives false.
    return endpointText.contains(QStringLiteral("11434"));
}

QWidget *buildRuntimeBlock(ChatSectionState &state)
{
    // Made without a parent; the layout that receives the block takes it over. The callbacks and
    // sync hold the form by reference, so the form has to outlive the block.
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    RoomSettingsForm &form = state.form();
    // The panel does not know the form: it reads the current settings through the first callback
    // and hands back its configuration through the second, which stores it as the "runtimeConfig"
    // option.
    auto *panel = new ModelRuntimePanel([&form] { return form.value(); },
                                        [&form](const Json &configuration) { form.setOption("runtimeConfig", configuration); },
                                        block);
    QLabel *notice = settingsText(t(state, QStringLiteral("填写有效的 API 端点后可设置模型参数")), 12, block);
    notice->setObjectName(QStringLiteral("model-runtime-unavailable"));
    layout->addWidget(panel);
    layout->addWidget(notice);
    auto sync = [&form, panel, notice] {
        bool usable = true;
        try {
            // Used only as a probe, and the result is dropped. Settings from which no parameters
            // can be resolved throw, and any exception swaps the panel for the notice instead of
            // leaving the signal handler. The panel is rebuilt only after a probe that passed.
            providers::ModelRuntime(form.value()).resolveParameters();
        } catch (...) {
            usable = false;
        }
        panel->setVisible(usable);
        notice->setVisible(!usable);
        if (usable)
            panel->rebuild();
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, block, sync);
    return block;
}

QWidget *buildChatModelBody(ChatSectionState &state)
{
    // Has no parent yet, so the caller must place it in a layout or own it. The order of the calls
    // below is the order on the page.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("chat-model-body"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(modeCards(state, body));
    layout->addWidget(settingsText(t(state, QStringLiteral("服务商")), 14, body, true));
    layout->addWidget(providerGrid(state, body));
    layout->addWidget(sectionSecretField(state, QStringLiteral("apiKey"), QStringLiteral("API 密钥")));
    layout->addWidget(sectionHint(QStringLiteral("密钥保存在系统安全存储，调用时发送给所选服务。"), body));
    auto *modelHead = new QHBoxLayout;
    modelHead->addWidget(settingsText(t(state, QStringLiteral("模型")), 14, body, true), 1);
    auto *refresh = new QPushButton(QStringLiteral("⟳ ") + t(state, QStringLiteral("刷新模型")), body);
    refresh->setObjectName(QStringLiteral("chat-refresh-models"));
    setButtonVariant(refresh, "text");
    // The handler does not touch the model list itself; modelList redraws when the section state
    // or the form reports a change.
    QObject::connect(refresh, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.host().run([&state] { return refreshChatCatalogue(state); }), core::logDroppedFailure(lcSettings(), "refreshChatCatalogue failed")); });
    state.host().followBusy(refresh);
    modelHead->addWidget(refresh);
    layout->addLayout(modelHead);
    layout->addWidget(sectionField(state, QStringLiteral("model"), QStringLiteral("模型 Model")));
    layout->addWidget(modelList(state, body));
    layout->addWidget(advancedBlock(state, body));
    layout->addWidget(buildRuntimeBlock(state));
    QWidget *test = testRow(state, body);
    layout->addWidget(test);
    // The row is built in guided mode too and only hidden, so it can appear later without a
    // rebuild. The flag is read again at each change of the section state.
    auto sync = [&state, test] { test->setVisible(!state.host().guided()); };
    sync();
    QObject::connect(&state, &ChatSectionState::changed, test, sync);
    return body;
}

} // namespace settings
