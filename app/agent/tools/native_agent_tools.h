#pragma once

#include "agent/base/agent_records.h"
#include "asset_library/asset_upload_cancellation.h"
#include "core/async.h"
#include "core/json.h"
#include "room_context/tools/room_tools.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace room_engine {
class RoomController;
}

namespace articles {
class AgentArticleDraft;
class NativeArticleEditor;
} // namespace articles

namespace agent {

class ToolGateway;

// The site's own abilities offered to the agent beside the workspace tools: the article draft
// open in the editor (read, patch, undo the agent's last edit, publish), the upload of a frozen
// copy of a workspace file to the asset library, and the allowed tools of the room's tool server
// as "mcp_" + their name. Publishing, uploading and every server tool need the user's approval.
class NativeAgentTools
{
public:
    static constexpr qint64 kMaxUploadBytes = 104'857'600;
    static constexpr qint64 kPreviewTextBytes = 65'536;

    // controller must outlive this object.
    explicit NativeAgentTools(room_engine::RoomController &controller);
    ~NativeAgentTools();
    NativeAgentTools(const NativeAgentTools &) = delete;
    NativeAgentTools &operator=(const NativeAgentTools &) = delete;

    // The five site tools, then the tool server's allowed tools in its order (none while tools
    // are off). Fails when the server cannot list them or answers a malformed entry.
    QCoro::Task<QList<AgentTool>> discover();
    // Voids every preview and upload under way and stops the tool server's requests.
    void cancel();
    // cancel(), then closes the editors this object opened.
    void dispose();

    // The gateway that runs the tools: resolves upload paths and receives the "diff" events.
    void setGateway(ToolGateway *gateway) { m_gateway = gateway; }
    ToolGateway *gateway() const { return m_gateway; }

    // The temporary folder of the preview waiting for its upload; "" when none.
    const QString &previewDirectory() const { return m_previewDirectory; }
    qsizetype runningUploads() const { return m_uploads.size(); }

    // Runs on the source path right before the preview copies it; tests use it to change the
    // file between its description and its copy.
    std::function<void(const QString &source)> beforePreviewCopy;

private:
    struct UndoRecord
    {
        QString after;
        core::Json fields;
    };

    QList<AgentTool> siteTools();
    AgentTool externalTool(const QString &name, const core::Json &description, const core::Json &schema);
    QCoro::Task<QPointer<QObject>> findDraft(QString id);
    QCoro::Task<core::Json> readArticle(core::Json arguments);
    QCoro::Task<core::Json> patchArticle(core::Json arguments);
    QCoro::Task<core::Json> undoArticle(core::Json arguments);
    QCoro::Task<core::Json> previewPublish(core::Json arguments);
    QCoro::Task<core::Json> publishArticle(core::Json arguments);
    QCoro::Task<core::Json> previewUpload(core::Json arguments);
    QCoro::Task<core::Json> uploadAttachment(core::Json arguments);
    QCoro::Task<core::Json> runExternal(QString name, core::Json arguments);
    QString identity() const;
    void forgetPreview();

    room_engine::RoomController &m_controller;
    std::vector<std::unique_ptr<articles::NativeArticleEditor>> m_editors;
    QHash<QString, UndoRecord> m_undo;
    room_context::RoomTools m_roomTools;
    QHash<qint64, asset_library::AssetUploadCancellation> m_uploads;
    qint64 m_lastUpload = 0;
    ToolGateway *m_gateway = nullptr;
    QString m_previewDirectory;
    QString m_previewFile;
    QString m_previewPath;
    qint64 m_generation = 0;
    core::AliveGuard m_alive;
};

// The scheme, host and port of the site address in the settings; "" for an invalid address.
QString siteOrigin(const room_engine::RoomController &controller);

} // namespace agent
