/*
 * Gives a submission a request id that stays the same as long as its body does. prepare()
 * fingerprints the body, looks for the key's receipt in memory and then in the drafts, reuses or
 * replaces it, and returns the body with the id. complete() belongs after the site's acceptance:
 * it drops the receipt and notes the id in m_accepted, which later calls of prepare() check.
 */
#include "community/submissions/drift_submissions.h"

#include "core/device_room_storage.h"
#include "core/random_ids.h"

#include <QCryptographicHash>

namespace community {

namespace {

QString draftKey(const QString &key)
{
    return QStringLiteral("drift-receipt:") + key;
}

// The stored receipt of a key, or null when the draft is empty, unreadable or not an object.
core::Json decodeReceipt(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    try {
        core::Json receipt = core::parseJson(core::toUtf8(text), QString());
        return receipt.is_object() ? receipt : core::Json(nullptr);
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

DriftSubmissions::DriftSubmissions(core::DeviceRoomStorage &storage)
    : m_storage(storage)
{
}

QString DriftSubmissions::uuid()
{
    return core::newUuidV4();
}

QString DriftSubmissions::fingerprint(const core::Json &body)
{
    core::Json content = body;
    // Leaving the id out lets a body that already carries one, such as an earlier result of
    // prepare(), give the same fingerprint.
    if (content.is_object())
        content.erase("requestId");
    const std::string text = core::jsonDump(content);
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                                       QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

// Memory wins over the draft. A draft that cannot be read counts as no receipt, so prepare() goes
// on with a new id instead of failing.
QCoro::Task<core::Json> DriftSubmissions::receiptFor(const QString &key)
{
    if (const auto known = m_receipts.find(key); known != m_receipts.end())
        co_return known->second;
    QString stored;
    try {
        stored = co_await m_storage.draft(draftKey(key));
    } catch (const std::exception &) {
        co_return core::Json(nullptr);
    }
    co_return decodeReceipt(stored);
}

QCoro::Task<core::Json> DriftSubmissions::prepare(QString key, core::Json body)
{
    const QString print = fingerprint(body);
    core::Json receipt = co_await receiptFor(key);
    const QString requestId = core::jsonText(receipt, "requestId");
    // A receipt without a request id, or with one the site already accepted, would send a body
    // the site cannot tell apart from an earlier one.
    const bool reusable = receipt.is_object() && core::jsonText(receipt, "fingerprint") == print
        && !requestId.isEmpty() && !m_accepted.contains(requestId);
    if (!reusable)
        receipt = core::Json{{"fingerprint", core::toUtf8(print)}, {"requestId", core::toUtf8(uuid())}};
    // Set before the save is awaited: if that throws, another try with the same body finds this
    // receipt and repeats its id.
    m_receipts[key] = receipt;
    const QString receiptText = core::jsonDumpText(receipt);
    co_await m_storage.saveDraft(draftKey(key), receiptText);

    // A body that is not an object is replaced by an empty one, so the result then holds the id
    // alone.
    core::Json prepared = body.is_object() ? body : core::Json::object();
    // Assigning over an existing member would leave it where it stood; erasing it first puts the
    // id last.
    prepared.erase("requestId");
    prepared["requestId"] = receipt["requestId"];
    co_return prepared;
}

QCoro::Task<void> DriftSubmissions::complete(QString key, QString requestId)
{
    // Looks in memory only, where prepare() has put the receipt. A different id there means
    // another body was prepared under this key since, and its receipt has to stay.
    const auto known = m_receipts.find(key);
    if (known == m_receipts.end() || core::jsonText(known->second, "requestId") != requestId)
        co_return;
    m_receipts.erase(known);
    m_accepted.insert(requestId);
    // The empty text is what decodeReceipt() reads as no receipt.
    co_await m_storage.saveDraft(draftKey(key), QString());
}

} // namespace community
