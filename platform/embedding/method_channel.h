#pragma once

#include "binary_messenger.h"
#include "standard_method_codec.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace platform {

// The other end answered a call with an error envelope.
class MethodCallError : public PlatformError
{
public:
    explicit MethodCallError(MethodError error);
    const MethodError &error() const { return m_error; }

private:
    MethodError m_error;
};

// Nobody at the other end handles the channel, or its handler does not implement the method.
class MissingPluginError : public PlatformError
{
public:
    explicit MissingPluginError(QString message) : PlatformError("MissingPluginError", std::move(message)) {}
};

// The answer to one incoming call. Only the first answer is sent.
class MethodResult
{
public:
    explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}

    void success(const EncodableValue &result = {});
    void error(const QString &code, const std::optional<QString> &message = std::nullopt,
               const EncodableValue &details = {});
    void notImplemented();
    bool hasAnswered() const { return m_answered; }

private:
    void answer(const QByteArray &envelope);

    BinaryReply m_reply;
    bool m_answered = false;
};

using MethodCallHandler = std::function<void(const MethodCall &call, std::shared_ptr<MethodResult> result)>;

// A named channel that carries method calls in the standard method codec. A channel may outlive
// its messenger: it then sends nothing, and invoke() fails with MissingPluginError.
class MethodChannel
{
public:
    MethodChannel(BinaryMessenger &messenger, QString name);
    // Removes the handler this channel installed, so no call reaches a destroyed receiver.
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return m_name; }

    // An empty handler stops handling calls. A call that cannot be decoded is answered with the
    // error "invalid-method-call" and never reaches the handler.
    void setMethodCallHandler(MethodCallHandler handler);

    // onResponse gets the decoded answer; a malformed answer arrives as a MethodError with the
    // code "invalid-envelope".
    void invokeMethod(const QString &method, const EncodableValue &arguments,
                      std::function<void(MethodResponse)> onResponse);
    // Throws MethodCallError, MissingPluginError or CodecError.
    QCoro::Task<EncodableValue> invoke(QString method, EncodableValue arguments = {});

private:
    bool messengerGone() const { return m_messengerLifetime.expired(); }

    BinaryMessenger &m_messenger;
    std::weak_ptr<const char> m_messengerLifetime;
    QString m_name;
    bool m_handling = false;
};

} // namespace platform
