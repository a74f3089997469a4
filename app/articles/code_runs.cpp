/*
 * Serves highlighted code from one shared cache and sends code not found there to the script
 * worker, whose answer is filed under the same key.
 */
#include "articles/code_runs.h"

#include "articles/article_script_worker.h"
#include "articles/script_result_cache.h"

namespace articles {

namespace {

ScriptResultCache<CodeRuns> &cache()
{
    static ScriptResultCache<CodeRuns> instance(256);
    return instance;
}

} // namespace

std::shared_ptr<const CodeRuns> codeRuns(const QString &code, const QString &language, QObject *context,
                                         std::function<void()> ready)
{
    const QString name = highlightLanguage(language);
    // Neither this path nor a cache hit calls ready; the returned runs are the whole answer.
    if (name.isEmpty() || code.size() > kMaxHighlightedCode)
        return std::make_shared<const CodeRuns>(CodeRuns{plainRuns(code), false});
    // The null character keeps name and code apart in the key. The resolved name is used, so "js"
    // and "javascript" share an entry.
    const QString key = name + QChar(0) + code;
    if (auto found = cache().find(key))
        return found;
    // True means the key is already being worked on, so the worker is not started a second time.
    if (cache().wait(key, context, std::move(ready)))
        return nullptr;
    ArticleScriptWorker::highlight(name, code, cache().owner(), [key, code](std::optional<QString> html) {
        auto runs = std::make_shared<CodeRuns>();
        runs->highlighted = html.has_value();
        // A failure is filed too, as plain code, so that waiting callers still get an answer.
        runs->runs = html ? highlightRuns(*html) : plainRuns(code);
        cache().finish(key, std::move(runs));
    });
    return nullptr;
}

} // namespace articles
