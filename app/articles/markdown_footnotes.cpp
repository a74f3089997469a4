/*
 * Numbers the footnotes of a DOM fragment in the order of their first reference and gathers the
 * notes in one list. A single walk records the elements of interest; inline notes are then swapped
 * for references, references are numbered, and the cited items are moved into the list with their
 * links readdressed. The steps share raw node pointers, so ownership and the checks for what is
 * still in the fragment decide which pointers may be used. Where no reference leads to a known
 * note, no section or list is made.
 */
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

// Footnote 3 gets "article-footnote-3"; the reference of an inline note adds "-ref" to that.
QString finalId(int number)
{
    return QStringLiteral("article-footnote-") + QString::number(number);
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

    // Note items by id, without the "#" of the links to them. Of two definitions with the same id,
    // the later one is kept here.
    QHash<QString, DomNode *> items;
    std::vector<std::unique_ptr<DomNode>> detached;
    // One walk finds what the later steps look for: notes, reference links, links with an address
    // and footnote sections, in document order. What the steps move out of the fragment (the
    // content of notes) is left out where they read the lists; the notes' own references are
    // put in their places.
    std::vector<DomNode *> notes;
    // Inline notes and links together in document order, so that both kinds of reference share one
    // numbering.
    std::vector<DomNode *> ordered;
    std::vector<DomNode *> sections;
    // Each selector names its element: the names sort the elements before any selector runs.
    fragment.visitDescendantElements([&](DomNode *element) {
        const QString &name = element->name();
        if (name == u"li" && definitionItem.matches(*element)) {
            items.insert(element->attribute(QStringLiteral("id")), element);
        } else if (name == u"ov-footnote" && inlineNote.matches(*element)) {
            notes.push_back(element);
            ordered.push_back(element);
        } else if (name == u"a" && (referenceLink.matches(*element) || linkWithAddress.matches(*element))) {
            ordered.push_back(element);
        } else if (name == u"section" && footnoteSection.matches(*element)) {
            sections.push_back(element);
        }
        return false;
    });
    QHash<const DomNode *, DomNode *> referenceOfNote;

    int inlineIndex = 0;
    for (DomNode *note : notes) {
        // Temporary ids, counted from 0. The final ones depend on the numbering, which needs the
        // references in place first.
        const QString id = QStringLiteral("inline-footnote-") + QString::number(inlineIndex++);
        const QString referenceId = id + QStringLiteral("-ref");
        auto item = DomNode::element(QStringLiteral("li"));
        item->setAttribute(QStringLiteral("id"), id);
        DomNode *paragraph = item->appendChild(DomNode::element(QStringLiteral("p")));
        for (auto &child : note->takeChildren())
            paragraph->appendChild(std::move(child));
        DomNode *back = item->appendChild(link(QLatin1Char('#') + referenceId, QStringLiteral("↩")));
        back->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-backref"));
        // The raw pointer stays good after the move below, since moving the owner does not move
        // the node.
        items.insert(id, item.get());
        detached.push_back(std::move(item));

        auto reference = DomNode::element(QStringLiteral("sup"));
        reference->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-ref"));
        // The "0" is a placeholder that numbering replaces.
        DomNode *anchor = reference->appendChild(link(QLatin1Char('#') + id, QStringLiteral("0")));
        // The reference's id comes before its href, as the parser's own references have it.
        anchor->removeAttribute(QStringLiteral("href"));
        anchor->setAttribute(QStringLiteral("id"), referenceId);
        anchor->setAttribute(QStringLiteral("href"), QLatin1Char('#') + id);
        referenceOfNote.insert(note, anchor);
        // Keeps the replaced note alive, as ordered and referenceOfNote still use its address as a
        // key.
        detached.push_back(note->replaceWith(std::move(reference)));
    }
    // The walk's list as the fragment now stands.
    std::vector<DomNode *> inFragment;
    inFragment.reserve(ordered.size());
    for (DomNode *element : ordered) {
        // A note gives way to the link that replaced it; other elements stand for themselves.
        // Links moved out with a note's content fail the contains test and drop out.
        DomNode *current = referenceOfNote.value(element, element);
        if (fragment.contains(current))
            inFragment.push_back(current);
    }

    QStringList numbered;
    QHash<QString, int> numbers;
    // Reference links hold only their number; should one hold elements, the lists are read again.
    bool elementsDropped = false;
    for (DomNode *reference : inFragment) {
        if (!referenceLink.matches(*reference))
            continue;
        const QString key = reference->attribute(QStringLiteral("href")).mid(1);
        // A reference without a definition is left as it is and uses up no number.
        DomNode *item = items.value(key);
        if (!item)
            continue;
        // Repeated references share the number of the first: references to b, a, b become 1, 2, 1.
        if (!numbers.contains(key)) {
            numbered.append(key);
            numbers.insert(key, int(numbered.size()));
        }
        const int number = numbers.value(key);
        // Taken children are destroyed after the loop, and an element among them may be in the
        // lists gathered above. The flag makes the later steps search the fragment afresh instead
        // of following such pointers.
        for (const auto &child : reference->takeChildren())
            elementsDropped = elementsDropped || child->isElement();
        reference->appendText(QString::number(number));
        if (!key.startsWith(QLatin1String("inline-footnote-")))
            continue;
        const QString oldId = reference->attribute(QStringLiteral("id"));
        const QString newId = finalId(number) + QStringLiteral("-ref");
        reference->setAttribute(QStringLiteral("id"), newId);
        // The back link was made with the temporary reference id, so it has to follow the rename,
        // for example from "#inline-footnote-0-ref" to "#article-footnote-1-ref".
        for (DomNode *inner : linkWithAddress.selectAll(*item)) {
            if (inner->attribute(QStringLiteral("href")) == QLatin1Char('#') + oldId)
                inner->setAttribute(QStringLiteral("href"), QLatin1Char('#') + newId);
        }
    }
    if (numbered.isEmpty())
        return;

    DomNode *section = nullptr;
    if (elementsDropped) {
        section = footnoteSection.selectFirst(fragment);
    } else {
        for (DomNode *candidate : sections) {
            // A section inside an inline note has left the fragment along with the note's content
            // and cannot hold the list.
            if (fragment.contains(candidate)) {
                section = candidate;
                break;
            }
        }
    }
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
    const auto indexLink = [&](DomNode *anchor) {
        linksByHref[anchor->attribute(QStringLiteral("href"))].push_back(anchor);
    };
    const auto indexLinks = [&](const DomNode &root) {
        for (DomNode *anchor : linkWithAddress.selectAll(root))
            indexLink(anchor);
    };
    if (elementsDropped) {
        indexLinks(fragment);
    } else {
        for (DomNode *element : inFragment) {
            if (linkWithAddress.matches(*element))
                indexLink(element);
        }
    }
    for (qsizetype n = 1; n <= numbered.size(); ++n) {
        const QString &key = numbered.at(n - 1);
        const QString target = QLatin1Char('#') + finalId(int(n));
        // take also empties the entry, as these links are about to get a new address.
        std::vector<DomNode *> references = linksByHref.take(QLatin1Char('#') + key);
        for (DomNode *anchor : references)
            anchor->setAttribute(QStringLiteral("href"), target);
        DomNode *item = items.value(key);
        // The list lies inside this item, and moving the item into it would make the tree contain
        // itself.
        if (item->contains(list))
            continue;
        // A definition without a back link gets one for each link that pointed at it. Inline notes
        // already have theirs.
        if (!backReference.selectFirst(*item)) {
            for (DomNode *reference : references) {
                DomNode *back = item->appendChild(link(QLatin1Char('#') + reference->attribute(QStringLiteral("id")),
                                                       QStringLiteral("↩")));
                back->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-backref"));
            }
        }
        // Has to be read before detach takes the item out of the fragment.
        const bool wasInFragment = fragment.contains(item);
        std::unique_ptr<DomNode> owned = item->parent() ? item->detach() : nullptr;
        if (!owned) {
            // Items of inline notes have no parent and are owned by detached, so ownership is
            // taken over from there.
            for (auto &candidate : detached) {
                if (candidate.get() == item)
                    owned = std::move(candidate);
            }
        }
        if (!owned)
            continue;
        owned->setAttribute(QStringLiteral("id"), finalId(int(n)));
        // Appending in number order also sorts items already in the list: with a, b in the list
        // and b cited first, b goes to the end, then a, which leaves b, a.
        DomNode *placed = list->appendChild(std::move(owned));
        // Links of an item that came from the fragment are indexed already; a second entry would
        // give later notes duplicate back links.
        if (!wasInFragment)
            indexLinks(*placed);
    }
}

} // namespace articles
