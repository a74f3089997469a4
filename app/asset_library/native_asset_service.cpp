#include "asset_library/native_asset_service.h"

#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/site/site_repository.h"
#include "room_engine/room_controller.h"

namespace asset_library {

namespace {

QString scopeOf(const core::SiteRepository &repository)
{
    try {
        return repository.scope();
    } catch (const core::FormatError &) {
        return {};
    }
}

} // namespace

NativeAssetService::NativeAssetService(room_engine::RoomController &controller) : m_controller(controller)
{
    room_engine::RoomController *owner = &controller;
    // The account id stays while the session is expired: the scope follows the account, not the
    // session, so an expiry alone does not move drafts or uploads to the guest scope.
    m_repository = std::make_shared<core::SiteRepository>(
        [owner]() -> std::optional<QString> {
            const std::optional<core::Account> &account = owner->account();
            return account ? std::optional<QString>(account->id) : std::nullopt;
        },
        controller.siteClient(), [owner] { return owner->settings().siteUrl; }, controller.storage());
}

NativeAssetService::~NativeAssetService() = default;

QString NativeAssetService::scope() const
{
    return scopeOf(*m_repository);
}

QCoro::Task<core::Json> NativeAssetService::request(QString method, QString path, std::optional<core::Json> body)
{
    const std::shared_ptr<core::SiteRepository> repository = m_repository;
    const QString scopeAtStart = scopeOf(*repository);
    core::SiteClient &client = m_controller.siteClient();
    const QString siteUrl = m_controller.settings().siteUrl;
    core::Json reply = co_await client.request(siteUrl, method, path, std::move(body));
    if (scopeOf(*repository) != scopeAtStart)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
    co_return reply;
}

} // namespace asset_library
