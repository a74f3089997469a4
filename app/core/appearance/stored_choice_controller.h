#pragma once

#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace core {

class DeviceRoomStorage;

// Where a stored choice lives: one draft of the device store. A failed read or write throws.
class DraftAccess
{
public:
    virtual ~DraftAccess() = default;
    virtual QCoro::Task<QString> draft(QString key) = 0;
    virtual QCoro::Task<void> saveDraft(QString key, QString text) = 0;
};

// The drafts of the device store; storage must outlive every user of the result.
std::shared_ptr<DraftAccess> deviceDrafts(DeviceRoomStorage &storage);

// The shared life of a user choice kept as one draft (language, appearance, season): the
// restore reads it once, writes are chained in call order, and a restore that ends after the
// user chose changes nothing. Subclasses say how a stored text applies and what a choice is.
class StoredChoiceController : public QObject
{
    Q_OBJECT

public:
    ~StoredChoiceController() override;

    // The first call starts reading the stored choice; every call completes when that
    // restore has ended. Never fails.
    QCoro::Task<void> restore();

    // Stops every later change: a restore still reading changes nothing, listeners are
    // released. Writes already queued still run.
    virtual void dispose();

    bool isDisposed() const { return m_disposed; }
    // Accepted choices in this run.
    int choices() const { return m_choices; }
    const QString &draftKey() const { return m_draftKey; }

signals:
    void changed();

protected:
    StoredChoiceController(std::shared_ptr<DraftAccess> drafts, QString draftKey, QObject *parent);

    // A restore read text (a failed read reads as "") while no choice was made.
    virtual void applyStored(const QString &stored) = 0;

    void noteChoice() { ++m_choices; }
    // Queues a write of text behind the earlier ones; true when it was stored. A failed write
    // never stops the ones after it.
    QCoro::Task<bool> storeChoice(QString text);

private:
    QCoro::Task<void> runRestore(std::shared_ptr<Gate> finished);

    std::shared_ptr<DraftAccess> m_drafts;
    QString m_draftKey;
    WriteChain m_writes;
    std::shared_ptr<Gate> m_restored;
    AliveGuard m_alive;
    int m_choices = 0;
    bool m_disposed = false;
};

} // namespace core
