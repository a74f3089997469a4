/*
 * Stands in for the official service in tests. A test sets replies or refusals by method and path,
 * hands the channel to the code under test, and then inspects the recorded calls. Holding the
 * channel keeps requests pending so that busy states can be observed.
 */
#pragma once

#include "core/failures.h"
#include "core/json.h"
#include "payments/official_request_channel.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QList>

#include <chrono>

namespace payments_test {

struct OfficialCall
{
    QString method;
    QString path;
    QString account;
    std::optional<core::Json> body;
};

// Answers each "METHOD path" with the reply or refusal set for it and records every call; while
// held, answers wait until released.
class RecordingOfficialChannel final : public payments::OfficialRequestChannel
{
public:
    void reply(const QString &method, const QString &path, core::Json body)
    {
        m_replies.insert(method + u' ' + path, std::move(body));
        // The latest setting wins: a refusal is looked up before a reply, so it has to be removed
        // here, while refuse can leave the old reply stored.
        m_refusals.remove(method + u' ' + path);
    }
    void refuse(const QString &method, const QString &path, const QString &message)
    {
        m_refusals.insert(method + u' ' + path, message);
    }
    void hold(bool held) { m_held = held; }

    QCoro::Task<core::Json> officialRequest(QString siteUrl, QString method, QString path, QString account,
                                            std::optional<core::Json> body) override
    {
        Q_UNUSED(siteUrl);
        // Recorded before any waiting, so count already includes a call that is still held.
        calls.append({method, path, account, body});
        const QString key = method + u' ' + path;
        while (m_held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Looked up after the hold, so an answer set while the call waits is the one it gets. An
        // unset key yields an empty object.
        if (m_refusals.contains(key))
            throw core::ApiFailure(m_refusals.value(key), 409);
        co_return m_replies.value(key, core::Json::object());
    }

    qsizetype count(const QString &method, const QString &path) const
    {
        return std::count_if(calls.cbegin(), calls.cend(),
                             [&](const OfficialCall &call) { return call.method == method && call.path == path; });
    }

    QList<OfficialCall> calls;

private:
    QHash<QString, core::Json> m_replies;
    QHash<QString, QString> m_refusals;
    bool m_held = false;
};

} // namespace payments_test
