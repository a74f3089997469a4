#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

using BinaryReply = std::function<void(const QByteArray &reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray &message, BinaryReply reply)>;

// One end of the channel transport between App and the plug-ins: messages sent on a channel
// reach the handler of that channel at the other end.
class BinaryMessenger
{
public:
    BinaryMessenger() = default;
    BinaryMessenger(const BinaryMessenger &) = delete;
    BinaryMessenger &operator=(const BinaryMessenger &) = delete;
    virtual ~BinaryMessenger() = default;
    // Delivers message on a later turn of the event loop. reply, when given, gets the answer on a
    // later turn as well: an empty answer when nobody handles the channel.
    virtual void send(const QString &channel, const QByteArray &message, BinaryReply reply = {}) = 0;
    // Replaces the handler of channel at this end; an empty handler removes it.
    virtual void setMessageHandler(const QString &channel, BinaryMessageHandler handler) = 0;
    virtual bool hasMessageHandler(const QString &channel) const = 0;

    // Expires as this end is destroyed: whoever keeps the end across a wait checks it after the
    // wait instead of trusting the pointer.
    std::weak_ptr<const char> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const char> m_lifetime = std::make_shared<const char>(0);
};

// The engine's messenger inside one process: an App end and a plug-in end. Everything runs on
// the thread that owns it (the UI thread); a plug-in that works elsewhere replies from there.
// Deliveries still queued when it is destroyed are dropped.
class InProcessMessenger final : public QObject
{
    Q_OBJECT
public:
    explicit InProcessMessenger(QObject *parent = nullptr);
    ~InProcessMessenger() override;

    BinaryMessenger &appEnd();
    BinaryMessenger &pluginEnd();

private:
    class End;
    std::unique_ptr<End> m_app;
    std::unique_ptr<End> m_plugins;
};

} // namespace platform
