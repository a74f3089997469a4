/*
 * Parses an HTML fragment with Gumbo, walks the tree to gather its text as UTF-8, and converts
 * that to a QString.
 */
#include "site_shell/plain_text.h"

#include <gumbo.h>

#include <memory>
#include <string>
#include <vector>

namespace site_shell {

namespace {

// Iterative: a deeply nested fragment must not run the stack out.
void collectText(const GumboNode *root, std::string &text)
{
    std::vector<const GumboNode *> pending{root};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text += node->v.text.text;
            break;
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            // The node type decides which member of the union v is valid; templates share the
            // element layout.
            const GumboVector &children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                             : node->v.element.children;
            // The last node pushed is popped first, so children a, b, c go on as c, b, a. Counting
            // from length down to 1 keeps the unsigned index from wrapping below zero.
            for (unsigned int i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
            break;
        }
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
}

} // namespace

QString plainText(const QString &html)
{
    // Must outlive the parsed tree, whose nodes keep pointers into this buffer.
    const QByteArray utf8 = html.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Gumbo frees the tree through the deallocator in the options, so these must be the ones it
    // was parsed with.
    const auto release = [&options](GumboOutput *output) { gumbo_destroy_output(&options, output); };
    const std::unique_ptr<GumboOutput, decltype(release)> output(
        gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())), release);
    std::string text;
    if (output)
        collectText(output->root, text);
    return QString::fromStdString(text);
}

} // namespace site_shell
