/*
 * Sends one part of an upload as an HTTP PUT and completes normally only when the site answers
 * with success. The account scope and cookie are taken before sending and compared again after the
 * answer, because the user may switch accounts while the coroutine is suspended. Cancelling the
 * run aborts the reply in flight.
 */
#include "asset_library/asset_upload_run_p.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace asset_library {

namespace {

// A part's answer may take as long as the site needs to store it; only the body has a limit.
constexpr std::chrono::milliseconds kNoHeadLimit = std::chrono::hours(24 * 24);

} // namespace

QCoro::Task<void> sendAssetPart(std::shared_ptr<AssetUploadRun> run, QString path, QByteArray bytes, QString hash)
{
    core::Session &controller = run->controller;
    const QString scope = repositoryScope(*run->repository);
    core::SiteClient &client = controller.siteClient();
    const std::optional<QString> cookie = client.cookie();

    const QUrl site = core::endpointUri(controller.settings().siteUrl);
    // resolved() lets an absolute path replace the site's host altogether, which is why the origin
    // is compared below and not assumed.
    const QUrl url = site.resolved(QUrl(path));
    const QString origin = core::originOf(site);
    // The session cookie goes only to the site's own upload paths.
    if (core::originOf(url) != origin || !url.path().startsWith(QLatin1String("/api/assets/uploads/")))
        throw core::ApiFailure(QStringLiteral("无效的附件上传地址"));

    // Declared before the reply and its closer, so it is destroyed after them; the reply belongs
    // to this manager.
    std::unique_ptr<QNetworkAccessManager> manager(run->timings.networkManagers ? run->timings.networkManagers(nullptr)
                                                                                : core::newNetworkManager(nullptr));
    // Stops a run that is already cancelled before any request goes out; the abort callback is
    // registered only after put().
    run->cancellation.check();
    QNetworkRequest request = core::manualRequest(url);
    request.setRawHeader("Content-Type", "application/octet-stream");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Origin", origin.toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("X-Upload-SHA256", hash.toLatin1());
    if (cookie && !cookie->isEmpty())
        request.setRawHeader("Cookie", cookie->toUtf8());

    QPointer<QNetworkReply> reply = manager->put(request, bytes);
    core::ReplyCloser closer{reply};
    // The callback may outlive this coroutine, so it holds a QPointer, which turns null once the
    // reply is deleted.
    run->cancellation.whenCancelled([reply] {
        if (reply)
            reply->abort();
    });
    const int status = co_await core::replyStatus(reply, kNoHeadLimit);
    const QByteArray body = co_await core::readReplyBody(reply, run->timings.partAnswerIdle,
                                                         core::SiteClient::kMaxResponseBytes,
                                                         QStringLiteral("上传响应异常（HTTP %1）").arg(status));

    // Must precede the 401 handling: an answer to the old cookie would otherwise expire the
    // session of the account switched to.
    if (repositoryScope(*run->repository) != scope || client.cookie() != cookie)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
    if (status == 401)
        controller.expireSession();
    const core::Json answer = core::parseJsonOrDiscarded(body);
    if (!answer.is_object())
        throw core::ApiFailure(QStringLiteral("上传响应异常（HTTP %1）").arg(status), status);
    // A good status is not enough: 200 with success false still throws, with the site's message
    // or, if that is null, the general text.
    if (status > 299 || core::jsonMember(answer, "success") != true) {
        const core::Json &message = core::jsonMember(answer, "message");
        throw core::ApiFailure(message.is_null() ? QStringLiteral("上传失败") : core::jsonScalarText(message), status);
    }
}

} // namespace asset_library
