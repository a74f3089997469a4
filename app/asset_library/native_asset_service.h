#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace core {
class SiteRepository;
}

namespace room_engine {
class RoomController;
}

namespace asset_library {

// Account-scoped requests of the asset library: every answer is checked against the scope (site
// origin and account) noted when the request was sent, so that a reply meant for one account
// never reaches a page that has switched to another.
class NativeAssetService
{
public:
    // controller must outlive the service and every request it started.
    explicit NativeAssetService(room_engine::RoomController &controller);
    ~NativeAssetService();

    core::SiteRepository &repository() const { return *m_repository; }
    // The repository's scope; "" while the site address is not a valid one.
    QString scope() const;

    // One request to the current site; the whole reply envelope. Failures of the site pass on
    // unchanged; when the scope changed while it waited the answer is dropped with ApiFailure
    // "账号已切换，请重试" (409).
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {});

private:
    room_engine::RoomController &m_controller;
    // Shared with requests under way, which may outlive the service.
    std::shared_ptr<core::SiteRepository> m_repository;
};

} // namespace asset_library
