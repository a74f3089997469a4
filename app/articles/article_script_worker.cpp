#include "articles/article_script_worker.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QThread>

#include <memory>

namespace articles {

namespace {

const char *const kHighlightScript = "/usr/share/javascript/highlight.js/highlight.min.js";
const char *const kKatexScript = "/usr/share/javascript/katex/katex.min.js";

// Lives on the worker thread and owns the engine there.
class ScriptHost : public QObject
{
public:
    QJSEngine &engine()
    {
        if (!m_engine) {
            m_engine = std::make_unique<QJSEngine>();
            // The scripts may log; the app writes no log.
            m_engine->evaluate(QStringLiteral("var console = { log() {}, info() {}, warn() {}, error() {}, debug() {} };"
                                              "var window = this; var self = this;"));
        }
        return *m_engine;
    }

    bool load(const char *path, bool &loaded)
    {
        if (loaded)
            return true;
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QJSValue result = engine().evaluate(QString::fromUtf8(file.readAll()), QString::fromLatin1(path));
        loaded = !result.isError();
        return loaded;
    }

    std::optional<QString> highlight(const QString &language, const QString &code)
    {
        if (!load(kHighlightScript, m_highlightLoaded))
            return std::nullopt;
        QJSValue hljs = engine().globalObject().property(QStringLiteral("hljs"));
        QJSValue function = hljs.property(QStringLiteral("highlight"));
        const QJSValue result = function.callWithInstance(hljs, {language, code, true});
        if (result.isError() || !result.isObject())
            return std::nullopt;
        return result.property(QStringLiteral("value")).toString();
    }

    ArticleScriptWorker::Typeset typeset(const QString &tex, bool display)
    {
        if (!load(kKatexScript, m_katexLoaded))
            return {QString(), QStringLiteral("KaTeX is not available")};
        QJSValue katex = engine().globalObject().property(QStringLiteral("katex"));
        QJSValue options = engine().newObject();
        options.setProperty(QStringLiteral("displayMode"), display);
        options.setProperty(QStringLiteral("throwOnError"), true);
        options.setProperty(QStringLiteral("output"), QStringLiteral("html"));
        const QJSValue result = katex.property(QStringLiteral("renderToString")).callWithInstance(katex, {tex, options});
        if (result.isError())
            return {QString(), result.property(QStringLiteral("message")).toString()};
        return {result.toString(), QString()};
    }

private:
    std::unique_ptr<QJSEngine> m_engine;
    bool m_highlightLoaded = false;
    bool m_katexLoaded = false;
};

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The script compiler's warnings about Debian's minified scripts are not ours to show.
void quietScriptCompiler(QLoggingCategory *category)
{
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
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, started, [started] {
            started->quit();
            started->wait();
        });
        return started;
    }();
    static ScriptHost *instance = [] {
        auto *made = new ScriptHost;
        made->moveToThread(thread);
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
    run<std::optional<QString>>(context, [language, code](ScriptHost &script) { return script.highlight(language, code); },
                                std::move(done));
}

void ArticleScriptWorker::typeset(const QString &tex, bool display, QObject *context, std::function<void(Typeset)> done)
{
    run<Typeset>(context, [tex, display](ScriptHost &script) { return script.typeset(tex, display); }, std::move(done));
}

} // namespace articles
