/*
 * Fetches the models a provider offers and records their capabilities in the settings form.
 * refreshChatCatalogue() chooses the source, waits for the list and applies it only if the form
 * and scope still match what it read before waiting; pickCatalogueModel() later looks up one model
 * in the list kept by the state. Both pass the form's runtimeConfig through a declare function,
 * which returns a changed copy, so the form's own option is replaced in a single step.
 */
#include "settings/chat/chat_catalogue.h"

#include "core/failures.h"
#include "providers/catalog/catalog_plan.h"
#include "providers/catalog/catalog_provider.h"
#include "providers/catalog/model_catalog.h"
#include "providers/model_runtime.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "settings/chat/chat_section_state.h"
#include "settings/chat/official_connection.h"
#include "settings/form/room_settings_form.h"

#include <QPointer>
#include <QSet>

namespace settings {

using core::Json;

namespace {

constexpr int kPickerRows = 40;

QString scopeOf(const room_engine::RoomController &controller)
{
    // A failing scope() becomes an empty text, so scopes can be compared before and after a wait
    // without handling exceptions there.
    try {
        return controller.scope();
    } catch (...) {
        return {};
    }
}

[[noreturn]] void refuse(const QString &message)
{
    throw core::ApiFailure(message);
}

Json withDeclarations(Json configuration, Json declarations)
{
    configuration["declarations"] = std::move(declarations);
    return configuration;
}

} // namespace

// The settings and the callback are taken by value so that the coroutine owns them while it is
// suspended.
QCoro::Task<std::optional<Json>> relayCatalogue(room_engine::RoomWorkspace &workspace, core::RoomSettings settings,
                                                std::function<bool()> stillWanted)
{
    const QString workspaceId = providers::catalogWorkspaceId(settings);
    Json models = Json::array();
    QSet<QString> used;
    QString cursor;
    for (int page = 1;; ++page) {
        // Each cursor is noted before it is sent, starting with the empty one of the first page,
        // so that a reply leading back to an earlier page is noticed.
        used.insert(cursor);
        const Json body{{"apiUrl", core::toUtf8(settings.llmUrl)},
                        {"apiKey", core::toUtf8(settings.apiKey)},
                        {"workspaceId", core::toUtf8(workspaceId)},
                        {"cursor", core::toUtf8(cursor)}};
        const Json reply = co_await workspace.request(QStringLiteral("POST"), QStringLiteral("/api/room/models/list"), body);
        // Asked right after the wait, before the reply is looked at, so an unwanted answer ends
        // quietly instead of raising a limit failure.
        if (!stillWanted())
            co_return std::nullopt;
        const Json &data = core::jsonMember(reply, "data");
        const Json &listed = core::jsonMember(data, "models");
        if (listed.is_array()) {
            for (const Json &model : listed) {
                if (model.is_object())
                    models.push_back(model);
            }
        }
        // Checked after each page, so an oversized list stops the paging early. Exactly 2000
        // models pass; 2001 are refused.
        if (qsizetype(models.size()) > kRelayCatalogueModels)
            refuse(QStringLiteral("模型列表数量超过限制"));
        const Json &next = core::jsonMember(data, "nextCursor");
        const QString nextCursor = next.is_null() ? QString() : core::jsonScalarText(next);
        if (nextCursor.isEmpty())
            break;
        // Only reached when another page is announced: an eighth page without a next cursor is a
        // complete list, while one with a cursor is refused. A repeated cursor would otherwise
        // fetch the same pages again.
        if (used.contains(nextCursor) || page >= kRelayCataloguePages)
            refuse(QStringLiteral("模型列表分页超过限制"));
        cursor = nextCursor;
    }
    co_return models;
}

Json declareListedModels(const Json &runtimeConfig, const QString &providerKey, const Json &models)
{
    const Json configuration = providers::normalizeModelRuntime(runtimeConfig);
    Json declarations = core::jsonMap(core::jsonMember(configuration, "declarations"));
    for (const Json &model : models) {
        // With 60 declarations held and ten new models listed, the first four are added and the
        // rest are left out. Reaching the limit also ends the updating of models already declared.
        if (int(declarations.size()) >= kMaxDeclarations)
            break;
        const std::string key = core::toUtf8(providerKey + u'#' + core::jsonScalarText(core::jsonMember(model, "id")));
        declarations[key] = core::jsonMap(core::jsonMember(model, "capabilities"));
    }
    return withDeclarations(configuration, std::move(declarations));
}

Json declarePickedModel(const Json &runtimeConfig, const QString &modelKey, const Json &models, const QString &id)
{
    const Json configuration = providers::normalizeModelRuntime(runtimeConfig);
    Json declarations = core::jsonMap(core::jsonMember(configuration, "declarations"));
    const std::string key = core::toUtf8(modelKey);
    // A key already present is overwritten and needs no room. For a new key at the limit, one
    // entry goes and the count returns to 64.
    if (!declarations.contains(key) && int(declarations.size()) >= kMaxDeclarations)
        declarations.erase(declarations.begin());
    // Stays an empty object when no listed model has this id, so the key is declared even then.
    Json capabilities = Json::object();
    for (const Json &model : models) {
        if (core::jsonScalarText(core::jsonMember(model, "id")) == id) {
            capabilities = core::jsonMap(core::jsonMember(model, "capabilities"));
            break;
        }
    }
    declarations[key] = std::move(capabilities);
    return withDeclarations(configuration, std::move(declarations));
}

QStringList pickerModelIds(const Json &models, const QString &filter)
{
    // Both sides are lowered for the comparison, but the id is returned as listed. An empty filter
    // matches every id and gives the first 40.
    const QString wanted = filter.toLower();
    QStringList ids;
    for (const Json &model : models) {
        const QString id = core::jsonScalarText(core::jsonMember(model, "id"));
        if (!id.toLower().contains(wanted))
            continue;
        ids.append(id);
        if (ids.size() == kPickerRows)
            break;
    }
    return ids;
}

QCoro::Task<void> refreshChatCatalogue(ChatSectionState &state)
{
    // The state may be destroyed during a wait; this pointer then turns null, which a plain
    // reference could not show.
    QPointer<ChatSectionState> alive(&state);
    RoomSettingsForm &form = state.form();
    room_engine::RoomController &controller = state.controller();
    // Settings and scope as they are before the wait: the request uses them, and the result is
    // checked against them afterwards.
    const core::RoomSettings settings = form.value();
    const QString scope = scopeOf(controller);
    if (settings.usesOfficialApi()) {
        // The official service is left entirely to connectOfficial(); the checks and declarations
        // below do not apply to it.
        co_await connectOfficial(state);
        co_return;
    }
    // Refuses what cannot be listed before anything is sent.
    providers::catalogPlan(settings);
    std::optional<Json> listed;
    if (settings.flag("llmProxy")) {
        std::function<bool()> stillWanted = [alive, &controller, scope] { return alive && scopeOf(controller) == scope; };
        std::optional<Json> relayed = co_await relayCatalogue(controller.workspace(), settings, std::move(stillWanted));
        listed = std::move(relayed);
    } else {
        Json loaded = co_await state.catalog().load(settings);
        listed = std::move(loaded);
    }
    // The state must be tested first, since the form is reached through it. Only scope, address
    // and key decide here, so a different model name typed during the wait does not discard the
    // list.
    if (!alive || !listed || scopeOf(controller) != scope || settings.llmUrl != form.text(QStringLiteral("llmUrl")).trimmed()
        || settings.apiKey != form.text(QStringLiteral("apiKey")).trimmed())
        co_return;
    const providers::ModelRuntime runtime(settings);
    // The provider key comes from the settings the list was loaded with, but runtimeConfig is read
    // from the form now, which keeps changes made to it during the wait.
    const Json configuration = declareListedModels(form.option("runtimeConfig"), runtime.providerKey(), *listed);
    // Counted before the list is moved into the state; the message below still needs the number.
    const int count = int(listed->size());
    state.setModels(std::move(*listed));
    form.setOption("runtimeConfig", configuration);
    form.setMessage(QStringLiteral("已同步 %1 个模型，可选择或输入服务商的模型名").arg(count));
}

void pickCatalogueModel(ChatSectionState &state, const QString &id)
{
    RoomSettingsForm &form = state.form();
    // Set before form.value() is read, so that the model key below belongs to the new pick. If
    // that fails, the field keeps the id, runtimeConfig stays as it was and the form shows the
    // failure's message.
    form.setText(QStringLiteral("model"), id);
    try {
        const providers::ModelRuntime runtime(form.value());
        form.setOption("runtimeConfig",
                       declarePickedModel(form.option("runtimeConfig"), runtime.modelKey(), state.models(), id));
    } catch (const core::ApiFailure &failure) {
        form.setMessage(failure.message());
    } catch (const core::FormatError &failure) {
        form.setMessage(failure.message());
    }
}

} // namespace settings
