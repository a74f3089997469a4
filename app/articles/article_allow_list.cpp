/*
 * Cuts a parsed article down to a fixed vocabulary, editing the tree in place. One walk over a
 * snapshot of the elements looks each name up in a table built at first use: unknown elements give
 * way to their children, known ones lose the attributes that neither the table, the global list
 * nor the data- prefix covers. Frames also lose their children.
 */
#include "articles/article_allow_list.h"

#include <QHash>
#include <QSet>

namespace articles {

namespace {

// Every element may keep these.
bool isGlobalAttribute(QStringView name)
{
    static constexpr QStringView names[] = {u"class", u"id", u"title", u"width", u"lang", u"dir"};
    return isOneOf(name, names);
}

// The elements an article may hold, each with the attributes it keeps beyond the global ones.
const QHash<QString, QSet<QString>> &allowedElements()
{
    // Presence of a key is what permits an element; an empty set only means it keeps no attributes
    // of its own. Built once and shared by later calls.
    static const QHash<QString, QSet<QString>> elements = [] {
        QHash<QString, QSet<QString>> table;
        for (const char *name :
             {"p", "div", "span", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "code",
              "em", "strong", "b", "i", "u", "s", "del", "ins", "strike", "small", "sub", "sup", "mark", "kbd",
              "samp", "var", "cite", "dfn", "q", "abbr", "time", "ruby", "rt", "rp", "bdi", "bdo", "wbr", "ul",
              "ol", "li", "dl", "dt", "dd", "table", "caption", "thead", "tbody", "tfoot", "tr", "th", "td",
              "colgroup", "col", "figure", "figcaption", "details", "summary", "section", "article", "aside",
              "header", "footer", "nav", "main", "address", "a", "img", "picture", "video", "audio", "source",
              "track", "iframe", "ov-math", "ov-spoiler", "ov-media"})
            table.insert(QString::fromLatin1(name), {});
        // Runs after the loop above because insert replaces a key's value and would wipe these
        // sets. The [] operator adds a missing key, so naming an element here also permits it.
        const auto allow = [&](const char *element, std::initializer_list<const char *> attributes) {
            for (const char *attribute : attributes)
                table[QString::fromLatin1(element)].insert(QString::fromLatin1(attribute));
        };
        allow("a", {"href"});
        allow("img", {"src", "alt", "height"});
        allow("video", {"src", "poster", "controls", "loop", "muted", "preload", "height", "playsinline"});
        allow("audio", {"src", "controls", "loop", "muted", "preload"});
        allow("source", {"src", "type", "media"});
        allow("track", {"src", "kind", "srclang", "label", "default"});
        allow("iframe", {"src", "height"});
        allow("ov-media", {"src"});
        allow("ol", {"start", "reversed", "type"});
        allow("li", {"value"});
        allow("th", {"align", "colspan", "rowspan", "scope"});
        allow("td", {"align", "colspan", "rowspan"});
        allow("col", {"span"});
        allow("colgroup", {"span"});
        allow("time", {"datetime"});
        allow("details", {"open"});
        return table;
    }();
    return elements;
}

bool keepsAttribute(const QSet<QString> &own, const QString &name)
{
    // Lower-cased for the comparison only, so DATA-Kind passes and keeps its spelling.
    const QString lower = lowerCaseName(name);
    return isGlobalAttribute(lower) || own.contains(lower) || lower.startsWith(QLatin1String("data-"));
}

} // namespace

void applyArticleAllowList(DomNode &fragment)
{
    // Taken-out nodes may still be listed below; they live until the walk ends.
    std::vector<std::unique_ptr<DomNode>> removed;
    // The list is a snapshot, so moving nodes during the walk does not upset it. Children of an
    // unwrapped element are in it too and are still checked in their new place.
    for (DomNode *element : fragment.descendantElements()) {
        const auto allowed = allowedElements().constFind(element->name());
        if (allowed == allowedElements().constEnd()) {
            // A direct child of an emptied frame has no parent any more; unwrap then moves nothing
            // and gives null.
            removed.push_back(element->unwrap());
            continue;
        }
        element->removeAttributesIf([&](const QString &name) { return !keepsAttribute(*allowed, name); });
        if (element->name() == QLatin1String("iframe")) {
            for (auto &child : element->takeChildren())
                removed.push_back(std::move(child));
        }
    }
}

} // namespace articles
