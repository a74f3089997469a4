#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace articles {

// Runs the article scripts (highlight.js, KaTeX from Debian) in one QJSEngine on one worker
// thread, started at the first request and never at start-up. Each script loads at its first use.
// Results come back on the UI thread, and only while the context object still lives.
class ArticleScriptWorker
{
public:
    // The highlighter's HTML for code in language, or none when it fails.
    static void highlight(const QString &language, const QString &code, QObject *context,
                          std::function<void(std::optional<QString> html)> done);
    // KaTeX's HTML for tex, or its error message.
    struct Typeset
    {
        QString html;
        QString error;
    };
    static void typeset(const QString &tex, bool display, QObject *context, std::function<void(Typeset result)> done);
};

} // namespace articles
