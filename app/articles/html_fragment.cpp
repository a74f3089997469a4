#include "articles/html_fragment.h"

#include <gumbo.h>

#include <QSet>

namespace articles {

namespace {

QString fromPiece(const char *data, size_t length)
{
    return QString::fromUtf8(data, qsizetype(length));
}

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

const QSet<QString> &voidElements()
{
    static const QSet<QString> names = {
        QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("basefont"), QStringLiteral("bgsound"),
        QStringLiteral("br"), QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("frame"),
        QStringLiteral("hr"), QStringLiteral("img"), QStringLiteral("input"), QStringLiteral("keygen"),
        QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr")};
    return names;
}

const QSet<QString> &rawTextElements()
{
    static const QSet<QString> names = {
        QStringLiteral("style"), QStringLiteral("script"), QStringLiteral("xmp"), QStringLiteral("iframe"),
        QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("plaintext")};
    return names;
}

void escapeInto(QString &out, const QString &text, bool attribute)
{
    // Plain runs go in whole: appending one character at a time dominated serialising.
    const QChar *data = text.constData();
    const qsizetype size = text.size();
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
        out.append(data + run, i - run);
        out += entity;
        run = i + 1;
    }
    out.append(data + run, size - run);
}

} // namespace

std::unique_ptr<DomNode> parseHtmlFragment(const QString &html)
{
    auto fragment = DomNode::fragment();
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
    QString out;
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
            if (parent != &fragment) {
                out += QStringView(u"</");
                out += parent->name();
                out += QLatin1Char('>');
            }
            stack.pop_back();
            continue;
        }
        const DomNode *node = parent->children()[top.index++].get();
        if (node->isText()) {
            if (parent != &fragment && rawTextElements().contains(parent->name()))
                out += node->data();
            else
                escapeInto(out, node->data(), false);
            continue;
        }
        out += QLatin1Char('<');
        out += node->name();
        for (const DomNode::Attribute &attribute : node->attributes()) {
            out += QLatin1Char(' ');
            out += attribute.first;
            out += QStringView(u"=\"");
            escapeInto(out, attribute.second, true);
            out += QLatin1Char('"');
        }
        out += QLatin1Char('>');
        if (voidElements().contains(node->name()))
            continue;
        // A parser drops one line feed right after these start tags; keep a leading one alive.
        if ((node->name() == QLatin1String("pre") || node->name() == QLatin1String("textarea")
             || node->name() == QLatin1String("listing"))
            && node->firstChild() && node->firstChild()->isText()
            && node->firstChild()->data().startsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        stack.push_back({node, 0});
    }
    return out;
}

} // namespace articles
