#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace core {
class SiteClient;
}

namespace payments {

// The one operation through which the official service's administration panel reaches the
// site; each host gives its own.
class OfficialRequestChannel
{
public:
    virtual ~OfficialRequestChannel() = default;
    // The reply object; throws core::ApiFailure.
    virtual QCoro::Task<core::Json> officialRequest(QString siteUrl, QString method, QString path, QString account,
                                                    std::optional<core::Json> body) = 0;
};

// The operator's own channel: the official service's paths with the expected-account header.
class SiteOfficialChannel final : public OfficialRequestChannel
{
public:
    explicit SiteOfficialChannel(core::SiteClient &client) : m_client(client) {}
    QCoro::Task<core::Json> officialRequest(QString siteUrl, QString method, QString path, QString account,
                                            std::optional<core::Json> body) override;

private:
    core::SiteClient &m_client;
};

} // namespace payments
