/*
 * Turns an article document into the form the rich-text view reads and keeps recent results. Both
 * public entry points end in one lookup in a short list ordered by use; a miss runs prepare, which
 * settles on a DOM tree, numbers its details elements and then gathers ids, sketches and HTML from
 * that tree. The numbering has to come before the ids, because the list of details around an id
 * reads the keys back.
 */
#include "articles/prepared_article.h"

#include "articles/html_fragment.h"
#include "articles/serialized_fragment.h"

#include <list>
#include <utility>

namespace articles {

namespace {

constexpr std::size_t kKept = 8;

std::shared_ptr<const PreparedArticle> prepare(const std::shared_ptr<const NativeArticleDocument> &source,
                                               std::unique_ptr<DomNode> tree)
{
    auto prepared = std::make_shared<PreparedArticle>();
    // Without a tree, or when settleAsReadBack refuses it, the document's HTML is parsed instead.
    std::unique_ptr<DomNode> fragment =
        tree && settleAsReadBack(*tree) ? std::move(tree) : parseSerializedFragment(source->html);
    for (const auto &child : fragment->children())
        if (child->isElement()) {
            prepared->firstId = child->attribute(QStringLiteral("id"));
            break;
        }
    int details = 0;
    const std::vector<DomNode *> elements = fragment->descendantElements();
    for (DomNode *element : elements) {
        if (!element->isElement(QStringLiteral("details")))
            continue;
        const QString key = QStringLiteral("details-") + QString::number(++details);
        element->setAttribute(QStringLiteral("data-native-details"), key);
        if (element->hasAttribute(QStringLiteral("open")))
            prepared->openDetails.insert(key);
    }
    for (DomNode *element : elements) {
        if (!element->hasAttribute(QStringLiteral("id")))
            continue;
        const QString id = element->attribute(QStringLiteral("id"));
        prepared->ids.insert(id);
        // The climb goes from parent to root, so an id inside details-2, itself inside details-1,
        // gets details-2, details-1.
        QStringList enclosing;
        for (DomNode *parent = element->parent(); parent; parent = parent->parent())
            if (parent->isElement(QStringLiteral("details")))
                enclosing.append(parent->attribute(QStringLiteral("data-native-details")));
        prepared->enclosingDetails.insert(id, enclosing);
    }
    prepared->sketches = sketchRichText(*fragment);
    // The source is copied, not changed, and its HTML is written anew only when keys were added.
    auto document = std::make_shared<NativeArticleDocument>(*source);
    if (details > 0)
        document->html = serializeFragment(*fragment);
    prepared->document = std::move(document);
    prepared->fragment = std::move(fragment);
    return prepared;
}

std::shared_ptr<const PreparedArticle> prepareArticle(const std::shared_ptr<const NativeArticleDocument> &source,
                                                      std::unique_ptr<DomNode> tree)
{
    // Keyed by the source document itself, which the entry keeps alive.
    static std::list<std::pair<std::shared_ptr<const NativeArticleDocument>, std::shared_ptr<const PreparedArticle>>> kept;
    for (auto entry = kept.begin(); entry != kept.end(); ++entry)
        if (entry->first == source) {
            // splice moves the entry to the front without copying it, which leaves the least
            // recently used one last for pop_back.
            kept.splice(kept.begin(), kept, entry);
            return kept.front().second;
        }
    kept.emplace_front(source, prepare(source, std::move(tree)));
    if (kept.size() > kKept)
        kept.pop_back();
    return kept.front().second;
}

} // namespace

std::shared_ptr<const PreparedArticle> prepareArticle(const std::shared_ptr<const NativeArticleDocument> &source)
{
    return prepareArticle(source, nullptr);
}

std::shared_ptr<const PreparedArticle> prepareNativeArticle(const QString &source, const QString &format)
{
    std::unique_ptr<DomNode> tree;
    const auto document = parseNativeArticle(source, format, &tree);
    return prepareArticle(document, std::move(tree));
}

} // namespace articles
