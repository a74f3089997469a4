/*
 * Runs highlight.js and KaTeX in one QJSEngine, created on first use and kept as long as this
 * object. Both calls first have load() evaluate their script from disk, then call a function on
 * the global object that the script defines. JavaScript exceptions come back as error values,
 * which become an empty result or an error text.
 */
#include "articles/scripts/article_script_engine.h"

#include <QFile>
#include <QJSEngine>

#include <memory>

namespace {

const char *const kHighlightScript = "/usr/share/javascript/highlight.js/highlight.min.js";
const char *const kKatexScript = "/usr/share/javascript/katex/katex.min.js";

class QtScriptEngine final : public articles::ArticleScriptEngine
{
public:
    std::optional<QString> highlight(const QString &language, const QString &code) override
    {
        if (!load(kHighlightScript, m_highlightLoaded))
            return std::nullopt;
        QJSValue hljs = engine().globalObject().property(QStringLiteral("hljs"));
        QJSValue function = hljs.property(QStringLiteral("highlight"));
        // A missing hljs or function yields undefined, and a thrown error, such as for an unknown
        // language, yields an error value; neither passes the check below. The last argument lets
        // highlight.js go on past illegal syntax.
        const QJSValue result = function.callWithInstance(hljs, {language, code, true});
        if (result.isError() || !result.isObject())
            return std::nullopt;
        return result.property(QStringLiteral("value")).toString();
    }

    articles::ArticleScriptWorker::Typeset typeset(const QString &tex, bool display) override
    {
        if (!load(kKatexScript, m_katexLoaded))
            return {QString(), QStringLiteral("KaTeX is not available")};
        QJSValue katex = engine().globalObject().property(QStringLiteral("katex"));
        QJSValue options = engine().newObject();
        options.setProperty(QStringLiteral("displayMode"), display);
        // Makes bad TeX throw, so it reaches the isError() branch below; otherwise KaTeX would
        // render the faulty source as ordinary output.
        options.setProperty(QStringLiteral("throwOnError"), true);
        options.setProperty(QStringLiteral("output"), QStringLiteral("html"));
        const QJSValue result = katex.property(QStringLiteral("renderToString")).callWithInstance(katex, {tex, options});
        if (result.isError())
            return {QString(), result.property(QStringLiteral("message")).toString()};
        return {result.toString(), QString()};
    }

private:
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
        // Set only on success, so a script that could not be read or evaluated is tried again on
        // the next call.
        loaded = !result.isError();
        return loaded;
    }

    std::unique_ptr<QJSEngine> m_engine;
    bool m_highlightLoaded = false;
    bool m_katexLoaded = false;
};

} // namespace

// C linkage keeps the symbol unmangled, equal to kCreateArticleScriptEngine.
extern "C" Q_DECL_EXPORT articles::ArticleScriptEngine *orvessa_create_article_script_engine()
{
    return new QtScriptEngine;
}
