/*
 * Holds the model list, catalogue and test client of the chat section and drops what no longer
 * fits the connection. Edits of the connection fields, presets and scope changes all go through
 * dropModels, which cancels loads before it empties the list. Listeners learn of list, page and
 * advanced-setting changes through the single signal changed and read the new state back
 * themselves.
 */
#include "settings/chat/chat_section_state.h"

#include "settings/chat/official_connection.h"

#include "providers/catalog/model_catalog.h"
#include "providers/llm_client.h"
#include "room_context/reference/room_reference.h"
#include "room_engine/room_controller.h"
#include "settings/controls/settings_controls.h"
#include "settings/form/room_settings_form.h"

#include <QUrl>

#include <array>

namespace settings {

using core::Json;

namespace {

// A scope() that throws reads as an empty string, so construction and the comparison in
// controllerChanged work without a scope.
QString currentScope(const room_engine::RoomController &controller)
{
    try {
        return controller.scope();
    } catch (...) {
        return {};
    }
}

} // namespace

ChatSectionState::ChatSectionState(SettingsPageHost host, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_catalog(new providers::ModelCatalog(std::chrono::milliseconds(15000), {}, this))
    , m_scope(currentScope(*m_host.controller))
{
    connect(&m_host.controller->session(), &core::Session::scopeChanged, this, &ChatSectionState::controllerChanged);
    connect(m_host.controls, &SettingsControls::fieldEdited, this, &ChatSectionState::fieldEdited);
}

core::Session &ChatSectionState::session() const
{
    return m_host.controller->session();
}

ChatSectionState::~ChatSectionState()
{
    // The catalogue is a child object and is deleted only after this body, so it is closed here
    // while the state is still whole.
    m_catalog->close();
    endTest();
}

void ChatSectionState::setCatalogNetwork(core::NetworkManagerFactory network)
{
    m_catalog->close();
    m_catalog->deleteLater();
    m_catalog = new providers::ModelCatalog(std::chrono::milliseconds(15000), std::move(network), this);
}

void ChatSectionState::setModels(Json models)
{
    m_models = std::move(models);
    Q_EMIT changed();
}

void ChatSectionState::dropModels()
{
    // Loads are cancelled even when the list is empty, because a first load may still be running
    // and would fill it for the old connection.
    m_catalog->cancel();
    if (m_models.empty())
        return;
    m_models = Json::array();
    Q_EMIT changed();
}

void ChatSectionState::fieldEdited(const QString &key)
{
    static const QStringList listKeys = {QStringLiteral("llmUrl"), QStringLiteral("apiKey"),
                                         QStringLiteral("aliyunWorkspaceId"), QStringLiteral("anthropicWorkspaceId")};
    if (listKeys.contains(key))
        dropModels();
    if (key == u"model" && form().value().usesOfficialApi())
        applyOfficialModel(*this);
}

void ChatSectionState::pageChanged()
{
    Q_EMIT changed();
}

void ChatSectionState::applyPreset(const Json &preset)
{
    RoomSettingsForm &form = this->form();
    const QString url = core::jsonText(preset, "apiUrl");
    dropModels();
    form.setDemo(false);
    form.removeOption("llmConnection");
    form.removeOption("officialProvider");
    // The old host must be read before llmUrl is overwritten below. A new path on the same host
    // keeps the key; a different host, or an old address without a readable host, clears it.
    const QString before = typedHost(form.text(QStringLiteral("llmUrl")));
    // The key was given for the old host; it must not travel to another one.
    if (before.isEmpty() || before != typedHost(url))
        form.setText(QStringLiteral("apiKey"), {});
    form.setText(QStringLiteral("llmUrl"), url);
    form.setText(QStringLiteral("model"), core::jsonText(preset, "model"));
    form.setOption("llmProxy", core::jsonMember(preset, "useProxy") == Json(true));
    form.setConnection(QStringLiteral("尚未测试连接"));
}

std::shared_ptr<providers::LlmClient> ChatSectionState::startTest()
{
    // Ending the previous test first keeps at most one client here. The caller shares ownership,
    // so endTest can cancel the client the caller is using.
    endTest();
    m_testClient = std::make_shared<providers::LlmClient>();
    return m_testClient;
}

void ChatSectionState::endTest()
{
    if (!m_testClient)
        return;
    m_testClient->cancel();
    m_testClient.reset();
}

void ChatSectionState::setAdvancedOpen(bool open)
{
    if (m_advancedOpen == open)
        return;
    m_advancedOpen = open;
    Q_EMIT changed();
}

void ChatSectionState::controllerChanged()
{
    const QString scope = currentScope(controller());
    if (scope == m_scope)
        return;
    m_scope = scope;
    dropModels();
}

Json combinedChatPresets()
{
    Json combined = Json::object();
    // The prefixes keep the groups apart: a key "x" in "aliyunPresets" becomes "aliyun:x", while
    // "llmPresets" keys stay as they are.
    const std::array<std::pair<const char *, std::string>, 3> groups = {{
        {"llmPresets", ""}, {"aliyunPresets", "aliyun:"}, {"mimoPresets", "mimo:"}}};
    for (const auto &[member, prefix] : groups) {
        const Json presets = room_context::RoomReference::map(member);
        for (const auto &[key, preset] : presets.items())
            combined[prefix + key] = preset;
    }
    return combined;
}

QString firstAliyunPresetKey()
{
    const Json presets = room_context::RoomReference::map("aliyunPresets");
    return presets.empty() ? QString() : QStringLiteral("aliyun:") + core::fromUtf8(presets.begin().key());
}

QString typedHost(const QString &address)
{
    // The result holds neither port nor path. Text without a scheme, such as "host/v1", parses as
    // a path and gives an empty host.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

} // namespace settings

#include "moc_chat_section_state.cpp"
