#pragma once

#include "admin/service/management_service.h"
#include "payments/official_request_channel.h"

namespace payments {

// The model service editor's channel inside the management terminal: the administrator
// session's "/api/admin/official-services/llm/<name>" paths, answering the reply's "data" object.
class TerminalLlm final : public OfficialRequestChannel
{
public:
    explicit TerminalLlm(admin::ManagementService api) : m_api(std::move(api)) {}

    // Sends the path's last segment; throws core::ApiFailure "请重新读取服务配置" before sending
    // for another name or an empty account, core::FormatError when "data" is not an object.
    QCoro::Task<core::Json> officialRequest(QString siteUrl, QString method, QString path, QString account,
                                            std::optional<core::Json> body) override;

private:
    admin::ManagementService m_api;
};

} // namespace payments
