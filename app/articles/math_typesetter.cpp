#include "articles/math_typesetter.h"

#include "articles/article_script_worker.h"

#include <QHash>
#include <QPointer>

#include <list>

namespace articles {

namespace {

struct Pending
{
    QPointer<QObject> context;
    std::function<void()> ready;
};

class MathCache
{
public:
    std::shared_ptr<const TypesetMath> find(const QString &key)
    {
        const auto found = m_done.find(key);
        if (found == m_done.end())
            return nullptr;
        m_order.remove(key);
        m_order.push_back(key);
        return *found;
    }

    void insert(const QString &key, std::shared_ptr<const TypesetMath> math)
    {
        m_done.insert(key, std::move(math));
        m_order.push_back(key);
        while (m_order.size() > 1024) {
            m_done.remove(m_order.front());
            m_order.pop_front();
        }
    }

    // Whether a request for key is already on its way.
    bool wait(const QString &key, Pending pending)
    {
        auto &waiting = m_waiting[key];
        waiting.push_back(std::move(pending));
        return waiting.size() > 1;
    }

    std::vector<Pending> take(const QString &key) { return m_waiting.take(key); }

private:
    QHash<QString, std::shared_ptr<const TypesetMath>> m_done;
    std::list<QString> m_order;
    QHash<QString, std::vector<Pending>> m_waiting;
};

MathCache &cache()
{
    static MathCache instance;
    return instance;
}

QObject *cacheOwner()
{
    static QObject owner;
    return &owner;
}

} // namespace

std::shared_ptr<const TypesetMath> typesetMath(const QString &tex, bool display, double fontPixels, QObject *context,
                                               std::function<void()> ready)
{
    const QString key = QString::number(fontPixels) + (display ? u'D' : u'T') + tex;
    if (auto found = cache().find(key))
        return found;
    if (cache().wait(key, {context, std::move(ready)}))
        return nullptr;
    ArticleScriptWorker::typeset(tex, display, cacheOwner(), [key, fontPixels](ArticleScriptWorker::Typeset result) {
        auto math = std::make_shared<TypesetMath>();
        math->failed = !result.error.isEmpty() || result.html.isEmpty();
        if (!math->failed)
            math->box = layoutKatexHtml(result.html, fontPixels);
        cache().insert(key, std::move(math));
        for (const Pending &pending : cache().take(key))
            if (pending.context && pending.ready)
                pending.ready();
    });
    return nullptr;
}

} // namespace articles
