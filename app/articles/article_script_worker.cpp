/*
 * Moves highlighting and typesetting off the UI thread. A public call is packed into a function,
 * queued to a ScriptHost living on a worker thread, and its result is queued back to the
 * application object. The thread and the host are made by the first call and last until the
 * application quits. Requests are handled one at a time from the worker's event queue, so a slow
 * one delays those behind it.
 */
#include "articles/article_script_worker.h"

#include "articles/articles_logging.h"
#include "articles/scripts/article_script_engine.h"
#include "core/failures.h"
#include "failure.h"
#include "services/lazy_module.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <memory>

namespace articles {

namespace {

// Lives on the worker thread and owns the engine there, loading its module at the first request.
class ScriptHost : public QObject
{
public:
    std::optional<QString> highlight(const QString &language, const QString &code)
    {
        ArticleScriptEngine *scripts = engine();
        return scripts ? scripts->highlight(language, code) : std::nullopt;
    }

    // Without an engine the reason travels in the error member and the HTML stays empty; highlight
    // can only answer with an empty optional.
    ArticleScriptWorker::Typeset typeset(const QString &tex, bool display)
    {
        ArticleScriptEngine *scripts = engine();
        if (!scripts)
            return {QString(), QStringLiteral("KaTeX is not available")};
        return scripts->typeset(tex, display);
    }

private:
    // Tries once to make the engine. An exception or a null from the factory sets m_failed, and
    // later requests then get null at once instead of loading the module again.
    ArticleScriptEngine *engine()
    {
        if (!m_engine && !m_failed) {
            // An exception must not leave this call, as Qt does not support throwing through its
            // event loop.
            try {
                const auto create = reinterpret_cast<CreateArticleScriptEngine>(
                    m_module.resolve(kCreateArticleScriptEngine));
                m_engine.reset(create());
            } catch (...) {
                core::logFailure(lcArticles(), QtWarningMsg, "article scripts unavailable", std::current_exception());
            }
            m_failed = !m_engine;
        }
        return m_engine.get();
    }

    // Stands before m_engine because members are destroyed in reverse order: the engine, made by
    // this module's code, goes before the module object.
    platform::LazyModule m_module{QString::fromLatin1(kArticleScriptModule)};
    std::unique_ptr<ArticleScriptEngine> m_engine;
    bool m_failed = false;
};

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The script compiler's warnings about Debian's minified scripts are not ours to show.
void quietScriptCompiler(QLoggingCategory *category)
{
    // The earlier filter runs first so that its rules still hold for other categories; only names
    // beginning with "qt.qml" are changed afterwards, and their critical messages stay as they
    // were.
    if (previousFilter)
        previousFilter(category);
    if (qstrncmp(category->categoryName(), "qt.qml", 6) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtWarningMsg, false);
    }
}

ScriptHost &host()
{
    static QThread *thread = [] {
        previousFilter = QLoggingCategory::installFilter(quietScriptCompiler);
        auto *started = new QThread;
        started->setObjectName(QStringLiteral("article-scripts"));
        started->start(QThread::LowPriority);
        // quit ends the event loop and wait blocks the UI thread until the request in progress is
        // done, so the thread does not outlive the application object that results are posted to.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, started, [started] {
            started->quit();
            started->wait();
        });
        return started;
    }();
    static ScriptHost *instance = [] {
        auto *made = new ScriptHost;
        made->moveToThread(thread);
        // QThread carries out deferred deletions after finished, so the host and its engine are
        // destroyed on the worker thread, where the engine was made.
        QObject::connect(thread, &QThread::finished, made, &QObject::deleteLater);
        return made;
    }();
    return *instance;
}

// Runs work on the worker and hands its result to done on the UI thread while context lives.
template<typename Result>
void run(QObject *context, std::function<Result(ScriptHost &)> work, std::function<void(Result)> done)
{
    ScriptHost &target = host();
    // The pointer travels through the worker but is tested only back on the UI thread, since a
    // test on the worker could race with the context's destruction. The work itself runs even if
    // the context is gone.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(&target, [&target, guard, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work(target);
        QMetaObject::invokeMethod(qApp, [guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard)
                done(std::move(result));
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

} // namespace

void ArticleScriptWorker::highlight(const QString &language, const QString &code, QObject *context,
                                    std::function<void(std::optional<QString>)> done)
{
    // The strings are captured by value, because the caller's references may be gone when the
    // worker gets to them.
    run<std::optional<QString>>(context, [language, code](ScriptHost &script) { return script.highlight(language, code); },
                                std::move(done));
}

void ArticleScriptWorker::typeset(const QString &tex, bool display, QObject *context, std::function<void(Typeset)> done)
{
    run<Typeset>(context, [tex, display](ScriptHost &script) { return script.typeset(tex, display); }, std::move(done));
}

} // namespace articles
