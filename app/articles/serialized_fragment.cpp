#include "articles/serialized_fragment.h"

#include "articles/html_fragment.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace articles {

namespace {

// How a start tag may be read without a parser's tree-building rules changing the result.
enum class Role {
    // Nests as written wherever it stands ("any other start tag", or a formatting element).
    Inline,
    // Nests as written, and has no end tag.
    Void,
    Link,
    // Closes an open paragraph.
    Block,
    Heading,
    ListItem,
    DefinitionItem,
    Pre,
    Rule,
    Table,
    // Only in its one place inside a table.
    TablePart,
    // Only when empty: its content is raw text.
    Frame,
    // Anything else: left to the full parser.
    Unsafe,
};

struct KnownName
{
    QString name;
    Role role;
};

// Element and attribute names met in articles, each made once: a name per tag otherwise costs an
// allocation.
const std::unordered_map<std::u16string_view, KnownName> &knownNames()
{
    static const auto names = [] {
        std::unordered_map<std::u16string_view, KnownName> table;
        const auto add = [&table](std::initializer_list<const char16_t *> list, Role role) {
            for (const char16_t *name : list) {
                QString made = QString::fromUtf16(name);
                const std::u16string_view key(reinterpret_cast<const char16_t *>(made.constData()), size_t(made.size()));
                table.emplace(key, KnownName{made, role});
            }
        };
        add({u"abbr", u"audio", u"b", u"bdi", u"bdo", u"cite", u"code", u"del", u"dfn", u"em", u"i", u"ins", u"kbd",
             u"mark", u"picture", u"q", u"ruby", u"s", u"samp", u"small", u"span", u"strike", u"strong", u"sub", u"sup",
             u"time", u"u", u"var", u"video", u"ov-math", u"ov-spoiler", u"ov-media"},
            Role::Inline);
        add({u"br", u"img", u"source", u"track", u"wbr"}, Role::Void);
        add({u"a"}, Role::Link);
        add({u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"dialog", u"dir", u"div", u"dl",
             u"fieldset", u"figcaption", u"figure", u"footer", u"header", u"hgroup", u"main", u"menu", u"nav", u"ol",
             u"p", u"section", u"summary", u"ul"},
            Role::Block);
        add({u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}, Role::Heading);
        add({u"li"}, Role::ListItem);
        add({u"dd", u"dt"}, Role::DefinitionItem);
        add({u"pre"}, Role::Pre);
        add({u"hr"}, Role::Rule);
        add({u"table"}, Role::Table);
        add({u"caption", u"colgroup", u"col", u"thead", u"tbody", u"tfoot", u"tr", u"td", u"th"}, Role::TablePart);
        add({u"iframe"}, Role::Frame);
        // Attribute names: their role is not read.
        add({u"class", u"id", u"title", u"href", u"src", u"alt", u"align", u"start", u"height", u"width",
             u"data-display", u"data-metadata", u"data-native-details", u"open", u"controls", u"poster"},
            Role::Unsafe);
        return table;
    }();
    return names;
}

const KnownName *knownName(QStringView name)
{
    const auto &names = knownNames();
    const auto found = names.find(std::u16string_view(reinterpret_cast<const char16_t *>(name.data()), size_t(name.size())));
    return found == names.end() ? nullptr : &found->second;
}

Role roleOf(QStringView name, const KnownName *known)
{
    if (known && (known->role != Role::Unsafe))
        return known->role;
    // Custom elements are read like any other start tag.
    return name.contains(u'-') ? Role::Inline : Role::Unsafe;
}

// The one parent each table part but a row may have here (a row's are in mayOpen).
QStringView tablePartParent(QStringView name)
{
    if (name == u"caption" || name == u"colgroup" || name == u"thead" || name == u"tbody" || name == u"tfoot")
        return u"table";
    if (name == u"tr")
        return {};
    if (name == u"td" || name == u"th")
        return u"tr";
    return u"colgroup";
}

bool isTableContext(QStringView name)
{
    static constexpr QStringView names[] = {u"table", u"thead", u"tbody", u"tfoot", u"tr", u"colgroup"};
    return isOneOf(name, names);
}

// Code points the parser replaces or drops (NUL, controls but tab, line feed and form feed,
// noncharacters, lone surrogates) and CR, which it turns into LF.
bool changedByParser(const QChar *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n' && c != u'\f')
                return true;
        } else if (c >= 0x7F && c <= 0x9F) {
            return true;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c >= 0xDC00 || i + 1 >= size || !QChar::isLowSurrogate(data[i + 1].unicode()))
                return true;
            const char32_t full = QChar::surrogateToUcs4(c, data[i + 1].unicode());
            if ((full & 0xFFFF) >= 0xFFFE)
                return true;
            ++i;
        } else if ((c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE) {
            return true;
        }
    }
    return false;
}

// The names of the open elements, the fragment's own (empty) name first.
using OpenNames = std::vector<const QString *>;

bool inside(const OpenNames &open, QStringView name)
{
    for (size_t i = open.size(); i-- > 1;) {
        if (*open[i] == name)
            return true;
    }
    return false;
}

bool inTableContext(const OpenNames &open)
{
    return open.size() > 1 && isTableContext(*open.back());
}

// Whether an element name opened here is read as written, by this reading and by a parser.
bool mayOpen(const OpenNames &open, const QString &name, Role role)
{
    const QString &parent = *open.back();
    if (role == Role::TablePart) {
        if (name == u"tr")
            return parent == u"thead" || parent == u"tbody" || parent == u"tfoot";
        return parent == tablePartParent(name);
    }
    if (inTableContext(open))
        return false;
    switch (role) {
    case Role::Unsafe:
    case Role::TablePart:
        return false;
    case Role::Inline:
    case Role::Void:
    case Role::Frame:
        return true;
    case Role::Link:
        return !inside(open, u"a");
    case Role::Heading:
        for (QStringView heading : {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}) {
            if (inside(open, heading))
                return false;
        }
        return !inside(open, u"p");
    case Role::ListItem:
    case Role::DefinitionItem: {
        // The parser closes an open item of the same kind first.
        for (size_t i = open.size(); i-- > 1;) {
            const QString &name = *open[i];
            if (role == Role::ListItem ? (name == u"ul" || name == u"ol" || name == u"menu") : name == u"dl")
                break;
            if (name == u"li" || name == u"dd" || name == u"dt")
                return false;
        }
        return !inside(open, u"p");
    }
    case Role::Block:
    case Role::Pre:
    case Role::Rule:
    case Role::Table:
        return !inside(open, u"p");
    }
    return false;
}

bool isNameCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

bool isReadableName(QStringView name, bool element)
{
    if (name.isEmpty() || (element && !(name.front() >= u'a' && name.front() <= u'z')))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return isNameCharacter(c.unicode()); });
}

// Elements written without children, or (iframe) read back only when empty.
bool isChildless(const QString &name, Role role)
{
    return role == Role::Void || role == Role::Rule || role == Role::Frame || name == u"col";
}

class SimpleFragmentReader
{
public:
    explicit SimpleFragmentReader(const QString &html)
        : m_at(html.constData()), m_end(html.constData() + html.size())
    {
    }

    // Null when html needs the full parser.
    std::unique_ptr<DomNode> read();

private:
    bool readText(QString &out, QChar stop);
    bool readStartTag();
    bool readEndTag();
    bool readName(QString &name);

    const QChar *m_at;
    const QChar *m_end;
    std::unique_ptr<DomNode> m_fragment;
    std::vector<DomNode *> m_open;
    OpenNames m_names;
};

std::unique_ptr<DomNode> SimpleFragmentReader::read()
{
    if (changedByParser(m_at, m_end - m_at))
        return nullptr;
    m_fragment = DomNode::fragment();
    m_open.push_back(m_fragment.get());
    m_names.push_back(&m_fragment->name());
    QString text;
    while (m_at < m_end) {
        if (*m_at == u'<') {
            const bool read = m_at + 1 < m_end && m_at[1] == u'/' ? readEndTag() : readStartTag();
            if (!read)
                return nullptr;
            continue;
        }
        text.clear();
        if (!readText(text, u'<'))
            return nullptr;
        if (inTableContext(m_names))
            return nullptr;
        m_open.back()->appendText(text);
    }
    if (m_open.size() != 1)
        return nullptr;
    return std::move(m_fragment);
}

// Reads up to stop (or the end), turning the serialiser's entities back into characters.
bool SimpleFragmentReader::readText(QString &out, QChar stop)
{
    const QChar *run = m_at;
    while (m_at < m_end && *m_at != stop) {
        if (*m_at != u'&') {
            ++m_at;
            continue;
        }
        out.append(run, m_at - run);
        const QStringView rest(m_at, m_end - m_at);
        static constexpr struct
        {
            QStringView entity;
            char16_t character;
        } entities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&nbsp;", 0xA0}};
        bool known = false;
        for (const auto &entry : entities) {
            if (rest.startsWith(entry.entity)) {
                out.append(QChar(entry.character));
                m_at += entry.entity.size();
                known = true;
                break;
            }
        }
        if (!known)
            return false;
        run = m_at;
    }
    out.append(run, m_at - run);
    return true;
}

bool SimpleFragmentReader::readName(QString &name)
{
    const QChar *start = m_at;
    while (m_at < m_end && isNameCharacter(m_at->unicode()))
        ++m_at;
    if (m_at == start)
        return false;
    const QStringView view(start, m_at - start);
    const KnownName *known = knownName(view);
    name = known ? known->name : view.toString();
    return true;
}

bool SimpleFragmentReader::readStartTag()
{
    ++m_at;
    QString name;
    if (!readName(name) || !isReadableName(name, true))
        return false;
    const Role role = roleOf(name, knownName(name));
    if (!mayOpen(m_names, name, role))
        return false;
    auto element = DomNode::element(name);
    while (m_at < m_end && *m_at == u' ') {
        ++m_at;
        QString attribute;
        if (!readName(attribute) || m_end - m_at < 2 || m_at[0] != u'=' || m_at[1] != u'"')
            return false;
        m_at += 2;
        QString value;
        if (!readText(value, u'"') || m_at >= m_end)
            return false;
        ++m_at;
        // The parser keeps the first of repeated attributes.
        if (!element->hasAttribute(attribute))
            element->setAttribute(attribute, value);
    }
    if (m_at >= m_end || *m_at != u'>')
        return false;
    ++m_at;
    DomNode *parent = m_open.back();
    if (isChildless(name, role) && role != Role::Frame) {
        parent->appendChild(std::move(element));
        return true;
    }
    if (role == Role::Frame) {
        static constexpr QStringView close = u"</iframe>";
        if (!QStringView(m_at, m_end - m_at).startsWith(close))
            return false;
        m_at += close.size();
        parent->appendChild(std::move(element));
        return true;
    }
    m_open.push_back(parent->appendChild(std::move(element)));
    m_names.push_back(&m_open.back()->name());
    // The parser drops a line feed right after this start tag.
    if (role == Role::Pre && m_at < m_end && *m_at == u'\n')
        ++m_at;
    return true;
}

bool SimpleFragmentReader::readEndTag()
{
    m_at += 2;
    QString name;
    if (!readName(name) || m_at >= m_end || *m_at != u'>')
        return false;
    ++m_at;
    if (m_open.size() < 2 || m_open.back()->name() != name)
        return false;
    m_open.pop_back();
    m_names.pop_back();
    return true;
}

// Whether the serialisation of fragment is read back quickly, as fragment itself (up to text
// nodes merged or dropped): the same rules as the reading, on the tree.
bool readsBackAsItself(const DomNode &fragment)
{
    struct Pending
    {
        const DomNode *node;
        size_t next;
    };
    std::vector<Pending> stack{{&fragment, 0}};
    OpenNames names{&fragment.name()};
    while (!stack.empty()) {
        Pending &top = stack.back();
        if (top.next >= top.node->children().size()) {
            stack.pop_back();
            names.pop_back();
            continue;
        }
        const DomNode *child = top.node->children()[top.next++].get();
        if (child->isText()) {
            const QString &data = child->data();
            if (!data.isEmpty() && (inTableContext(names) || changedByParser(data.constData(), data.size())))
                return false;
            continue;
        }
        const QString &name = child->name();
        if (!isReadableName(name, true))
            return false;
        const Role role = roleOf(name, knownName(name));
        if (!mayOpen(names, name, role))
            return false;
        for (const DomNode::Attribute &attribute : child->attributes()) {
            if (!isReadableName(attribute.first, false)
                || changedByParser(attribute.second.constData(), attribute.second.size()))
                return false;
        }
        if (isChildless(name, role)) {
            if (!child->children().empty())
                return false;
            continue;
        }
        stack.push_back({child, 0});
        names.push_back(&name);
    }
    return true;
}

// Merges adjacent text nodes and drops empty ones, as a parser reading the HTML would.
void settleTextNodes(DomNode &fragment)
{
    std::vector<DomNode *> pending{&fragment};
    while (!pending.empty()) {
        DomNode *node = pending.back();
        pending.pop_back();
        bool unsettled = false;
        bool afterText = false;
        for (const auto &child : node->children()) {
            if (child->isText() && (afterText || child->data().isEmpty()))
                unsettled = true;
            afterText = child->isText();
            if (child->isElement())
                pending.push_back(child.get());
        }
        if (!unsettled)
            continue;
        for (auto &child : node->takeChildren()) {
            if (child->isText())
                node->appendText(child->data());
            else
                node->appendChild(std::move(child));
        }
    }
}

} // namespace

bool settleAsReadBack(DomNode &fragment)
{
    if (!readsBackAsItself(fragment))
        return false;
    settleTextNodes(fragment);
    return true;
}

std::unique_ptr<DomNode> readSerializedFragment(const QString &html)
{
    return SimpleFragmentReader(html).read();
}

std::unique_ptr<DomNode> parseSerializedFragment(const QString &html)
{
    if (auto fragment = readSerializedFragment(html))
        return fragment;
    return parseHtmlFragment(html);
}

} // namespace articles
