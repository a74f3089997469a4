#pragma once

#include "share_service.h"

namespace platform {

// Sharing on the Linux desktop: the shared text (with its link) is copied to the clipboard.
class ClipboardShareService final : public ShareService
{
public:
    QCoro::Task<ShareResult> share(ShareRequest request) override;
};

} // namespace platform
