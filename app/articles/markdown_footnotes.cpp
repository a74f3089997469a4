#include "articles/markdown_footnotes.h"

#include "articles/dom_selector.h"

#include <QHash>

namespace articles {

namespace {

std::unique_ptr<DomNode> link(const QString &href, const QString &text)
{
    auto element = DomNode::element(QStringLiteral("a"));
    element->setAttribute(QStringLiteral("href"), href);
    element->appendText(text);
    return element;
}

QString finalId(int number)
{
    return QStringLiteral("article-footnote-%1").arg(number);
}

} // namespace

void footnotes(DomNode &fragment)
{
    // Items stay owned by the document or by this list until they reach the final list.
    static const DomSelector definitionItem(QStringLiteral("li[id^=fn-]"));
    static const DomSelector inlineNote(QStringLiteral("ov-footnote"));
    static const DomSelector referenceLink(QStringLiteral("sup.footnote-ref > a"));
    static const DomSelector linkWithAddress(QStringLiteral("a[href]"));
    static const DomSelector footnoteSection(QStringLiteral("section.footnotes"));
    static const DomSelector orderedList(QStringLiteral("ol"));
    static const DomSelector backReference(QStringLiteral(".footnote-backref"));

    QHash<QString, DomNode *> items;
    std::vector<std::unique_ptr<DomNode>> detached;
    // One walk finds both: nothing changes the tree before the inline notes are handled.
    std::vector<DomNode *> notes;
    fragment.visitDescendantElements([&](DomNode *element) {
        if (definitionItem.matches(*element))
            items.insert(element->attribute(QStringLiteral("id")), element);
        if (inlineNote.matches(*element))
            notes.push_back(element);
        return false;
    });

    int inlineIndex = 0;
    for (DomNode *note : notes) {
        const QString id = QStringLiteral("inline-footnote-%1").arg(inlineIndex++);
        const QString referenceId = id + QStringLiteral("-ref");
        auto item = DomNode::element(QStringLiteral("li"));
        item->setAttribute(QStringLiteral("id"), id);
        DomNode *paragraph = item->appendChild(DomNode::element(QStringLiteral("p")));
        for (auto &child : note->takeChildren())
            paragraph->appendChild(std::move(child));
        DomNode *back = item->appendChild(link(QLatin1Char('#') + referenceId, QStringLiteral("↩")));
        back->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-backref"));
        items.insert(id, item.get());
        detached.push_back(std::move(item));

        auto reference = DomNode::element(QStringLiteral("sup"));
        reference->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-ref"));
        DomNode *anchor = reference->appendChild(link(QLatin1Char('#') + id, QStringLiteral("0")));
        // The reference's id comes before its href, as the parser's own references have it.
        anchor->removeAttribute(QStringLiteral("href"));
        anchor->setAttribute(QStringLiteral("id"), referenceId);
        anchor->setAttribute(QStringLiteral("href"), QLatin1Char('#') + id);
        detached.push_back(note->replaceWith(std::move(reference)));
    }

    QStringList numbered;
    QHash<QString, int> numbers;
    for (DomNode *reference : referenceLink.selectAll(fragment)) {
        const QString key = reference->attribute(QStringLiteral("href")).mid(1);
        DomNode *item = items.value(key);
        if (!item)
            continue;
        if (!numbers.contains(key)) {
            numbered.append(key);
            numbers.insert(key, int(numbered.size()));
        }
        const int number = numbers.value(key);
        reference->takeChildren();
        reference->appendText(QString::number(number));
        if (!key.startsWith(QLatin1String("inline-footnote-")))
            continue;
        const QString oldId = reference->attribute(QStringLiteral("id"));
        const QString newId = finalId(number) + QStringLiteral("-ref");
        reference->setAttribute(QStringLiteral("id"), newId);
        for (DomNode *inner : linkWithAddress.selectAll(*item)) {
            if (inner->attribute(QStringLiteral("href")) == QLatin1Char('#') + oldId)
                inner->setAttribute(QStringLiteral("href"), QLatin1Char('#') + newId);
        }
    }
    if (numbered.isEmpty())
        return;

    DomNode *section = footnoteSection.selectFirst(fragment);
    if (!section) {
        section = fragment.appendChild(DomNode::element(QStringLiteral("section")));
        section->setAttribute(QStringLiteral("class"), QStringLiteral("footnotes"));
    }
    DomNode *list = orderedList.selectFirst(*section);
    if (!list)
        list = section->appendChild(DomNode::element(QStringLiteral("ol")));

    // Links by address, kept up to date as items join the fragment: one pass instead of a walk
    // over the whole fragment for every footnote.
    QHash<QString, std::vector<DomNode *>> linksByHref;
    const auto indexLinks = [&](const DomNode &root) {
        for (DomNode *anchor : linkWithAddress.selectAll(root))
            linksByHref[anchor->attribute(QStringLiteral("href"))].push_back(anchor);
    };
    indexLinks(fragment);
    for (qsizetype n = 1; n <= numbered.size(); ++n) {
        const QString &key = numbered.at(n - 1);
        const QString target = QLatin1Char('#') + finalId(int(n));
        std::vector<DomNode *> references = linksByHref.take(QLatin1Char('#') + key);
        for (DomNode *anchor : references)
            anchor->setAttribute(QStringLiteral("href"), target);
        DomNode *item = items.value(key);
        if (item->contains(list))
            continue;
        if (!backReference.selectFirst(*item)) {
            for (DomNode *reference : references) {
                DomNode *back = item->appendChild(link(QLatin1Char('#') + reference->attribute(QStringLiteral("id")),
                                                       QStringLiteral("↩")));
                back->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-backref"));
            }
        }
        const bool wasInFragment = fragment.contains(item);
        std::unique_ptr<DomNode> owned = item->parent() ? item->detach() : nullptr;
        if (!owned) {
            for (auto &candidate : detached) {
                if (candidate.get() == item)
                    owned = std::move(candidate);
            }
        }
        if (!owned)
            continue;
        owned->setAttribute(QStringLiteral("id"), finalId(int(n)));
        DomNode *placed = list->appendChild(std::move(owned));
        if (!wasInFragment)
            indexLinks(*placed);
    }
}

} // namespace articles
