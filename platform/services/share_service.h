#pragma once

#include <QCoro/QCoroTask>
#include <QRect>
#include <QString>

namespace platform {

struct ShareRequest
{
    QString text;
    QString subject;
    // Where on screen the sheet would point, where the platform has a sheet.
    QRect anchor;
};

enum class ShareStatus { Success, Dismissed, Unavailable };

struct ShareResult
{
    ShareStatus status = ShareStatus::Unavailable;
    // The desktop has no share sheet: the text went to the clipboard, and the caller tells the
    // user so.
    bool copiedToClipboard = false;
};

class ShareService
{
public:
    virtual ~ShareService() = default;
    virtual QCoro::Task<ShareResult> share(ShareRequest request) = 0;
};

} // namespace platform
