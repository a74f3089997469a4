/*
 * Links two ends inside one process, each holding the handlers for what the other sends. A send is
 * queued on the owning messenger and runs the peer's handler on a later turn; the handler's answer
 * is queued back the same way. Both ends belong to the messenger, which wires them together once
 * both exist.
 */
#include "binary_messenger.h"

#include <QPointer>

#include <memory>

namespace platform {

class InProcessMessenger::End final : public BinaryMessenger
{
public:
    explicit End(InProcessMessenger *owner) : m_owner(owner) {}

    void connectTo(End *peer) { m_peer = peer; }

    void send(const QString &channel, const QByteArray &message, BinaryReply reply) override
    {
        End *peer = m_peer;
        // With the owner as context, Qt drops the queued call once the owner is destroyed, so the
        // raw peer pointer is not used after that.
        QMetaObject::invokeMethod(m_owner, [owner = m_owner, peer, channel, message, reply] {
            // The lookup happens at delivery, so a handler set after the send still gets the
            // message. The copy lets a handler replace or remove itself while it runs.
            const BinaryMessageHandler handler = peer->m_handlers.value(channel);
            if (!handler) {
                if (reply)
                    reply({});
                return;
            }
            handler(message, onceOnLaterTurn(owner, reply));
        }, Qt::QueuedConnection);
    }

    void setMessageHandler(const QString &channel, BinaryMessageHandler handler) override
    {
        if (handler)
            m_handlers.insert(channel, std::move(handler));
        else
            m_handlers.remove(channel);
    }

    bool hasMessageHandler(const QString &channel) const override { return m_handlers.contains(channel); }

private:
    // Handlers may answer at once or much later; the sender always hears on a later turn, and
    // only the first answer counts.
    static BinaryReply onceOnLaterTurn(InProcessMessenger *owner, BinaryReply reply)
    {
        // Shared, because copies of the returned function would otherwise each carry their own
        // flag.
        auto answered = std::make_shared<bool>(false);
        return [guard = QPointer<InProcessMessenger>(owner), reply, answered](const QByteArray &answer) {
            if (*answered || !guard)
                return;
            *answered = true;
            if (reply)
                QMetaObject::invokeMethod(guard.data(), [reply, answer] { reply(answer); }, Qt::QueuedConnection);
        };
    }

    InProcessMessenger *m_owner;
    End *m_peer = nullptr;
    QHash<QString, BinaryMessageHandler> m_handlers;
};

InProcessMessenger::InProcessMessenger(QObject *parent)
    : QObject(parent), m_app(std::make_unique<End>(this)), m_plugins(std::make_unique<End>(this))
{
    m_app->connectTo(m_plugins.get());
    m_plugins->connectTo(m_app.get());
}

// Defined here, where End is a complete type, as unique_ptr needs to delete it.
InProcessMessenger::~InProcessMessenger() = default;

BinaryMessenger &InProcessMessenger::appEnd()
{
    return *m_app;
}

BinaryMessenger &InProcessMessenger::pluginEnd()
{
    return *m_plugins;
}

} // namespace platform

#include "moc_binary_messenger.cpp"
