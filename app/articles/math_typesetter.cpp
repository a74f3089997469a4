/*
 * Typesets TeX through the script worker and shares each result by size, mode and source; a caller
 * gets either the cached box or null and a later call to ready.
 */
#include "articles/math_typesetter.h"

#include "articles/article_script_worker.h"
#include "articles/script_result_cache.h"

namespace articles {

namespace {

ScriptResultCache<TypesetMath> &cache()
{
    static ScriptResultCache<TypesetMath> instance(1024);
    return instance;
}

} // namespace

std::shared_ptr<const TypesetMath> typesetMath(const QString &tex, bool display, double fontPixels, QObject *context,
                                               std::function<void()> ready)
{
    // Size 16 in display mode with TeX x gives "16Dx"; the letter ends the number, so leading
    // digits in tex cannot run into the size.
    const QString key = QString::number(fontPixels) + (display ? u'D' : u'T') + tex;
    if (auto found = cache().find(key))
        return found;
    if (cache().wait(key, context, std::move(ready)))
        return nullptr;
    ArticleScriptWorker::typeset(tex, display, cache().owner(), [key, fontPixels](ArticleScriptWorker::Typeset result) {
        auto math = std::make_shared<TypesetMath>();
        math->failed = !result.error.isEmpty() || result.html.isEmpty();
        if (!math->failed)
            math->box = layoutKatexHtml(result.html, fontPixels);
        cache().finish(key, std::move(math));
    });
    return nullptr;
}

} // namespace articles
