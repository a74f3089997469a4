#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace room_screens {

// Rebuilds a region only when the values it shows change, although the object it observes
// announces every change of its own. T is a record with a defaulted == of exactly those values;
// what must compare by identity (a turn list, an options map) goes in as a handle (a pointer),
// so equal contents in a new object still count as a change.
//
// Lives as a member of the region's widget, which is also the connection's context: the
// subscription ends with the widget at the latest.
template<typename T>
class RoomSelector
{
public:
    using Select = std::function<T()>;
    using Rebuild = std::function<void()>;

    template<typename Sender, typename Signal>
    RoomSelector(QObject *context, const Sender *listenable, Signal changed, Select select, Rebuild rebuild)
        : m_context(context), m_select(std::move(select)), m_rebuild(std::move(rebuild))
    {
        subscribe(listenable, changed);
        m_value = m_select();
    }
    ~RoomSelector() { QObject::disconnect(m_connection); }
    RoomSelector(const RoomSelector &) = delete;
    RoomSelector &operator=(const RoomSelector &) = delete;

    const T &value() const { return m_value; }

    // New inputs from the owner: the subscription moves only to another listenable, the value is
    // selected again in every case. The owner rebuilds after an input change itself.
    template<typename Sender, typename Signal>
    void setInputs(const Sender *listenable, Signal changed, Select select)
    {
        if (listenable != m_listenable) {
            QObject::disconnect(m_connection);
            subscribe(listenable, changed);
        }
        m_select = std::move(select);
        m_value = m_select();
    }

private:
    template<typename Sender, typename Signal>
    void subscribe(const Sender *listenable, Signal changed)
    {
        m_listenable = listenable;
        m_connection = QObject::connect(listenable, changed, m_context, [this] { selectAgain(); });
    }

    void selectAgain()
    {
        T value = m_select();
        if (value == m_value)
            return;
        m_value = std::move(value);
        m_rebuild();
    }

    QObject *m_context;
    const QObject *m_listenable = nullptr;
    QMetaObject::Connection m_connection;
    Select m_select;
    Rebuild m_rebuild;
    T m_value{};
};

} // namespace room_screens
