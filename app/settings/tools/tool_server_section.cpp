/*
 * Edits the tool server options of the room and asks the server which tools it offers. The
 * controls are bound to the form by option key, so a preset only writes to the form. A test sends
 * the form's current values through the workspace's tools, keeps the returned rows in m_tools and
 * rebuilds the list below the button from them. The request is awaited, so the section may be gone
 * when the answer arrives.
 */
#include "settings/tools/tool_server_section.h"

#include "core/build_settings.h"
#include "core/site/site_client.h"
#include "room_context/tools/room_tools.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "settings/controls/settings_controls.h"
#include "settings/form/room_settings_form.h"
#include "site_shell/clear_layout.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

namespace {

using core::Json;

// The tools the media preset allows; the token plan allows search and image understanding only.
const QString kMediaTools = QStringLiteral("text_to_audio,list_voices,voice_clone,voice_design,music_generation,"
                                           "generate_video,image_to_video,query_video_generation,text_to_image");

} // namespace

// Places the controls in the order they are filled in: provider and preset first, then the values
// a preset may write, then the test with its result rows. The list starts empty and is filled by
// showTools alone.
ToolServerSection::ToolServerSection(SettingsControls &controls, room_engine::RoomController &controller, QWidget *parent)
    : QWidget(parent), m_controls(controls), m_controller(controller)
{
    setObjectName(QStringLiteral("settings-tools"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_controls.toggle(QStringLiteral("mcpEnabled"), QStringLiteral("启用 MCP 工具")));
    layout->addWidget(m_controls.selectOption(QStringLiteral("mcpProvider"), QStringLiteral("工具服务"),
                                              {{QStringLiteral("custom"), QStringLiteral("自定义")},
                                               {QStringLiteral("minimax-global"), QStringLiteral("MiniMax Global")},
                                               {QStringLiteral("minimax-mainland"), QStringLiteral("MiniMax Mainland")},
                                               {QStringLiteral("minimax-token-plan"), QStringLiteral("MiniMax Token Plan")}},
                                              {.fallback = QStringLiteral("custom")}));
    // Choosing a provider does not change the other values; they are written when this button is
    // pressed.
    QPushButton *preset = m_controls.button(QStringLiteral("应用所选预设"), [this]() -> QCoro::Task<void> {
        applyPreset();
        co_return;
    });
    preset->setObjectName(QStringLiteral("mcp-preset"));
    layout->addWidget(preset, 0, Qt::AlignLeft);
    layout->addWidget(m_controls.field(QStringLiteral("mcpEndpoint"), QStringLiteral("MCP 端点")));
    // The fallback rest is also the transport that applyPreset writes.
    layout->addWidget(m_controls.selectOption(QStringLiteral("mcpTransport"), QStringLiteral("MCP 连接方式"),
                                              {{QStringLiteral("rest"), QStringLiteral("REST 桥接")},
                                               {QStringLiteral("streamable-http"), QStringLiteral("Streamable HTTP")}},
                                              {.fallback = QStringLiteral("rest")}));
    // Presets leave the key alone, as they do the base path and the resource mode, so these stay
    // as the user entered them.
    layout->addWidget(m_controls.field(QStringLiteral("mcpKey"), QStringLiteral("MCP API Key"), {.secret = true}));
    layout->addWidget(m_controls.field(QStringLiteral("mcpAuthHeader"), QStringLiteral("鉴权 Header")));
    layout->addWidget(m_controls.field(QStringLiteral("mcpApiHost"), QStringLiteral("API Host")));
    layout->addWidget(m_controls.field(QStringLiteral("mcpBasePath"), QStringLiteral("Base Path")));
    layout->addWidget(m_controls.selectOption(QStringLiteral("mcpResourceMode"), QStringLiteral("资源模式"),
                                              {{QStringLiteral("url"), QStringLiteral("URL")},
                                               {QStringLiteral("local"), QStringLiteral("Local")}},
                                              {.fallback = QStringLiteral("url")}));
    layout->addWidget(m_controls.field(QStringLiteral("mcpAllowlist"), QStringLiteral("工具白名单（逗号分隔）")));
    layout->addWidget(m_controls.hint(m_controls.translate(QStringLiteral("支持 REST 桥接和 Streamable HTTP，自动完成 MCP 握手。搜索和当前图片理解按白名单调用；工具结果仅作为参考资料。"))));
    QPushButton *test = m_controls.button(QStringLiteral("测试并发现工具"), [this] { return testTools(); }, {.primary = true});
    test->setObjectName(QStringLiteral("mcp-test"));
    layout->addWidget(test, 0, Qt::AlignLeft);
    // The rows get a widget of their own, so that clearing m_toolRows removes the results without
    // touching the controls above.
    auto *rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("mcp-tools"));
    m_toolRows = new QVBoxLayout(rows);
    m_toolRows->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rows);
}

// Overwrites the connection values in the form for the provider now chosen there. The switch, the
// transport and the header name are the same for each provider; the host and the allowlist depend
// on it.
void ToolServerSection::applyPreset()
{
    RoomSettingsForm &form = m_controls.form();
    const Json chosen = form.option("mcpProvider");
    // A missing option or one that is not text leaves provider empty; it then matches neither
    // named provider below and gets toolServerApiHost with the media tools.
    const QString provider = chosen.is_string() ? core::jsonString(chosen) : QString();
    const core::BuildSettings &build = core::buildSettings();
    form.setOption("mcpEnabled", true);
    form.setOption("mcpTransport", "rest");
    form.setText(QStringLiteral("mcpAuthHeader"), QStringLiteral("Authorization"));
    // The token plan has its own endpoint, host and a list of two tools. It returns here because
    // the lines below would replace that host and list.
    if (provider == u"minimax-token-plan") {
        form.setText(QStringLiteral("mcpEndpoint"), room_context::kMcpRelayPath);
        form.setText(QStringLiteral("mcpApiHost"), build.toolServerTokenPlanApiHost);
        form.setText(QStringLiteral("mcpAllowlist"), QStringLiteral("web_search,understand_image"));
        return;
    }
    form.setText(QStringLiteral("mcpApiHost"),
                 provider == u"minimax-mainland" ? build.toolServerMainlandApiHost : build.toolServerApiHost);
    form.setText(QStringLiteral("mcpAllowlist"), kMediaTools);
}

// Runs as the test button's action. A failed call throws at the co_await, before m_tools is
// assigned, so the rows of the last successful test stay on screen.
QCoro::Task<void> ToolServerSection::testTools()
{
    // Watches for the section being destroyed during the request, for instance because the page
    // was closed.
    QPointer<ToolServerSection> self(this);
    RoomSettingsForm &form = m_controls.form();
    // The unsaved form is what gets tested, switched on or not.
    const core::RoomSettings settings = form.value();
    const std::optional<QString> cookie = m_controller.siteClient().cookie();
    const Json result = co_await m_controller.workspace().tools().call(settings, QStringLiteral("tools/list"), cookie);
    // Has to come before any use of members or form: after the wait both may belong to a page that
    // no longer exists.
    if (!self)
        co_return;
    m_tools = core::jsonRows(core::jsonMember(result, "tools"));
    showTools();
    form.setMessage(QStringLiteral("发现 %1 个工具").arg(m_tools.size()));
}

void ToolServerSection::showTools()
{
    // Emptied first, since a second test would otherwise add its rows below the old ones.
    site_shell::clearLayout(m_toolRows);
    // The widget the layout was installed on, used as parent so that new rows belong to the result
    // area.
    QWidget *holder = m_toolRows->parentWidget();
    for (const Json &tool : m_tools) {
        auto *row = new QWidget(holder);
        row->setObjectName(QStringLiteral("mcp-tool"));
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 4, 0, 4);
        lines->setSpacing(2);
        auto *name = new QLabel(core::jsonScalarText(core::jsonMember(tool, "name")), row);
        name->setObjectName(QStringLiteral("mcp-tool-name"));
        // Starts from the label's own font, so only the weight changes and family and size stay.
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        auto *description = new QLabel(core::jsonScalarText(core::jsonMember(tool, "description")), row);
        description->setWordWrap(true);
        lines->addWidget(name);
        lines->addWidget(description);
        m_toolRows->addWidget(row);
        // A child created while its parent is already on screen starts hidden, and a test normally
        // ends with the page open.
        row->show();
    }
}

} // namespace settings

#include "moc_tool_server_section.cpp"
