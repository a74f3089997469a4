/*
 * Sends site requests for the signed-in account and starts asset uploads, both tied to a scope
 * that tells accounts apart. The service owns one repository that reads the account and site
 * address from the session at the time of use. request and moderator go through scopedSiteRequest,
 * which refuses a reply if the scope changed during the wait; upload packs the shared state into a
 * run and hands it on.
 */
#include "asset_library/native_asset_service.h"

#include "asset_library/asset_upload_run_p.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/site/site_repository.h"

namespace asset_library {

// A FormatError becomes an empty scope, so callers can compare scopes without handling it; other
// exceptions pass through.
QString repositoryScope(const core::SiteRepository &repository)
{
    try {
        return repository.scope();
    } catch (const core::FormatError &) {
        return {};
    }
}

// Holds the repository by shared_ptr, so it survives the wait even if the service does not. The
// session is only a reference and must outlive the request.
QCoro::Task<core::Json> scopedSiteRequest(core::Session &controller,
                                          std::shared_ptr<core::SiteRepository> repository, QString method,
                                          QString path, std::optional<core::Json> body)
{
    const QString scopeAtStart = repositoryScope(*repository);
    core::SiteClient &client = controller.siteClient();
    const QString siteUrl = controller.settings().siteUrl;
    core::Json reply = co_await client.request(siteUrl, method, path, std::move(body));
    // The request has been answered by now, so this error does not mean that the site left a
    // change undone.
    if (repositoryScope(*repository) != scopeAtStart)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
    co_return reply;
}

NativeAssetService::NativeAssetService(core::Session &controller, AssetUploadTimings timings)
    : m_controller(controller), m_timings(std::move(timings))
{
    // The callbacks below keep this pointer, so the session must outlive every holder of the
    // repository.
    core::Session *owner = &controller;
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
    return repositoryScope(*m_repository);
}

QCoro::Task<core::Json> NativeAssetService::request(QString method, QString path, std::optional<core::Json> body)
{
    return scopedSiteRequest(m_controller, m_repository, std::move(method), std::move(path), std::move(body));
}

QCoro::Task<bool> NativeAssetService::moderator()
{
    // Guests and expired sessions get false without a request. A failed request throws instead of
    // counting as no.
    if (!m_controller.account() || m_controller.isExpired())
        co_return false;
    const core::Json reply = co_await scopedSiteRequest(m_controller, m_repository, QStringLiteral("GET"),
                                                        QStringLiteral("/api/user/profile"), std::nullopt);
    const core::Json &data = core::jsonMember(reply, "data");
    const core::Json &role = core::jsonMember(data, "role");
    co_return core::isText(role, "admin") || core::isText(role, "super_admin");
}

QCoro::Task<core::Json> NativeAssetService::upload(AssetUploadFile file, AssetUploadCancellation cancellation,
                                                   AssetUploadOptions options)
{
    // Timings without a clock of their own use the system clock.
    const core::Clock &clock = m_timings.clock ? *m_timings.clock : core::Clock::system();
    auto run = std::make_shared<AssetUploadRun>(AssetUploadRun{
        .controller = m_controller,
        .repository = m_repository,
        .timings = m_timings,
        .clock = clock,
        .cancellation = std::move(cancellation),
        .onProgress = std::move(options.onProgress),
        .scope = {},
    });
    return runAssetUpload(std::move(run), std::move(file), std::move(options.storage));
}

} // namespace asset_library
