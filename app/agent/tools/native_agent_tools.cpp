/*
 * Builds the agent's tools for site articles, attachments and an external tool server, and runs
 * them as coroutines. The article tools reach their draft through findDraft(), which hands back a
 * weak pointer that is checked again after a wait, because the page or the session may go
 * meanwhile. An upload takes two steps: the preview freezes a copy of the file in a temporary
 * folder, and the upload sends that copy and deletes it. Alive tokens tell a resumed coroutine
 * whether the members may still be touched, and a generation counter tells a preview that cancel()
 * ran while it waited.
 */
#include "agent/tools/native_agent_tools.h"

#include "agent/base/agent_failure.h"
#include "agent/base/agent_logging.h"
#include "agent/tools/tool_gateway.h"
#include "articles/editor/agent_article_draft.h"
#include "articles/editor/native_article_editor.h"
#include "asset_library/asset_upload_file.h"
#include "asset_library/native_asset_service.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/redaction.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "room_engine/room_controller.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <utility>

namespace agent {
namespace {

const char *const kExternalSummary = "执行外部 MCP 工具前，请确认工具与参数";
// 1 MiB per read, so copying a large attachment never holds the whole file in memory.
constexpr qint64 kCopyChunk = 1 << 20;

core::Json idProperty()
{
    // The same limit of 128 that findDraft() enforces in code, so the two should change together.
    return core::Json{{"type", "string"}, {"maxLength", 128}};
}

core::Json textProperty()
{
    return core::Json{{"type", "string"}};
}

core::Json changesProperty()
{
    const core::Json longText{{"type", "string"}, {"maxLength", 65536}};
    core::Json properties = core::Json::object();
    for (const char *key : {"title", "category", "read_time", "excerpt", "content", "content_format", "status"})
        properties[key] = longText;
    // The type list lets the agent clear the cover with null; validateArguments() tries each
    // listed type in turn, and maxLength matters only to the string one.
    properties["cover_image"] = core::Json{{"type", core::Json::array({"string", "null"})}, {"maxLength", 65536}};
    properties["cover_image_asset_id"] = core::Json{{"type", core::Json::array({"string", "integer", "null"})}};
    // Forbidding additional properties makes validateArguments() refuse a misspelt field name
    // instead of letting it through unnoticed.
    return core::Json{{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
}

// Fills only the descriptive part. The caller still has to set the handler and, for a tool that
// changes the site, the approval flag and the preview.
AgentTool siteTool(const char *name, const char *description, core::Json properties, QStringList required)
{
    AgentTool tool;
    tool.name = QString::fromLatin1(name);
    tool.description = QString::fromUtf8(description);
    tool.properties = std::move(properties);
    tool.required = std::move(required);
    return tool;
}

QString textArgument(const core::Json &arguments, std::string_view key)
{
    return core::jsonText(arguments, key);
}

articles::AgentArticleDraft *asDraft(const QPointer<QObject> &object)
{
    // Gives null in two cases: the object has been destroyed, which clears the QPointer, or it
    // does not implement the draft interface.
    return qobject_cast<articles::AgentArticleDraft *>(object.data());
}

// The draft may go with its page while a tool waits.
articles::AgentArticleDraft &stillOpen(const QPointer<QObject> &object)
{
    // The reference holds only until the next co_await, so callers ask again after a wait instead
    // of keeping it.
    articles::AgentArticleDraft *draft = asDraft(object);
    if (!draft)
        failWith("账号或站点已切换，文章操作已停止");
    return *draft;
}

[[noreturn]] void malformedList(const char *what)
{
    throw core::TypeError(QStringLiteral("工具服务器的工具列表格式无效：") + QLatin1String(what));
}

// Describes the bytes that reached the copy, not the source file. A size of limit + 1 means that
// the source was too large.
struct CopiedFile
{
    qint64 size = 0;
    QString sha256;
    QByteArray head;
};

// Copies at most limit + 1 bytes, so a file that grew without bound is noticed without copying
// all of it; the digest and the head are of what was copied.
CopiedFile copyCapped(const QString &source, const QString &target, qint64 limit, qint64 headBytes)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw core::ApiFailure(QStringLiteral("无法读取附件：") + in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw core::ApiFailure(QStringLiteral("无法复制附件：") + out.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    CopiedFile copied;
    // The condition is <= so that one byte past the limit can be read. With a limit of 104,857,600
    // and full chunks, 100 reads reach the limit exactly; the next asks for min(1,048,576, 1) = 1
    // byte, and if it arrives the size becomes 104,857,601 and the loop ends.
    while (copied.size <= limit) {
        const QByteArray chunk = in.read(std::min(kCopyChunk, limit + 1 - copied.size));
        // An empty read means either the end of the file or an error; the check of in.error()
        // after the loop tells them apart.
        if (chunk.isEmpty())
            break;
        if (out.write(chunk) != chunk.size())
            throw core::ApiFailure(QStringLiteral("无法复制附件：") + out.errorString());
        hash.addData(chunk);
        // Takes from each chunk only what the head still lacks. With headBytes 0 the condition is
        // never true and the head stays empty.
        if (copied.head.size() < headBytes)
            copied.head.append(chunk.left(headBytes - copied.head.size()));
        copied.size += chunk.size();
    }
    if (in.error() != QFileDevice::NoError)
        throw core::ApiFailure(QStringLiteral("无法读取附件：") + in.errorString());
    // Writes are buffered, so a full disk may show only here. Left to the destructor, that failure
    // would go unreported and a short copy would pass as complete.
    if (!out.flush())
        throw core::ApiFailure(QStringLiteral("无法复制附件：") + out.errorString());
    copied.sha256 = QString::fromLatin1(hash.result().toHex());
    return copied;
}

void removeFolderInBackground(const QString &path)
{
    // QDir takes an empty path as the working directory, so without this return a missing preview
    // folder would lead to deleting that directory's contents.
    if (path.isEmpty())
        return;
    // The result is not needed: a folder left behind in the temporary folder harms nothing.
    (void)QtConcurrent::run([path] { QDir(path).removeRecursively(); });
}

// Decides both whether the head of the file is collected and whether it is decoded later; the two
// uses in previewUpload() must agree.
bool isTextPreview(const QString &mime)
{
    return mime.startsWith(QLatin1String("text/")) || mime == QLatin1String("application/json");
}

} // namespace

QString siteOrigin(const room_engine::RoomController &controller)
{
    try {
        return core::originOf(core::endpointUri(controller.settings().siteUrl));
    } catch (const core::FormatError &) {
        // An address that cannot be parsed becomes an empty origin, so identity() can still build
        // a string to compare.
        return {};
    }
}

NativeAgentTools::NativeAgentTools(room_engine::RoomController &controller) : m_controller(controller) {}

NativeAgentTools::~NativeAgentTools()
{
    // Uploads must be told to stop and the editors closed while the members they use still exist.
    dispose();
}

// The handlers and previews capture this object by plain pointer, so the returned tools must not
// be called after it is destroyed.
QList<AgentTool> NativeAgentTools::siteTools()
{
    QList<AgentTool> tools;
    AgentTool read = siteTool("article_read", "Read the current native article draft, its fields and revision.",
                              core::Json{{"id", idProperty()}}, {});
    read.handler = [this](core::Json arguments) { return readArticle(std::move(arguments)); };
    tools.append(read);

    AgentTool patch = siteTool("article_patch", "Apply article fields only if the revision matches; saves a local draft.",
                               core::Json{{"id", idProperty()}, {"revision", textProperty()}, {"changes", changesProperty()}},
                               {QStringLiteral("revision"), QStringLiteral("changes")});
    patch.handler = [this](core::Json arguments) { return patchArticle(std::move(arguments)); };
    tools.append(patch);

    AgentTool undo = siteTool("article_undo", "Undo the last Agent draft edit if no subsequent edit has occurred.",
                              core::Json{{"id", idProperty()}}, {});
    undo.handler = [this](core::Json arguments) { return undoArticle(std::move(arguments)); };
    tools.append(undo);

    AgentTool publish = siteTool("article_publish", "Publish/save an article after preview and explicit user confirmation.",
                                 core::Json{{"id", idProperty()}, {"revision", textProperty()}}, {QStringLiteral("revision")});
    publish.requiresApproval = true;
    publish.preview = [this](core::Json arguments) { return previewPublish(std::move(arguments)); };
    publish.handler = [this](core::Json arguments) { return publishArticle(std::move(arguments)); };
    tools.append(publish);

    AgentTool upload = siteTool("attachment_upload",
                                "Upload an immutable workspace attachment snapshot after content confirmation.",
                                core::Json{{"path", textProperty()}}, {QStringLiteral("path")});
    upload.requiresApproval = true;
    upload.preview = [this](core::Json arguments) { return previewUpload(std::move(arguments)); };
    upload.handler = [this](core::Json arguments) { return uploadAttachment(std::move(arguments)); };
    tools.append(upload);
    return tools;
}

AgentTool NativeAgentTools::externalTool(const QString &name, const core::Json &description, const core::Json &schema)
{
    AgentTool tool;
    // The prefix keeps server tools apart from the site's own names. The handler below captures
    // the bare name, which is the one the server knows.
    tool.name = QStringLiteral("mcp_") + name;
    tool.description = description.is_string() ? core::fromUtf8(description.get<std::string>()) : name;
    tool.approvalSummary = QString::fromUtf8(kExternalSummary);
    tool.requiresApproval = true;
    tool.properties = schema.contains("properties") ? schema["properties"] : core::Json::object();
    if (schema.contains("required")) {
        // Converting each entry without a check relies on discover() having refused a "required"
        // list with anything but strings in it.
        for (const core::Json &entry : schema["required"])
            tool.required.append(core::fromUtf8(entry.get<std::string>()));
    }
    tool.handler = [this, name](core::Json arguments) { return runExternal(name, std::move(arguments)); };
    return tool;
}

QCoro::Task<QList<AgentTool>> NativeAgentTools::discover()
{
    QList<AgentTool> tools = siteTools();
    // A copy, so the server is asked and its tools are filtered by the same settings even if the
    // user changes them during the wait.
    const core::RoomSettings settings = m_controller.settings();
    if (!settings.flag("mcpEnabled"))
        co_return tools;
    const core::AliveToken alive = m_alive.token();
    const std::optional<QString> cookie = m_controller.siteClient().cookie();
    const QString method = QStringLiteral("tools/list");
    const core::Json answer = co_await m_roomTools.call(settings, method, cookie);
    if (!alive)
        throw core::ApiFailure(QStringLiteral("工具列表已取消"));
    // An answer without a tools array counts as a server with nothing to offer; the site tools are
    // still returned.
    if (!answer.is_object() || !answer.contains("tools") || !answer["tools"].is_array())
        co_return tools;
    static const QRegularExpression allowedName(QStringLiteral("^[A-Za-z0-9_-]{1,80}$"));
    for (const core::Json &entry : answer["tools"]) {
        // An entry that is not an object is passed over, while an object with a member of the
        // wrong type makes the whole discovery fail.
        if (!entry.is_object())
            continue;
        const core::Json &name = core::jsonMember(entry, "name");
        if (!name.is_string())
            malformedList("name");
        const core::Json &description = core::jsonMember(entry, "description");
        if (!description.is_null() && !description.is_string())
            malformedList("description");
        const core::Json &inputSchema = core::jsonMember(entry, "inputSchema");
        if (!inputSchema.is_null() && !inputSchema.is_object())
            malformedList("inputSchema");
        // Only "properties" and "required" are carried over; other keywords at the top of the
        // server's schema do not reach the tool.
        core::Json schema = core::Json::object();
        if (inputSchema.is_object()) {
            const core::Json &properties = core::jsonMember(inputSchema, "properties");
            if (!properties.is_null() && !properties.is_object())
                malformedList("properties");
            const core::Json &required = core::jsonMember(inputSchema, "required");
            if (!required.is_null()
                && (!required.is_array()
                    || std::any_of(required.begin(), required.end(), [](const core::Json &item) { return !item.is_string(); })))
                malformedList("required");
            if (properties.is_object())
                schema["properties"] = properties;
            if (required.is_array())
                schema["required"] = required;
        }
        const QString text = core::fromUtf8(name.get<std::string>());
        // Comes after the checks above, so a malformed entry fails the discovery even when the
        // settings would not have allowed that tool.
        if (!room_context::RoomTools::allowed(settings, text) || !allowedName.match(text).hasMatch())
            continue;
        tools.append(externalTool(text, description, schema));
    }
    co_return tools;
}

QCoro::Task<core::Json> NativeAgentTools::runExternal(QString name, core::Json arguments)
{
    // Settings and cookie are copied before the wait, so the redaction removes the very
    // credentials the request was sent with, even if they change meanwhile. After the wait only
    // locals are used, which is why no alive check is needed.
    const core::RoomSettings settings = m_controller.settings();
    const std::optional<QString> cookie = m_controller.siteClient().cookie();
    QString text = co_await m_roomTools.tool(settings, name, std::move(arguments), cookie);
    core::Redaction redaction;
    redaction.addSecret(settings.apiKey);
    redaction.addSecret(settings.mcpKey);
    if (cookie)
        redaction.addCookie(*cookie);
    co_return core::Json(core::toUtf8(redaction.apply(std::move(text))));
}

// ---- articles --------------------------------------------------------------------------------

QString NativeAgentTools::identity() const
{
    // The string joins site, account and session revision with colons, so a change in one of them
    // shows as a different string. Without an account the middle part is empty.
    const std::optional<core::Account> &account = m_controller.account();
    // The session's revision too: a sign-in under way replaces the session before the account.
    return siteOrigin(m_controller) + u':' + (account ? account->id : QString()) + u':'
        + QString::number(m_controller.siteClient().sessionRevision());
}

QCoro::Task<QPointer<QObject>> NativeAgentTools::findDraft(QString id)
{
    // Also refuses while the session is still being checked, since the account the draft would
    // belong to is not settled yet.
    if (!m_controller.account() || m_controller.isExpired() || m_controller.isSessionChecking())
        failWith("请登录后操作文章");
    if (id.contains(u'/') || id.size() > 128)
        failWith("文章 ID 无效");
    // Noted before the wait, to be compared with a fresh identity() once the editor has loaded.
    const QString noted = identity();
    const QString key = articles::NativeArticleEditor::currentDraftKey(m_controller, id);
    // A draft that is already open is used as it is, so the agent works on what the user sees
    // instead of on a second editor for the same article.
    if (QPointer<QObject> open = m_controller.articleDrafts().value(key); asDraft(open))
        co_return open;

    // An empty id leads to the editor without an article; otherwise the id is escaped so that its
    // characters cannot alter the query.
    const QString route = id.isEmpty() ? QStringLiteral("/editor") : QStringLiteral("/editor?id=") + core::uriComponent(id);
    auto owned = std::make_unique<articles::NativeArticleEditor>(m_controller, route);
    QPointer<QObject> editor = owned.get();
    // Stored before the load starts, so dispose() can close the editor even during the wait. It
    // stays here until then, which keeps the draft usable for later tool calls.
    m_editors.push_back(std::move(owned));
    const core::AliveToken alive = m_alive.token();
    co_await static_cast<articles::NativeArticleEditor *>(editor.data())->initialize();
    // The alive token has to be tested first: identity() and m_controller belong to this object
    // and must not be touched once it is gone.
    if (!alive || !editor || identity() != noted || m_controller.isExpired())
        failWith("账号或站点已切换，文章操作已停止");
    const QString error = stillOpen(editor).error();
    if (!error.isEmpty())
        throw core::ApiFailure(error);
    co_return editor;
}

QCoro::Task<core::Json> NativeAgentTools::readArticle(core::Json arguments)
{
    const QString id = textArgument(arguments, "id");
    const QPointer<QObject> found = co_await findDraft(id);
    articles::AgentArticleDraft &draft = stillOpen(found);
    // Revision and fields are read with no wait between them, so they belong together;
    // article_patch needs this revision back.
    co_return core::Json{{"revision", core::toUtf8(draft.revision())}, {"fields", draft.fields()}};
}

QCoro::Task<core::Json> NativeAgentTools::patchArticle(core::Json arguments)
{
    const QString id = textArgument(arguments, "id");
    const QPointer<QObject> found = co_await findDraft(id);
    const core::AliveToken alive = m_alive.token();
    // Taken before the change is applied, since these fields are what article_undo puts back.
    const core::Json before = stillOpen(found).fields();
    stillOpen(found).applyAgentDraft(textArgument(arguments, "revision"), core::jsonMember(arguments, "changes"));
    const bool saved = co_await stillOpen(found).saveDraft();
    // Must precede the access to m_undo and m_gateway below, because this object may have gone
    // during the save.
    if (!alive)
        failWith("账号或站点已切换，文章操作已停止");
    if (!saved)
        failWith("草稿保存失败");
    articles::AgentArticleDraft &draft = stillOpen(found);
    const QString revision = draft.revision();
    // Replaces any earlier record for the same draft, so undo reaches back exactly one agent edit.
    m_undo.insert(draft.draftKey(), UndoRecord{revision, before});
    // The diff event is optional: without a gateway or a listener the edit still succeeds.
    if (m_gateway && m_gateway->onEvent) {
        core::Json data{{"before", core::jsonDump(before)},
                        {"after", core::jsonDump(draft.fields())},
                        {"articleId", core::toUtf8(id)},
                        {"revision", core::toUtf8(revision)}};
        m_gateway->onEvent(AgentEvent(QStringLiteral("diff"), QStringLiteral("文章草稿"), {}, std::move(data),
                                      m_controller.clock()));
    }
    co_return core::Json{{"revision", core::toUtf8(revision)}, {"savedLocally", true}};
}

QCoro::Task<core::Json> NativeAgentTools::undoArticle(core::Json arguments)
{
    const QString id = textArgument(arguments, "id");
    const QPointer<QObject> found = co_await findDraft(id);
    const core::AliveToken alive = m_alive.token();
    // Keyed by the draft's own key, as in patchArticle(), so both find the same record however the
    // article was addressed.
    const QString key = stillOpen(found).draftKey();
    if (!m_undo.contains(key))
        failWith("没有可撤销的 Agent 修改");
    // If a patch took the draft from revision A to B, the record holds B and the fields as they
    // were at A. Offering B as the expected revision makes the undo fail once a later edit has
    // moved the draft on to C.
    const UndoRecord record = m_undo.value(key);
    // A revision conflict here means the draft changed after the agent's edit: the record stays.
    stillOpen(found).applyAgentDraft(record.after, record.fields);
    const bool saved = co_await stillOpen(found).saveDraft();
    Q_UNUSED(saved) // the fields are back either way; the editor keeps trying to store them
    if (!alive)
        failWith("账号或站点已切换，文章操作已停止");
    // Removed only after the fields were put back, so a second undo finds nothing and is refused.
    m_undo.remove(key);
    co_return core::Json{{"revision", core::toUtf8(stillOpen(found).revision())}};
}

QCoro::Task<core::Json> NativeAgentTools::previewPublish(core::Json arguments)
{
    const QString id = textArgument(arguments, "id");
    const QPointer<QObject> found = co_await findDraft(id);
    articles::AgentArticleDraft &draft = stillOpen(found);
    // Ensures that the content shown for approval is the revision the agent named, not a later
    // state of the draft.
    if (draft.revision() != textArgument(arguments, "revision"))
        failWith("草稿已修改，请重新读取");
    core::Json preview = arguments;
    preview["preview"] = draft.fields();
    co_return preview;
}

QCoro::Task<core::Json> NativeAgentTools::publishArticle(core::Json arguments)
{
    const QString id = textArgument(arguments, "id");
    const QPointer<QObject> found = co_await findDraft(id);
    // Checked again although the preview did so, because the draft can change while the user
    // decides; the 409 marks this as a conflict.
    if (stillOpen(found).revision() != textArgument(arguments, "revision"))
        throw core::ApiFailure(QStringLiteral("草稿已修改，请重新预览后发布"), 409);
    const std::optional<core::Json> result = co_await stillOpen(found).submit();
    if (result)
        co_return *result;
    // Uses asDraft() instead of stillOpen() because the draft may have closed during the submit;
    // the general message below then applies.
    const QString error = asDraft(found) ? asDraft(found)->error() : QString();
    if (!error.isEmpty())
        throw core::ApiFailure(error);
    failWith("文章未发布，请检查草稿内容");
}

// ---- attachments -----------------------------------------------------------------------------

QCoro::Task<core::Json> NativeAgentTools::previewUpload(core::Json arguments)
{
    // Noted before the first wait, so a cancel() during either the path lookup or the copy is
    // noticed further down.
    const qint64 generation = m_generation;
    const core::AliveToken alive = m_alive.token();
    if (!m_gateway)
        failWith("附件操作已取消");
    const QString path = textArgument(arguments, "path");
    const QString real = co_await m_gateway->resolvePath(path);
    if (!alive)
        failWith("附件操作已取消");
    const asset_library::AssetUploadFile file = asset_library::AssetUploadFile::fromXFile(real);
    const QString mime = file.mime();
    // Turns away an oversized file before any copying. The size is tested again after the copy, as
    // the source may have grown in between.
    if (file.size > kMaxUploadBytes || mime.isEmpty())
        failWith("附件类型或大小不符合站点限制");
    // There is room for one waiting preview only, so a new one deletes the copy of the one before.
    if (!m_previewDirectory.isEmpty()) {
        QDir(m_previewDirectory).removeRecursively();
        m_previewDirectory.clear();
        m_previewFile.clear();
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvessa-agent-upload-XXXXXX"));
    if (!folder.isValid())
        throw core::ApiFailure(QStringLiteral("无法创建附件预览目录：") + folder.errorString());
    // The folder goes with this frame unless the preview is kept.
    const QString copyPath = folder.filePath(file.name);
    if (beforePreviewCopy)
        beforePreviewCopy(real);
    const qint64 headBytes = isTextPreview(mime) ? kPreviewTextBytes : 0;
    // Runs on a pool thread, so a large copy does not block this one. copyCapped() works only on
    // its arguments and touches no member.
    const CopiedFile copied = co_await QtConcurrent::run(copyCapped, real, copyPath, kMaxUploadBytes, headBytes);
    if (!alive)
        failWith("附件操作已取消");
    // A copied size of 104,857,601 is the mark copyCapped() leaves for a source that passed the
    // limit after it was described.
    if (copied.size > kMaxUploadBytes)
        failWith("附件在预览期间发生变化，请重试");
    // Failing here, before the folder is kept, lets its destructor delete the copy, so a cancelled
    // preview leaves nothing behind.
    if (m_generation != generation)
        failWith("附件操作已取消");
    // From here the members own the folder: the upload, the next preview or forgetPreview() has to
    // delete it.
    folder.setAutoRemove(false);
    m_previewDirectory = folder.path();
    m_previewFile = copyPath;
    // Keeps the path as the agent wrote it, not the resolved one, because uploadAttachment()
    // compares it with its own argument.
    m_previewPath = path;

    core::Json preview = arguments;
    preview["name"] = core::toUtf8(file.name);
    preview["size"] = copied.size;
    preview["mime"] = core::toUtf8(mime);
    preview["sha256"] = core::toUtf8(copied.sha256);
    preview["previewPath"] = core::toUtf8(copyPath);
    if (isTextPreview(mime)) {
        // The head may end inside a character: a three-byte one starting at the last of the 65,536
        // bytes is incomplete. The decoder holds such a remainder back instead of turning it into
        // a replacement character.
        auto decode = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decode(copied.head);
        preview["preview"] = core::toUtf8(text);
    }
    co_return preview;
}

QCoro::Task<core::Json> NativeAgentTools::uploadAttachment(core::Json arguments)
{
    // Local copies, because the folder has to be deleted after the wait even if this object is
    // gone or a newer preview has replaced the members.
    const QString folder = m_previewDirectory;
    const QString frozen = m_previewFile;
    const qint64 generation = m_generation;
    // Only the path that was previewed may be uploaded; an upload without a waiting preview is
    // refused too.
    if (frozen.isEmpty() || textArgument(arguments, "path") != m_previewPath)
        failWith("请重新预览附件");
    const core::AliveToken alive = m_alive.token();
    asset_library::AssetUploadCancellation cancellation;
    const qint64 uploadId = ++m_lastUpload;
    // Registered before the upload starts, so cancel() can reach it during the wait. The counter
    // gives each upload its own key.
    m_uploads.insert(uploadId, cancellation);
    core::Json record;
    // Holds a failure back until the cleanup below has run, so the copy is deleted on success and
    // on error alike. A failed upload therefore needs a new preview.
    std::exception_ptr failure;
    try {
        const asset_library::AssetUploadFile file = asset_library::AssetUploadFile::fromXFile(frozen);
        if (m_generation != generation)
            failWith("附件操作已取消");
        // The service may outlive this object; the controller outlives both.
        asset_library::NativeAssetService service(m_controller.session());
        record = co_await service.upload(file, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    if (alive) {
        m_uploads.remove(uploadId);
        // A newer preview may have been made during the upload; its folder differs, and its
        // members must then stay.
        if (m_previewDirectory == folder) {
            m_previewDirectory.clear();
            m_previewFile.clear();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return record;
}

// ---- lifetime --------------------------------------------------------------------------------

void NativeAgentTools::forgetPreview()
{
    // Deletes in the background so that cancelling does not wait for the disk. m_previewPath may
    // keep its old value, as an empty m_previewFile is enough for uploadAttachment() to refuse.
    removeFolderInBackground(m_previewDirectory);
    m_previewDirectory.clear();
    m_previewFile.clear();
}

void NativeAgentTools::cancel()
{
    // Previews still waiting hold the old number and give up when they compare it.
    ++m_generation;
    m_roomTools.cancel();
    forgetPreview();
    // The entries are not erased here; each upload removes its own when it resumes. Skipping those
    // already cancelled lets cancel() run repeatedly.
    for (asset_library::AssetUploadCancellation &upload : m_uploads) {
        if (!upload.cancelled())
            upload.cancel();
    }
}

void NativeAgentTools::dispose()
{
    // Stops the running work before the editors go. A second call, as from the destructor after an
    // explicit dispose(), finds no editors left.
    cancel();
    for (const std::unique_ptr<articles::NativeArticleEditor> &editor : m_editors)
        editor->dispose();
    m_editors.clear();
}

} // namespace agent
