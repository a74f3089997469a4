#include "core/site/site_answer_reader.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace core {
namespace {

// A free coroutine, not a lambda: a lambda's captures die with the closure at the first wait.
QCoro::Task<Json> readAnswer(QByteArray body)
{
    if (body.size() <= SiteAnswerReader::kWorkerBytes)
        co_return parseJsonOrDiscarded(body);
    // Handed over by pointer: the future gives out copies of its result, and a copy of a large
    // document on the UI thread is what this avoids.
    QFuture<std::shared_ptr<Json>> reading =
        QtConcurrent::run([body] { return std::make_shared<Json>(parseJsonOrDiscarded(body)); });
    const std::shared_ptr<Json> parsed = co_await reading;
    co_return std::move(*parsed);
}

} // namespace

QCoro::Task<Json> SiteAnswerReader::read(QByteArray body)
{
    return m_order.run(QString(), [body = std::move(body)] { return readAnswer(body); });
}

} // namespace core
