#include "articles/article_markdown.h"

#include "articles/dom_selector.h"
#include "articles/html_fragment.h"
#include "articles/markdown_blocks.h"
#include "articles/markdown_footnotes.h"
#include "articles/markdown_tree.h"

namespace articles {

namespace {

// Task checkboxes become ballot-box text; whatever held one is a task.
void replaceCheckboxes(DomNode &fragment)
{
    static const DomSelector checkbox(QStringLiteral("input[type=checkbox]"));
    for (DomNode *input : checkbox.selectAll(fragment)) {
        auto check = DomNode::element(QStringLiteral("span"));
        check->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-task-check"));
        check->appendText(input->hasAttribute(QStringLiteral("checked")) ? QStringLiteral("☑ ") : QStringLiteral("☐ "));
        if (DomNode *holder = input->parent())
            holder->addClass(QStringLiteral("markdown-task"));
        input->replaceWith(std::move(check));
    }
}

// Alerts are drawn as callouts of their kind.
void markAlertsAsCallouts(DomNode &fragment)
{
    static const DomSelector alerts(QStringLiteral(".markdown-alert"));
    for (DomNode *alert : alerts.selectAll(fragment)) {
        QString kind = QStringLiteral("note");
        for (const QString &name : alert->classes()) {
            if (name.startsWith(QLatin1String("markdown-alert-"))) {
                kind = name.mid(int(qstrlen("markdown-alert-")));
                break;
            }
        }
        alert->addClass(QStringLiteral("markdown-callout"));
        alert->addClass(QStringLiteral("markdown-callout-") + kind);
    }
}

} // namespace

std::unique_ptr<DomNode> markdownFragment(const QString &source)
{
    // Lone surrogates go too: the patterns can then skip re-checking the text at every position.
    const QStringList lines = splitMarkdownLines(withHtmlCharacters(source));
    const QList<MarkdownAbbreviation> abbreviations = collectAbbreviations(lines);
    MarkdownBlockPlan plan = planMarkdownBlocks(lines);
    bool parseStable = true;
    std::unique_ptr<DomNode> fragment = buildMarkdownTree(plan, abbreviations, &parseStable);
    replaceCheckboxes(*fragment);
    markAlertsAsCallouts(*fragment);
    footnotes(*fragment);
    if (!parseStable)
        fragment = parseHtmlFragment(serializeFragment(*fragment));
    return fragment;
}

QString markdown(const QString &source)
{
    return serializeFragment(*markdownFragment(source));
}

} // namespace articles
