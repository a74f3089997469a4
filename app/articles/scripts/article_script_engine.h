#pragma once

#include "articles/article_script_worker.h"

#include <QString>

#include <optional>

namespace articles {

// The JavaScript side of ArticleScriptWorker (highlight.js and KaTeX in a QJSEngine). It lives in
// a module of its own, liborvessa_article_scripts.so, so that Qt's script engine is mapped only
// when an article first needs it. One thread uses an engine.
class ArticleScriptEngine
{
public:
    virtual ~ArticleScriptEngine() = default;
    virtual std::optional<QString> highlight(const QString &language, const QString &code) = 0;
    virtual ArticleScriptWorker::Typeset typeset(const QString &tex, bool display) = 0;
};

// The module's one entry: a new engine, owned by the caller.
using CreateArticleScriptEngine = ArticleScriptEngine *(*)();
inline constexpr char kCreateArticleScriptEngine[] = "orvessa_create_article_script_engine";
inline constexpr char kArticleScriptModule[] = "liborvessa_article_scripts.so";

} // namespace articles
