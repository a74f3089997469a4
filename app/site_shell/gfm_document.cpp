/*
 * Parses Markdown into a cmark-gfm node tree and reads it back as the plain text of its first
 * block or as HTML. The constructor feeds the parser, takes over the tree and puts emoji into its
 * text nodes; the parser is kept because rendering asks it for its extensions. Code that changes
 * the tree walks a list from nodesOf() instead of a live iterator, which would be left on freed
 * nodes. viewHtml() rewrites the tree itself, so what is read after it shows numbered links and
 * pictures turned into text.
 */
#include "site_shell/gfm_document.h"

#include "site_shell/emoji_shortcodes.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <vector>

namespace site_shell {

namespace {

QString literalOf(cmark_node *node)
{
    // cmark returns null for a node that carries no literal, such as a paragraph.
    const char *literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

void setLiteral(cmark_node *node, const QString &text)
{
    cmark_node_set_literal(node, text.toUtf8().constData());
}

// Every node below (and including) root, in document order, collected before any is changed.
std::vector<cmark_node *> nodesOf(cmark_node *root)
{
    std::vector<cmark_node *> nodes;
    cmark_iter *iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        // Containers are reported on entering and on leaving; taking only the first lists a node
        // once, parents before their children.
        if (event == CMARK_EVENT_ENTER)
            nodes.push_back(cmark_iter_get_node(iter));
    }
    cmark_iter_free(iter);
    return nodes;
}

QString textContent(cmark_node *root)
{
    QString text;
    for (cmark_node *node : nodesOf(root)) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            text += literalOf(node);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += u' ';
            break;
        // Paragraphs, emphasis and links add nothing themselves; their text nodes follow in the
        // same list.
        default:
            break;
        }
    }
    return text;
}

void replaceWithText(cmark_node *node, const QString &text)
{
    // The old node marks the position, so the new one goes in before it is freed. With empty text
    // the node just disappears. Freeing takes all its children along, so no pointer to them may be
    // used afterwards.
    if (!text.isEmpty()) {
        cmark_node *replacement = cmark_node_new(CMARK_NODE_TEXT);
        setLiteral(replacement, text);
        cmark_node_insert_before(node, replacement);
    }
    cmark_node_free(node);
}

} // namespace

void GfmDocument::ParserDeleter::operator()(cmark_parser *parser) const
{
    cmark_parser_free(parser);
}

void GfmDocument::NodeDeleter::operator()(cmark_node *node) const
{
    cmark_node_free(node);
}

GfmDocument::GfmDocument(const QString &markdown)
{
    // Has to run before the lookups below, which find only registered extensions. Attaching in
    // turn must come before the text is fed.
    cmark_gfm_core_extensions_ensure_registered();
    m_parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(m_parser.get(), extension);
    }
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(m_parser.get(), utf8.constData(), size_t(utf8.size()));
    m_document.reset(cmark_parser_finish(m_parser.get()));
    // Short codes become emoji in text only, never inside code.
    for (cmark_node *node : nodesOf(m_document.get())) {
        if (cmark_node_get_type(node) != CMARK_NODE_TEXT)
            continue;
        const QString text = literalOf(node);
        const QString replaced = replaceEmojiShortcodes(text);
        if (replaced != text)
            setLiteral(node, replaced);
    }
}

GfmDocument::~GfmDocument() = default;

QString GfmDocument::firstBlockText() const
{
    cmark_node *first = cmark_node_first_child(m_document.get());
    return first ? textContent(first) : QString();
}

QString GfmDocument::viewHtml(QStringList *links)
{
    // Whatever lies inside a picture goes with it: drop those nodes before anything is freed.
    std::vector<cmark_node *> nodes;
    for (cmark_node *node : nodesOf(m_document.get())) {
        bool insidePicture = false;
        // In ![a [b](u)](p) the link lies inside the picture: it gets no entry in links, and its
        // text becomes part of the replacement "a b".
        for (cmark_node *above = cmark_node_parent(node); above && !insidePicture; above = cmark_node_parent(above))
            insidePicture = cmark_node_get_type(above) == CMARK_NODE_IMAGE;
        if (!insidePicture)
            nodes.push_back(node);
    }
    for (cmark_node *node : nodes) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_IMAGE:
            replaceWithText(node, textContent(node));
            break;
        case CMARK_NODE_LINK: {
            const char *url = cmark_node_get_url(node);
            // Appended first, so the index in the new address is the last position: the first link
            // in an empty list becomes notice-link:0. A link without an address still takes an
            // entry, which keeps indexes and list in step.
            links->append(url ? QString::fromUtf8(url) : QString());
            cmark_node_set_url(node, QStringLiteral("notice-link:%1").arg(links->size() - 1).toUtf8().constData());
            break;
        }
        case CMARK_NODE_ITEM:
            // cmark gives a task item the same node type as a plain list item; only the type
            // string tells them apart.
            if (qstrcmp(cmark_node_get_type_string(node), "tasklist") == 0) {
                cmark_node *box = cmark_node_new(CMARK_NODE_TEXT);
                setLiteral(box, cmark_gfm_extensions_get_tasklist_item_checked(node) ? QStringLiteral("☑ ")
                                                                                    : QStringLiteral("☐ "));
                // The box goes in front of the text of the item's first block. Where that block is
                // absent or has no children, the box never gets a parent and must be freed here.
                if (cmark_node *paragraph = cmark_node_first_child(node); paragraph && cmark_node_first_child(paragraph))
                    cmark_node_prepend_child(paragraph, box);
                else
                    cmark_node_free(box);
            }
            break;
        default:
            break;
        }
    }
    // CMARK_OPT_UNSAFE is not passed, which is what makes the renderer leave raw HTML out;
    // CMARK_OPT_HARDBREAKS turns soft breaks into <br>.
    char *html = cmark_render_html(m_document.get(), CMARK_OPT_HARDBREAKS, cmark_parser_get_syntax_extensions(m_parser.get()));
    QString result = QString::fromUtf8(html);
    // The buffer belongs to the caller and is released only after QString has copied it.
    free(html);
    // Qt's rich text strikes through <s> but not <del>.
    result.replace(QLatin1String("<del>"), QLatin1String("<s>")).replace(QLatin1String("</del>"), QLatin1String("</s>"));
    return result;
}

} // namespace site_shell
