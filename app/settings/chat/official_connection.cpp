/*
 * Turns the signed-in account's dashboard into chat settings for the hosted connection.
 * connectOfficial takes the whole path: sign in, read the dashboard, filter its models, derive
 * settings and write them into the form, keeping the usable models on ChatSectionState. The model
 * picker then works from that stored list without a new request, while the verifier installed on
 * the form reads the dashboard afresh. Page, section and session may change during a co_await, so
 * they are guarded or copied beforehand and checked afterwards.
 */
#include "settings/chat/official_connection.h"

#include "core/app_context.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "payments/official_service.h"
#include "providers/official_settings.h"
#include "room_engine/room_controller.h"
#include "settings/chat/chat_section_state.h"
#include "settings/form/room_settings_form.h"

namespace settings {

using core::Json;

namespace {

// An account whose session is unverified or expired counts as signed out, so readOfficialDashboard
// throws before it sends a request.
bool signedIn(const room_engine::RoomController &controller)
{
    return controller.account() && controller.isSessionVerified() && !controller.isExpired();
}

QString accountIdOf(const room_engine::RoomController &controller)
{
    return controller.account() ? controller.account()->id : QString();
}

} // namespace

Json usableOfficialModels(const Json &dashboard)
{
    Json usable = Json::array();
    const Json &models = core::jsonMember(dashboard, "models");
    if (!models.is_array())
        return usable;
    for (const Json &model : models) {
        const Json &limit = core::jsonMember(model, "max_output_tokens");
        // A limit of 16 passes; 15, the text "4096" and the float 4096.0 do not. The type test
        // must stay ahead of get, which would throw on a value that is no number.
        if (core::jsonMember(model, "enabled") == Json(true) && core::jsonMember(model, "id").is_string()
            && limit.is_number_integer() && limit.get<qint64>() >= 16)
            usable.push_back(model);
    }
    return usable;
}

QCoro::Task<Json> readOfficialDashboard(room_engine::RoomController &controller, QString formSiteUrl,
                                        QPointer<QWidget> page)
{
    if (!signedIn(controller))
        throw core::ApiFailure(QStringLiteral("请先登录汐珀空间，再使用站内直供"));
    const QString accountId = accountIdOf(controller);
    core::SiteClient &site = controller.siteClient();
    const std::optional<QString> cookie = site.cookie();
    const QString savedSite = controller.settings().siteUrl;
    // Origins are compared, not whole addresses, so another path on the same host and port passes.
    // The request itself goes to savedSite.
    if (core::originOf(core::endpointUri(formSiteUrl)) != core::originOf(core::endpointUri(savedSite)))
        throw core::ApiFailure(QStringLiteral("请先保存站点地址并重新登录，再选择站内直供"));
    // Compares the present state with the copies taken before the request. The cookie also reveals
    // a replaced session of the same account, whose id alone would still match.
    auto unchanged = [&] {
        return page && accountIdOf(controller) == accountId && site.cookie() == cookie
               && controller.settings().siteUrl == savedSite && !controller.isExpired();
    };
    Json answer;
    try {
        Json read = co_await site.officialRequest(savedSite, QStringLiteral("GET"), QStringLiteral("/api/dashboard"), accountId);
        answer = std::move(read);
    } catch (...) {
        // A request that the switch itself broke tells the switch, not the broken request.
        if (unchanged())
            throw;
    }
    // A failure swallowed above ends here too: the state has changed, so this throws before the
    // null answer could be used.
    if (!unchanged())
        throw core::ApiFailure(QStringLiteral("账号已切换，请刷新后重试"));
    co_return payments::officialDashboard(answer, accountId);
}

QCoro::Task<core::RoomSettings> verifiedOfficial(room_engine::RoomController &controller, QPointer<QWidget> page,
                                                 core::RoomSettings settings)
{
    const Json dashboard = co_await readOfficialDashboard(controller, settings.siteUrl, page);
    co_return providers::officialRoomSettings(settings, dashboard);
}

void installOfficialVerifier(RoomSettingsForm &form, room_engine::RoomController &controller, QWidget *page)
{
    form.setOfficialVerifier([&controller, page = QPointer<QWidget>(page)](core::RoomSettings settings) {
        return verifiedOfficial(controller, page, std::move(settings));
    });
}

QCoro::Task<void> connectOfficial(ChatSectionState &state)
{
    // The section may be destroyed during either wait, so state and form must not be touched after
    // a co_await until alive has been checked.
    QPointer<ChatSectionState> alive(&state);
    room_engine::RoomController &controller = state.controller();
    const QPointer<QWidget> page = state.host().page;
    if (!signedIn(controller)) {
        core::AppContext *app = core::AppContext::of(page);
        if (app && app->showSiteLogin)
            co_await app->showSiteLogin(page);
        if (!alive || !page)
            co_return;
    }
    // Sign-in is not checked again here: if the login was dismissed, readOfficialDashboard throws
    // its own sign-in message.
    RoomSettingsForm &form = state.form();
    const Json dashboard = co_await readOfficialDashboard(controller, form.value().siteUrl, page);
    if (!alive)
        co_return;
    const Json usable = usableOfficialModels(dashboard);
    if (usable.empty() || core::jsonMember(dashboard, "enabled") != Json(true))
        throw core::ApiFailure(QStringLiteral("站内直供暂未开放，请稍后再试"));
    const QString typed = form.text(QStringLiteral("model")).trimmed();
    // The first usable model is the fallback. With usable ids "a" and "b", the text " b " gives
    // "b", while "c" gives "a".
    QString model = core::jsonText(usable.front(), "id");
    for (const Json &entry : usable) {
        if (core::jsonText(entry, "id") == typed)
            model = typed;
    }
    core::RoomSettings::Changes chosen;
    chosen.model = model;
    // Everything is derived before the first form field is written, so a throw here leaves the
    // form as it was.
    const core::RoomSettings official = providers::officialRoomSettings(form.value().copyWith(chosen), dashboard);
    form.setText(QStringLiteral("llmUrl"), official.llmUrl);
    form.setText(QStringLiteral("model"), official.model);
    form.setText(QStringLiteral("apiKey"), {});
    form.setDemo(false);
    form.setOptions(Json(official.options()));
    state.setModels(usable);
    form.setMessage(QStringLiteral("使用当前登录账号，无需填写 API 密钥。保存后生效。"));
}

std::optional<Json> selectedOfficialModel(const ChatSectionState &state)
{
    const QString typed = state.form().text(QStringLiteral("model")).trimmed();
    for (const Json &model : state.models()) {
        if (core::jsonText(model, "id") == typed)
            return model;
    }
    return std::nullopt;
}

void applyOfficialModel(ChatSectionState &state)
{
    if (!selectedOfficialModel(state))
        return;
    RoomSettingsForm &form = state.form();
    try {
        // The stored models are wrapped in the shape of a dashboard, so officialRoomSettings can
        // be reused without a request.
        const Json listing{{"enabled", true}, {"models", state.models()}};
        const core::RoomSettings official = providers::officialRoomSettings(form.value(), listing);
        form.setOptions(Json(official.options()));
    } catch (const core::ApiFailure &failure) {
        form.setMessage(failure.message());
    }
}

} // namespace settings
