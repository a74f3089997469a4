#pragma once

#include "articles/code_highlight.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace articles {

struct CodeRuns
{
    std::vector<HighlightRun> runs;
    // The highlighter's runs (false for the plain run of code it does not colour or that failed).
    bool highlighted = false;
};

// The runs of code in a fence language: the plain run at once when the language is not one of
// the highlighted ones or the code is too long, the highlighter's from a cache, or null while the
// script worker works on them; ready then runs on the UI thread while context lives.
std::shared_ptr<const CodeRuns> codeRuns(const QString &code, const QString &language, QObject *context,
                                         std::function<void()> ready);

} // namespace articles
