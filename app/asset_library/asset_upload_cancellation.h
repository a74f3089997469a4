#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace core {
class Clock;
class Gate;
} // namespace core

namespace asset_library {

// A one-shot stop signal shared between the owner of an upload and the upload. Copies share one
// signal; it cannot be reset.
class AssetUploadCancellation
{
public:
    AssetUploadCancellation();

    // Stops the upload: the part in flight is aborted and any wait ends at once. Later calls do
    // nothing.
    void cancel();
    bool cancelled() const;
    // Throws ApiFailure "上传已暂停，24 小时内重新选择同一文件可继续" once cancelled.
    void check() const;
    // Waits for duration on clock, or until cancel, whichever comes first; then check().
    QCoro::Task<void> delay(std::chrono::milliseconds duration, const core::Clock &clock) const;
    // Runs callback from the event loop once cancelled.
    void whenCancelled(std::function<void()> callback) const;

private:
    std::shared_ptr<core::Gate> m_gate;
};

} // namespace asset_library
