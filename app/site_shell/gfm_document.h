#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct cmark_node;
struct cmark_parser;

namespace site_shell {

// A GitHub-flavoured Markdown document (tables, strike-through, autolinks, task lists) parsed by
// cmark-gfm, with known emoji short codes already turned into emoji in its text.
class GfmDocument
{
public:
    explicit GfmDocument(const QString &markdown);
    ~GfmDocument();
    GfmDocument(const GfmDocument &) = delete;
    GfmDocument &operator=(const GfmDocument &) = delete;

    // The text of the first block without its marks (breaks read as blanks); "" without blocks.
    QString firstBlockText() const;

    // The document as HTML for a rich-text view: raw HTML left out, every line break kept,
    // pictures replaced by their alternative text, task items marked with a box, and every
    // link's address replaced by "notice-link:<index>" into links (the addresses as written).
    QString viewHtml(QStringList *links);

private:
    struct ParserDeleter
    {
        void operator()(cmark_parser *parser) const;
    };
    struct NodeDeleter
    {
        void operator()(cmark_node *node) const;
    };

    std::unique_ptr<cmark_parser, ParserDeleter> m_parser;
    std::unique_ptr<cmark_node, NodeDeleter> m_document;
};

} // namespace site_shell
