#pragma once

#include "core/http_exchange.h"
#include "core/json.h"
#include "settings/chat/settings_page_host.h"

#include <QObject>
#include <QString>

#include <memory>

namespace core {
class Session;
}

namespace providers {
class LlmClient;
class ModelCatalog;
}

namespace settings {

// What the chat model section keeps besides the form: the model list it loaded, the page's
// model catalogue, the client of a running connection test and the scope they belong to. Lives
// as long as the page; closing it closes the catalogue and cancels the test.
class ChatSectionState final : public QObject
{
    Q_OBJECT

public:
    explicit ChatSectionState(SettingsPageHost host, QObject *parent = nullptr);
    ~ChatSectionState() override;

    const SettingsPageHost &host() const { return m_host; }
    RoomSettingsForm &form() const { return *m_host.form; }
    room_engine::RoomController &controller() const { return *m_host.controller; }
    core::Session &session() const;
    providers::ModelCatalog &catalog() const { return *m_catalog; }
    // Replaces the catalogue by one that reaches providers through network (tests route the
    // providers' hosts to loopback servers).
    void setCatalogNetwork(core::NetworkManagerFactory network);

    // The listed models: {"id", "capabilities"?, ...} objects, in the order they came.
    const core::Json &models() const { return m_models; }
    void setModels(core::Json models);
    // Empties the list and cancels the catalogue's running loads.
    void dropModels();

    // The user edited the field for key: an edit of the endpoint, key or a workspace id drops
    // the list, which belonged to the old ones; the model field on the site's own endpoint takes
    // the listed model's options.
    void fieldEdited(const QString &key);

    // The page's own state (busy, guided, step) may have changed: listeners look again.
    void pageChanged();

    // Applies one chat preset of the reference data to the form.
    void applyPreset(const core::Json &preset);

    // The client of the running connection test, made by startTest and ended by endTest.
    std::shared_ptr<providers::LlmClient> startTest();
    void endTest();
    bool testing() const { return m_testClient != nullptr; }

    // Whether the chat block's advanced settings are open; kept here so that a search result can
    // open them before it scrolls.
    bool advancedOpen() const { return m_advancedOpen; }
    void setAdvancedOpen(bool open);

Q_SIGNALS:
    void changed();

private:
    void controllerChanged();

    SettingsPageHost m_host;
    core::Json m_models = core::Json::array();
    providers::ModelCatalog *m_catalog;
    std::shared_ptr<providers::LlmClient> m_testClient;
    QString m_scope;
    bool m_advancedOpen = false;
};

// The combined chat presets: the reference data's "llmPresets" under their own keys, then
// "aliyunPresets" under "aliyun:" and "mimoPresets" under "mimo:", in document order.
core::Json combinedChatPresets();
// "aliyun:" followed by the first key of "aliyunPresets".
QString firstAliyunPresetKey();
// The host of an address as typed; "" when it does not parse.
QString typedHost(const QString &address);

} // namespace settings
