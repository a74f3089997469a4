/*
 * Cancellation is one shared gate that opens once: checks read it, and callbacks wait on it. A
 * delay adds a second gate, opened by the timer or by the cancellation, whichever is first.
 */
#include "asset_library/asset_upload_cancellation.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/failures.h"

#include <QObject>

namespace asset_library {

AssetUploadCancellation::AssetUploadCancellation() : m_gate(std::make_shared<core::Gate>()) {}

void AssetUploadCancellation::cancel()
{
    m_gate->open();
}

bool AssetUploadCancellation::cancelled() const
{
    return m_gate->isOpen();
}

void AssetUploadCancellation::check() const
{
    if (cancelled())
        throw core::ApiFailure(QStringLiteral("上传已暂停，24 小时内重新选择同一文件可继续"));
}

void AssetUploadCancellation::whenCancelled(std::function<void()> callback) const
{
    m_gate->whenOpen(std::move(callback));
}

QCoro::Task<void> AssetUploadCancellation::delay(std::chrono::milliseconds duration, const core::Clock &clock) const
{
    check();
    auto wake = std::make_shared<core::Gate>();
    // Owns the clock's timer: the wait ends with this frame, so a late tick finds nothing.
    QObject timerOwner;
    clock.callAfter(duration, &timerOwner, [wake] { wake->open(); });
    // The callback stays with the shared gate after the wait has ended, so it must not keep each
    // finished delay's gate alive.
    std::weak_ptr<core::Gate> weakWake = wake;
    m_gate->whenOpen([weakWake] {
        if (const std::shared_ptr<core::Gate> gate = weakWake.lock())
            gate->open();
    });
    co_await *wake;
    // The wake gate does not tell who opened it; this throws if it was the cancellation.
    check();
}

} // namespace asset_library
