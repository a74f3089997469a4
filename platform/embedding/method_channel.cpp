/*
 * Carries method calls over a BinaryMessenger in both directions. Incoming messages are decoded
 * and given to the installed handler with a shared MethodResult, which sends the first answer and
 * drops later ones. Outgoing calls are encoded and sent; the reply is decoded either for a
 * callback or, in the coroutine form, into a PendingResponse shared by the reply lambda and the
 * waiting coroutine. The messenger is held only by reference, so after construction it is used
 * only once messengerGone() has been ruled out.
 */
#include "method_channel.h"

#include <coroutine>

namespace platform {
namespace {

// Owned jointly by the reply lambda and the coroutine, so it stays valid whichever of them goes
// away first.
struct PendingResponse
{
    std::optional<MethodResponse> response;
    QString malformed; // why the answer could not be decoded
    // Null until the coroutine suspends. A reply delivered while send() is still running therefore
    // resumes nothing, and await_ready() then finds the response and skips the suspension.
    std::coroutine_handle<> waiter;
};

struct ResponseAwaiter
{
    std::shared_ptr<PendingResponse> pending;

    bool await_ready() const noexcept { return pending->response.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pending->waiter = waiter; }
    MethodResponse await_resume() { return std::move(*pending->response); }
};

QString describe(const MethodError &error)
{
    return error.message ? QStringLiteral("%1: %2").arg(error.code, *error.message) : error.code;
}

} // namespace

// The base class is initialised before m_error, so describe() reads the error before it is moved
// from.
MethodCallError::MethodCallError(MethodError error)
    : PlatformError("MethodCallError", describe(error)), m_error(std::move(error))
{
}

void MethodResult::answer(const QByteArray &envelope)
{
    if (m_answered)
        return;
    // Set before the reply runs, so a second answer made from within m_reply is dropped too.
    m_answered = true;
    if (m_reply)
        m_reply(envelope);
}

void MethodResult::success(const EncodableValue &result)
{
    answer(StandardMethodCodec::encodeSuccessEnvelope(result));
}

void MethodResult::error(const QString &code, const std::optional<QString> &message, const EncodableValue &details)
{
    answer(StandardMethodCodec::encodeErrorEnvelope({code, message, details}));
}

void MethodResult::notImplemented()
{
    answer({});
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name)
    : m_messenger(messenger), m_messengerLifetime(messenger.lifetime()), m_name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // Without the m_handling test, destroying a channel that only sends would also clear a handler
    // installed for the same name through another channel.
    if (m_handling && !messengerGone())
        m_messenger.setMessageHandler(m_name, {});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (messengerGone())
        return;
    m_handling = bool(handler);
    if (!handler) {
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_messenger.setMessageHandler(m_name, [handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
        // Shared so that the handler can keep it and answer after it has returned.
        auto result = std::make_shared<MethodResult>(std::move(reply));
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError &failure) {
            result->error(QStringLiteral("invalid-method-call"), failure.message());
            return;
        }
        handler(call, result);
    });
}

void MethodChannel::invokeMethod(const QString &method, const EncodableValue &arguments,
                                 std::function<void(MethodResponse)> onResponse)
{
    if (messengerGone())
        return;
    BinaryReply reply;
    if (onResponse) {
        reply = [onResponse = std::move(onResponse)](const QByteArray &envelope) {
            MethodResponse response;
            try {
                response = StandardMethodCodec::decodeEnvelope(envelope);
            } catch (const CodecError &failure) {
                response = MethodError{QStringLiteral("invalid-envelope"), failure.message(), {}};
            }
            onResponse(std::move(response));
        };
    }
    m_messenger.send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}), std::move(reply));
}

namespace {

// Sends the call and hands back where its answer will land.
std::shared_ptr<PendingResponse> sendCall(BinaryMessenger &messenger, const QString &channel, const QString &method,
                                          const EncodableValue &arguments)
{
    auto pending = std::make_shared<PendingResponse>();
    messenger.send(channel, StandardMethodCodec::encodeMethodCall({method, arguments}),
                   [pending](const QByteArray &envelope) {
                       try {
                           pending->response = StandardMethodCodec::decodeEnvelope(envelope);
                       } catch (const CodecError &failure) {
                           // A response must be stored even here, since await_resume()
                           // dereferences it. invoke() looks at malformed first, so this
                           // placeholder is not reported as a missing implementation.
                           pending->response = MethodNotImplemented{};
                           pending->malformed = failure.message();
                       }
                       // The stored handle is emptied before the coroutine runs on, so the same
                       // suspension is not resumed twice.
                       if (auto waiter = std::exchange(pending->waiter, {}))
                           waiter.resume();
                   });
    return pending;
}

} // namespace

QCoro::Task<EncodableValue> MethodChannel::invoke(QString method, EncodableValue arguments)
{
    // Copied into the coroutine frame, so that the error text built after the wait does not read a
    // channel that may have been destroyed meanwhile.
    const QString channel = m_name;
    if (messengerGone())
        throw MissingPluginError(QStringLiteral("the messenger of channel %1 is gone").arg(channel));
    const std::shared_ptr<PendingResponse> pending = sendCall(m_messenger, channel, method, arguments);
    // A named awaiter, not a temporary (docs/coroutines.md).
    ResponseAwaiter awaiter{pending};
    MethodResponse response = co_await awaiter;
    if (!pending->malformed.isEmpty())
        throw CodecError(pending->malformed);
    if (auto *error = std::get_if<MethodError>(&response))
        throw MethodCallError(std::move(*error));
    if (std::holds_alternative<MethodNotImplemented>(response))
        throw MissingPluginError(QStringLiteral("no implementation of %1 on channel %2").arg(method, channel));
    co_return std::get<EncodableValue>(std::move(response));
}

} // namespace platform
