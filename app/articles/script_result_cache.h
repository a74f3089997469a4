#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace articles {

// Results of the script worker by key, the least recently used dropped beyond a count, and the
// callers waiting for a key that is on its way (one request per key however many wait).
template<typename Result>
class ScriptResultCache
{
public:
    explicit ScriptResultCache(std::size_t capacity) : m_capacity(capacity) {}

    std::shared_ptr<const Result> find(const QString &key)
    {
        const auto found = m_done.find(key);
        if (found == m_done.end())
            return nullptr;
        m_order.splice(m_order.end(), m_order, found->second);
        return found->first;
    }

    // Notes a caller of key; true when a request for it is already on its way.
    bool wait(const QString &key, QObject *context, std::function<void()> ready)
    {
        auto &waiting = m_waiting[key];
        waiting.push_back({context, std::move(ready)});
        return waiting.size() > 1;
    }

    // Stores the result and tells the callers that still live.
    void finish(const QString &key, std::shared_ptr<const Result> result)
    {
        if (auto found = m_done.find(key); found != m_done.end())
            m_order.erase(found->second);
        m_order.push_back(key);
        m_done.insert(key, {std::move(result), std::prev(m_order.end())});
        while (m_order.size() > m_capacity) {
            m_done.remove(m_order.front());
            m_order.pop_front();
        }
        for (const Waiting &waiting : m_waiting.take(key))
            if (waiting.context && waiting.ready)
                waiting.ready();
    }

    // The context of the worker's requests: lives as long as the cache.
    QObject *owner() { return &m_owner; }

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> ready;
    };
    std::size_t m_capacity;
    std::list<QString> m_order;
    QHash<QString, std::pair<std::shared_ptr<const Result>, std::list<QString>::iterator>> m_done;
    QHash<QString, std::vector<Waiting>> m_waiting;
    QObject m_owner;
};

} // namespace articles
