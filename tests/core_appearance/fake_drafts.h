#pragma once

#include "core/appearance/stored_choice_controller.h"
#include "core/async.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace appearance_test {

// Drafts in memory whose reads can be held open, so a test can act while a restore waits.
class FakeDrafts final : public core::DraftAccess
{
public:
    QCoro::Task<QString> draft(QString key) override
    {
        ++reads;
        // The value as it was when the read began: a write made while the read is held must
        // not leak into it.
        const QString value = values.value(key);
        if (holdReads) {
            std::shared_ptr<core::Gate> gate = readGate;
            co_await *gate;
        }
        if (failReads)
            throw std::runtime_error("read failed");
        co_return value;
    }

    QCoro::Task<void> saveDraft(QString key, QString text) override
    {
        // Every write waits on the event loop, as a real store would; writeDelaysMs lets an
        // earlier write take longer than a later one.
        const int wait = writeDelaysMs.isEmpty() ? 0 : writeDelaysMs.takeFirst();
        co_await core::delay(std::chrono::milliseconds(wait));
        if (failWrites)
            throw std::runtime_error("write failed");
        values.insert(key, text);
        writes.append(key + QLatin1Char('=') + text);
    }

    void releaseReads() { readGate->open(); }

    QHash<QString, QString> values;
    QStringList writes;
    QList<int> writeDelaysMs;
    int reads = 0;
    bool holdReads = false;
    bool failReads = false;
    bool failWrites = false;
    std::shared_ptr<core::Gate> readGate = std::make_shared<core::Gate>();
};

} // namespace appearance_test
