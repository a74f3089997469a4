#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <map>

namespace core {
class DeviceRoomStorage;
}

namespace community {

// Keeps, per submission key, a receipt of the body last prepared (its fingerprint and request
// id) so that sending the same body again, even after a restart, repeats the request id and the
// site answers with what it already made. Receipts live as drafts "drift-receipt:" + key.
class DriftSubmissions
{
public:
    // storage must outlive the instance.
    explicit DriftSubmissions(core::DeviceRoomStorage &storage);

    // A copy of body with "requestId" (last) set to the key's receipt: the stored one when the
    // body is unchanged and the site has not accepted it yet, else a new one. The receipt is in
    // memory before it is stored; a refused store throws ApiFailure "草稿保存失败".
    QCoro::Task<core::Json> prepare(QString key, core::Json body);
    // After the site accepted the body sent with requestId: forgets the key's receipt when it
    // carries that id. A refused removal throws ApiFailure "草稿保存失败"; the id still never
    // returns from this instance.
    QCoro::Task<void> complete(QString key, QString requestId);

    // A new random version-4 UUID, lower-case 8-4-4-4-12.
    static QString uuid();
    // SHA-256 (64 lower-case hex digits) of the compact UTF-8 JSON of body without "requestId",
    // members in the body's order.
    static QString fingerprint(const core::Json &body);

private:
    QCoro::Task<core::Json> receiptFor(const QString &key);

    core::DeviceRoomStorage &m_storage;
    std::map<QString, core::Json> m_receipts;
    // Ids the site accepted: a receipt whose removal could not be stored must not be used again.
    QSet<QString> m_accepted;
};

} // namespace community
