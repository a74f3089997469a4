/*
 * Turns HTML text into a DomNode tree and back. Parsing hands UTF-8 bytes to the Gumbo parser,
 * copies the nodes below its root into DomNode objects and then frees the parser's output, so the
 * result holds nothing of it. Serialising walks such a tree and writes tags, attributes and
 * escaped text into one growing buffer. Both walks keep their position on an explicit stack in
 * place of recursion, so deep nesting costs them heap memory and not call stack.
 */
#include "articles/html_fragment.h"

#include <gumbo.h>

#include <algorithm>


namespace articles {

namespace {

QString fromPiece(const char *data, size_t length)
{
    return QString::fromUtf8(data, qsizetype(length));
}

// Tags known to Gumbo have a canonical name; for others the name is cut out of the source text, so
// a start tag written as My-Tag with attributes gives my-tag. This reads the parsed bytes
// themselves, which must therefore still exist.
QString elementName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return fromPiece(piece.data, piece.length).toLower();
}

void copyChildren(const GumboVector &from, DomNode *to)
{
    struct Pending
    {
        const GumboVector *children;
        unsigned index;
        DomNode *target;
    };
    std::vector<Pending> stack{{&from, 0, to}};
    while (!stack.empty()) {
        Pending &top = stack.back();
        if (top.index >= top.children->length) {
            stack.pop_back();
            continue;
        }
        // The index moves on before a child is entered, so the walk resumes at the next sibling.
        // The target is copied out of top because the push_back below may reallocate the stack and
        // leave that reference dangling.
        const auto *node = static_cast<const GumboNode *>(top.children->data[top.index++]);
        DomNode *target = top.target;
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            target->appendText(QString::fromUtf8(node->v.text.text));
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement &element = node->v.element;
            DomNode *copy = target->appendChild(DomNode::element(elementName(element)));
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
                // Lower case makes lookups uniform but also flattens camel-case SVG names such as
                // viewBox, which code that needs real SVG must restore.
                const QString name = QString::fromUtf8(attribute->name).toLower();
                // The parser keeps the first of repeated attributes, as browsers do.
                if (!copy->hasAttribute(name))
                    copy->setAttribute(name, QString::fromUtf8(attribute->value));
            }
            stack.push_back({&element.children, 0, copy});
            break;
        }
        default:
            break;
        }
    }
}

bool isVoidElement(QStringView name)
{
    static constexpr QStringView names[] = {u"area", u"base", u"basefont", u"bgsound", u"br", u"col",
                                            u"embed", u"frame", u"hr", u"img", u"input", u"keygen",
                                            u"link", u"meta", u"param", u"source", u"track", u"wbr"};
    return isOneOf(name, names);
}

// Parsers do not decode entities inside these elements, so serializeFragment writes their text as
// it stands; escaping would turn one ampersand in a script into five characters.
bool isRawTextElement(QStringView name)
{
    static constexpr QStringView names[] = {u"style", u"script", u"xmp", u"iframe", u"noembed", u"noframes", u"plaintext"};
    return isOneOf(name, names);
}

// The serialisation's text, written without QString::append's call and checks per piece (they
// dominated serialising); grows by doubling.
class Utf16Sink
{
public:
    explicit Utf16Sink(qsizetype capacity) { grow(std::max<qsizetype>(capacity, 64)); }

    // The string's size serves as the capacity and m_used as the length written. With 64 units, 60
    // of them used, a put of 10 grows to max(128, 70) = 128. The data must not lie in the sink
    // itself, since growing can move it.
    Q_ALWAYS_INLINE void put(const QChar *data, qsizetype size)
    {
        if (m_used + size > m_text.size())
            grow(std::max(m_text.size() * 2, m_used + size));
        std::copy_n(data, size, m_data + m_used);
        m_used += size;
    }
    void put(QStringView text) { put(text.data(), text.size()); }
    void put(char16_t unit) { put(reinterpret_cast<const QChar *>(&unit), 1); }

    // Cuts off the unused tail and moves the string out; m_data is stale afterwards, so the sink
    // must take no more text.
    QString take()
    {
        m_text.truncate(m_used);
        return std::move(m_text);
    }

private:
    void grow(qsizetype size)
    {
        m_text.resize(size);
        // Resizing can move the buffer, so the cached pointer is fetched anew.
        m_data = m_text.data();
    }

    QString m_text;
    QChar *m_data = nullptr;
    qsizetype m_used = 0;
};

void escapeInto(Utf16Sink &out, const QString &text, bool attribute)
{
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    // Start of the stretch not yet written. For a<b the loop writes a, then the entity, and sets
    // run to 2; the last put writes b. Text without special characters goes out in one piece.
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        QStringView entity;
        switch (data[i].unicode()) {
        case '&': entity = QStringView(u"&amp;"); break;
        case 0xA0: entity = QStringView(u"&nbsp;"); break;
        case '<': entity = QStringView(u"&lt;"); break;
        case '>': entity = QStringView(u"&gt;"); break;
        case '"':
            if (attribute)
                entity = QStringView(u"&quot;");
            break;
        default: break;
        }
        if (entity.isNull())
            continue;
        out.put(data + run, i - run);
        out.put(entity);
        run = i + 1;
    }
    out.put(data + run, size - run);
}

} // namespace

std::unique_ptr<DomNode> parseHtmlFragment(const QString &html)
{
    auto fragment = DomNode::fragment();
    // Must outlive output: Gumbo's original_tag pieces point into these bytes and elementName
    // reads them.
    const QByteArray utf8 = html.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Parse errors are of no use here; recording them costs memory on hostile input.
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output)
        return fragment;
    if (output->root && output->root->type == GUMBO_NODE_ELEMENT)
        copyChildren(output->root->v.element.children, fragment.get());
    gumbo_destroy_output(&options, output);
    return fragment;
}

QString serializeFragment(const DomNode &fragment)
{
    // Most articles serialise to a few times their text; the sink doubles past that.
    Utf16Sink out(16 * 1024);
    struct Pending
    {
        const DomNode *node;
        size_t index;
    };
    std::vector<Pending> stack{{&fragment, 0}};
    while (!stack.empty()) {
        Pending &top = stack.back();
        const DomNode *parent = top.node;
        if (top.index >= parent->children().size()) {
            // The fragment itself is a container without tags, so only elements below it get an
            // end tag.
            if (parent != &fragment) {
                out.put(u"</");
                out.put(parent->name());
                out.put(u'>');
            }
            stack.pop_back();
            continue;
        }
        const DomNode *node = parent->children()[top.index++].get();
        if (node->isText()) {
            if (parent != &fragment && isRawTextElement(parent->name()))
                out.put(node->data());
            else
                escapeInto(out, node->data(), false);
            continue;
        }
        out.put(u'<');
        out.put(node->name());
        for (const DomNode::Attribute &attribute : node->attributes()) {
            out.put(u' ');
            out.put(attribute.first);
            out.put(u"=\"");
            escapeInto(out, attribute.second, true);
            out.put(u'"');
        }
        out.put(u'>');
        // Void elements have no end tag, and children they might hold are not written.
        if (isVoidElement(node->name()))
            continue;
        // A parser drops one line feed right after these start tags; keep a leading one alive.
        if ((node->name() == QLatin1String("pre") || node->name() == QLatin1String("textarea")
             || node->name() == QLatin1String("listing"))
            && node->firstChild() && node->firstChild()->isText()
            && node->firstChild()->data().startsWith(QLatin1Char('\n')))
            out.put(u'\n');
        stack.push_back({node, 0});
    }
    return out.take();
}

} // namespace articles
