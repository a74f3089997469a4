#include "articles/article_markdown.h"

#include "articles/dom_selector.h"
#include "articles/html_fragment.h"
#include "articles/markdown_blocks.h"
#include "articles/markdown_footnotes.h"
#include "articles/markdown_tree.h"

namespace articles {

namespace {

// Task checkboxes become ballot-box text, and whatever held one is a task; then alerts are drawn
// as callouts of their kind. One walk finds both. A checkbox is never listed as an alert: it is
// gone by then (inputs have no children, so nothing else goes with it).
void markTasksAndAlerts(DomNode &fragment)
{
    static const DomSelector checkbox(QStringLiteral("input[type=checkbox]"));
    static const DomSelector alert(QStringLiteral(".markdown-alert"));
    std::vector<DomNode *> checkboxes;
    std::vector<DomNode *> alerts;
    fragment.visitDescendantElements([&](DomNode *element) {
        if (element->name() == u"input" && checkbox.matches(*element))
            checkboxes.push_back(element);
        else if (element->hasAttribute(QStringLiteral("class")) && alert.matches(*element))
            alerts.push_back(element);
        return false;
    });
    for (DomNode *input : checkboxes) {
        auto check = DomNode::element(QStringLiteral("span"));
        check->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-task-check"));
        check->appendText(input->hasAttribute(QStringLiteral("checked")) ? QStringLiteral("☑ ") : QStringLiteral("☐ "));
        if (DomNode *holder = input->parent())
            holder->addClass(QStringLiteral("markdown-task"));
        input->replaceWith(std::move(check));
    }
    for (DomNode *found : alerts) {
        QString kind = QStringLiteral("note");
        for (const QString &name : found->classes()) {
            if (name.startsWith(QLatin1String("markdown-alert-"))) {
                kind = name.mid(int(qstrlen("markdown-alert-")));
                break;
            }
        }
        found->addClass(QStringLiteral("markdown-callout"));
        found->addClass(QStringLiteral("markdown-callout-") + kind);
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
    markTasksAndAlerts(*fragment);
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
