/*
 * Runs the reading and writing of one stored choice so that neither can undo what the user does
 * meanwhile. restore starts a single read and lets each caller wait on the same gate; runRestore
 * passes the text to applyStored only if the controller is still alive, not disposed and without a
 * choice. storeChoice queues its writes on m_writes and reports failure as false instead of
 * throwing.
 */
#include "core/appearance/stored_choice_controller.h"

#include "core/async.h"
#include "core/core_logging.h"
#include "core/device_room_storage.h"
#include "core/failures.h"

#include "failure.h"

namespace core {

namespace {

class DeviceDrafts final : public DraftAccess
{
public:
    explicit DeviceDrafts(DeviceRoomStorage &storage) : m_storage(storage) {}
    QCoro::Task<QString> draft(QString key) override { return m_storage.draft(std::move(key)); }
    QCoro::Task<void> saveDraft(QString key, QString text) override
    {
        return m_storage.saveDraft(std::move(key), std::move(text));
    }

private:
    DeviceRoomStorage &m_storage;
};

// The parameters are values because the coroutine outlives the call that starts it; with its own
// copies, a queued write needs nothing from the controller.
QCoro::Task<bool> writeDraft(std::shared_ptr<DraftAccess> drafts, QString key, QString text)
{
    try {
        co_await drafts->saveDraft(key, text);
        co_return true;
    } catch (...) {
        core::logFailure(lcCore(), QtDebugMsg, "choice not stored", std::current_exception());
        co_return false;
    }
}

} // namespace

std::shared_ptr<DraftAccess> deviceDrafts(DeviceRoomStorage &storage)
{
    return std::make_shared<DeviceDrafts>(storage);
}

StoredChoiceController::StoredChoiceController(std::shared_ptr<DraftAccess> drafts, QString draftKey,
                                               QObject *parent)
    : QObject(parent), m_drafts(std::move(drafts)), m_draftKey(std::move(draftKey))
{
}

StoredChoiceController::~StoredChoiceController() = default;

QCoro::Task<void> StoredChoiceController::restore()
{
    if (!m_restored) {
        // The gate is set before the read starts, so a later call finds it and does not read
        // again.
        m_restored = std::make_shared<Gate>();
        runRestore(m_restored);
    }
    return awaitGate(m_restored);
}

QCoro::Task<void> StoredChoiceController::runRestore(std::shared_ptr<Gate> finished)
{
    // Opens the gate on every way out, early returns included; otherwise callers of restore would
    // wait forever. It shares ownership of the gate and so does not need the controller.
    struct Finish
    {
        std::shared_ptr<Gate> gate;
        ~Finish() { gate->open(); }
    } finish{finished};

    if (m_disposed || m_choices != 0)
        co_return;
    const AliveToken alive = m_alive.token();
    const int choicesBefore = m_choices;
    std::shared_ptr<DraftAccess> drafts = m_drafts;
    QString stored;
    try {
        stored = co_await drafts->draft(m_draftKey);
    } catch (...) {
        core::logFailure(lcCore(), QtDebugMsg, "stored choice unreadable", std::current_exception());
        stored.clear();
    }
    // The user may have chosen, or the controller gone, while the store was read.
    if (!alive || m_disposed || m_choices != choicesBefore)
        co_return;
    applyStored(stored);
}

QCoro::Task<bool> StoredChoiceController::storeChoice(QString text)
{
    std::shared_ptr<DraftAccess> drafts = m_drafts;
    QString key = m_draftKey;
    return m_writes.run(m_draftKey, [drafts, key, text] { return writeDraft(drafts, key, text); });
}

void StoredChoiceController::dispose()
{
    m_disposed = true;
    m_alive.expire();
    disconnect(this, &StoredChoiceController::changed, nullptr, nullptr);
}

} // namespace core

#include "moc_stored_choice_controller.cpp"
