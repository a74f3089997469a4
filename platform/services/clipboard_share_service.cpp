/*
 * Copies the request's text to the clipboard and reports the outcome; with empty text or no
 * clipboard it changes nothing and answers Unavailable.
 */
#include "clipboard_share_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace platform {

QCoro::Task<ShareResult> ClipboardShareService::share(ShareRequest request)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (request.text.isEmpty() || !clipboard)
        co_return ShareResult{ShareStatus::Unavailable, false};
    clipboard->setText(request.text);
    co_return ShareResult{ShareStatus::Success, true};
}

} // namespace platform
