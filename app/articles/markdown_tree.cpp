/*
 * Turns a prepared block plan into the article's DOM. buildMarkdownTree parses plan.text with
 * cmark and TreeBuilder walks the result, keeping a stack that says which DOM element receives the
 * children of each open node. Text nodes that are block tokens are swapped for the elements the
 * plan holds, which are moved out, so a plan serves for one build. Containers first appear as
 * begin and end markers among their siblings, and foldContainers nests what lies between them once
 * the tree is complete. During the walk the builder also notes whether an HTML parser would
 * rebuild the same tree.
 */
#include "articles/markdown_tree.h"

#include "articles/article_patterns.h"
#include "articles/markdown_inlines.h"
#include "articles/markdown_parser_arena.h"
#include "core/js_regex.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <node.h>

#include <QUrl>

// Node types of the table extension: exported by its library, not declared in its headers.
extern "C" cmark_node_type CMARK_NODE_TABLE, CMARK_NODE_TABLE_ROW, CMARK_NODE_TABLE_CELL;

namespace articles {

namespace {

const QString kBeginMarker = QStringLiteral("#container-begin");
const QString kEndMarker = QStringLiteral("#container-end");

// A chunk is a pointer and a length with no terminator promised, so the length has to be passed
// on.
QString chunkText(const cmark_chunk &chunk)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(chunk.data), chunk.len);
}

// Read from the node itself: cmark_node_get_literal copies each literal into a C string first.
// The parser's text holds no NUL (it came from a QString cleared of them), so nothing is cut.
QString literalOf(cmark_node *node)
{
    // The node's data is a union: code blocks keep their text in a different member, and for types
    // not listed here the literal member would be other data.
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
    case CMARK_NODE_FOOTNOTE_DEFINITION:
        return chunkText(node->as.literal);
    case CMARK_NODE_CODE_BLOCK:
        return chunkText(node->as.code.literal);
    default:
        return {};
    }
}

// Compared as C strings: a QString per node showed up in profiles.
bool hasTypeString(cmark_node *node, const char *type)
{
    // Extensions answer with their own names, so a task item reports "tasklist" although its node
    // type is that of a list item.
    return qstrcmp(cmark_node_get_type_string(node), type) == 0;
}

// Leaves the same characters alone as JavaScript's encodeURIComponent: letters, digits, "-._~" and
// the five given here. "a b" becomes "a%20b".
QString encodeComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

// Definitions, references and back links all build their ids from this, which keeps the links and
// their targets in step.
QString footnoteLabel(cmark_node *definition)
{
    return encodeComponent(chunkText(definition->as.literal));
}

std::unique_ptr<DomNode> elementWithText(const QString &name, const QString &text)
{
    auto element = DomNode::element(name);
    element->appendText(text);
    return element;
}

// Removes at most one break, the one for the newline before a block token, so that the paragraph
// does not end in an empty line.
void dropTrailingBreak(DomNode *element)
{
    if (DomNode *last = element->lastChild(); last && last->isElement(QStringLiteral("br")))
        last->detach();
}

// One object serves one walk: build moves the fragment out at the end, and takeBlock empties the
// plan's blocks on the way.
class TreeBuilder
{
public:
    TreeBuilder(MarkdownBlockPlan &plan) : m_plan(plan)
    {
        // Offsets rather than a list of lines: only block quotes read a line back.
        m_lineStarts.push_back(0);
        // For "a\nb" the starts are {0, 2}. The entry for line n is at index n - 1.
        for (qsizetype at = plan.text.indexOf(QLatin1Char('\n')); at >= 0; at = plan.text.indexOf(QLatin1Char('\n'), at + 1))
            m_lineStarts.push_back(at + 1);
    }

    // Drives enter and leave in document order. The returned fragment still holds container
    // markers.
    std::unique_ptr<DomNode> build(cmark_node *document);
    // False when the tree holds what an HTML parser would rebuild differently from its text.
    bool isParseStable() const { return m_parseStable; }

private:
    // One open cmark node and the DOM element its children go to. For a paragraph the target can
    // change midway, when placeBlock splits it.
    struct Frame
    {
        cmark_node *node;
        DomNode *target;
        bool paragraph = false;
    };

    void enter(cmark_node *node, cmark_iter *iter);
    void leave(cmark_node *node);
    // Each node pushed here is popped by leave when the iterator exits the same node.
    void push(cmark_node *node, DomNode *target, bool paragraph = false) { m_stack.push_back({node, target, paragraph}); }
    DomNode *target() const { return m_stack.back().target; }
    DomNode *add(std::unique_ptr<DomNode> element) { return target()->appendChild(std::move(element)); }

    void enterParagraph(cmark_node *node);
    void enterBlockQuote(cmark_node *node);
    void enterItem(cmark_node *node);
    void enterTableCell(cmark_node *node);
    void enterFootnoteDefinition(cmark_node *node);
    void leaveFootnoteDefinition(cmark_node *node);
    void addText(cmark_node *node);
    void addBreak();
    void addCodeBlock(cmark_node *node);
    void addImage(cmark_node *node, cmark_iter *iter);
    void addFootnoteReference(cmark_node *node);
    void placeBlock(cmark_node *node, std::unique_ptr<DomNode> block);
    std::unique_ptr<DomNode> takeBlock(qsizetype index);
    bool enterExtensionNode(cmark_node *node);

    // Line number (from 1) to its text, from column (from 1) on.
    QString lineFrom(int line, int column) const;

    // Not const, since takeBlock moves elements out of it.
    MarkdownBlockPlan &m_plan;
    std::vector<qsizetype> m_lineStarts;
    std::unique_ptr<DomNode> m_fragment;
    std::vector<Frame> m_stack;
    // The first paragraph of an alert, whose marker line is left out.
    cmark_node *m_alertParagraph = nullptr;
    // Set after a block token was taken out of a paragraph: the newline behind the token must not
    // become a break at the start of the next part.
    bool m_dropNextBreak = false;
    // Null until the first footnote definition; later ones add to the same list.
    DomNode *m_footnoteList = nullptr;
    // A task item's checkbox waiting for the item's first paragraph.
    cmark_node *m_checkboxParagraph = nullptr;
    bool m_checkboxChecked = false;
    // Starts true and is only ever cleared.
    bool m_parseStable = true;

    // Looks through the whole stack, because the link may be several levels up, for example around
    // emphasis.
    bool insideLink() const
    {
        for (const Frame &frame : m_stack) {
            if (frame.target->isElement(QStringLiteral("a")))
                return true;
        }
        return false;
    }
};

// Nodes that cmark counts as leaves get an enter event but no exit, so whatever pushes a frame
// must be a node that is also exited.
std::unique_ptr<DomNode> TreeBuilder::build(cmark_node *document)
{
    m_fragment = DomNode::fragment();
    cmark_iter *iter = cmark_iter_new(document);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER)
            enter(node, iter);
        else
            leave(node);
    }
    cmark_iter_free(iter);
    return std::move(m_fragment);
}

// Adds the DOM for a node. A case that expects children pushes a frame; the others add what they
// need to the current target and return.
void TreeBuilder::enter(cmark_node *node, cmark_iter *iter)
{
    // Still on the marker line of an alert: its pieces, such as the text of "[!NOTE]", are skipped
    // up to and including the first break. What follows is built as usual into the same paragraph.
    if (m_alertParagraph && cmark_node_parent(node) == m_alertParagraph) {
        const auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
            m_alertParagraph = nullptr;
        else if (cmark_node_first_child(node))
            cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
        return;
    }
    const auto type = cmark_node_get_type(node);
    // The pending drop is meant for a break right behind the token, so any other node cancels it.
    // Text is left to addText, which may be looking at another token.
    if (type != CMARK_NODE_SOFTBREAK && type != CMARK_NODE_LINEBREAK && type != CMARK_NODE_TEXT)
        m_dropNextBreak = false;
    switch (type) {
    // The bottom frame: while the document is open, target() has something to return.
    case CMARK_NODE_DOCUMENT:
        push(node, m_fragment.get());
        return;
    case CMARK_NODE_PARAGRAPH:
        enterParagraph(node);
        return;
    case CMARK_NODE_HEADING:
        push(node, add(DomNode::element(QStringLiteral("h%1").arg(cmark_node_get_heading_level(node)))));
        return;
    case CMARK_NODE_BLOCK_QUOTE:
        enterBlockQuote(node);
        return;
    case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        DomNode *list = add(DomNode::element(ordered ? QStringLiteral("ol") : QStringLiteral("ul")));
        // A list that starts at 1 needs no attribute, as that is the HTML default.
        if (ordered && cmark_node_get_list_start(node) != 1)
            list->setAttribute(QStringLiteral("start"), QString::number(cmark_node_get_list_start(node)));
        push(node, list);
        return;
    }
    case CMARK_NODE_ITEM:
        enterItem(node);
        return;
    case CMARK_NODE_CODE_BLOCK:
        addCodeBlock(node);
        return;
    // Raw HTML is shown as text, not interpreted. Its lines are joined by breaks, and the empty
    // piece after the final newline is left out: "<b>\nx\n" splits into "<b>", "x" and "", and
    // gives two lines.
    case CMARK_NODE_HTML_BLOCK: {
        DomNode *paragraph = add(DomNode::element(QStringLiteral("p")));
        const QStringList lines = m_plan.restore(literalOf(node)).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i == lines.size() - 1 && lines.at(i).isEmpty())
                break;
            if (i > 0)
                paragraph->appendChild(DomNode::element(QStringLiteral("br")));
            paragraph->appendText(lines.at(i));
        }
        return;
    }
    case CMARK_NODE_THEMATIC_BREAK:
        add(DomNode::element(QStringLiteral("hr")));
        return;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
        enterFootnoteDefinition(node);
        return;
    case CMARK_NODE_TEXT:
        addText(node);
        return;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
        addBreak();
        return;
    case CMARK_NODE_CODE:
        add(elementWithText(QStringLiteral("code"), m_plan.restore(literalOf(node))));
        return;
    // As with HTML blocks, the tag appears as text.
    case CMARK_NODE_HTML_INLINE:
        target()->appendText(m_plan.restore(literalOf(node)));
        return;
    case CMARK_NODE_EMPH:
        push(node, add(DomNode::element(QStringLiteral("em"))));
        return;
    case CMARK_NODE_STRONG:
        push(node, add(DomNode::element(QStringLiteral("strong"))));
        return;
    case CMARK_NODE_LINK: {
        // An HTML parser closes an open link when it meets a second one, so nested links would not
        // survive writing and reading back.
        if (insideLink())
            m_parseStable = false;
        DomNode *link = add(DomNode::element(QStringLiteral("a")));
        link->setAttribute(QStringLiteral("href"), m_plan.restore(QString::fromUtf8(cmark_node_get_url(node))));
        const QString title = m_plan.restore(QString::fromUtf8(cmark_node_get_title(node)));
        if (!title.isEmpty())
            link->setAttribute(QStringLiteral("title"), title);
        push(node, link);
        return;
    }
    case CMARK_NODE_IMAGE:
        addImage(node, iter);
        return;
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        addFootnoteReference(node);
        return;
    default:
        break;
    }
    // A node nobody recognises adds no element of its own; its children land in the element that
    // is open now.
    if (!enterExtensionNode(node) && cmark_node_first_child(node))
        push(node, target());
}

// Handles the dialect's nodes and those of the attached extensions, and returns false for anything
// else. Cases without a push are leaves: cmark still sends an exit for them, which leave ignores.
bool TreeBuilder::enterExtensionNode(cmark_node *node)
{
    switch (MarkdownInlines::kindOf(node)) {
    case MarkdownInlines::Kind::Math: {
        DomNode *math = add(elementWithText(QStringLiteral("ov-math"), m_plan.restore(MarkdownInlines::text(node))));
        math->setAttribute(QStringLiteral("data-display"), QStringLiteral("false"));
        return true;
    }
    case MarkdownInlines::Kind::Spoiler:
        add(elementWithText(QStringLiteral("ov-spoiler"), m_plan.restore(MarkdownInlines::text(node))));
        return true;
    case MarkdownInlines::Kind::Mark: {
        DomNode *mark = add(DomNode::element(QStringLiteral("mark")));
        // For a mark the payload text is the kind, so one without a kind gets the class
        // "markdown-mark-primary".
        mark->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-mark-") + MarkdownInlines::text(node));
        push(node, mark);
        return true;
    }
    case MarkdownInlines::Kind::Subscript:
        add(elementWithText(QStringLiteral("sub"), m_plan.restore(MarkdownInlines::text(node))));
        return true;
    case MarkdownInlines::Kind::Superscript:
        add(elementWithText(QStringLiteral("sup"), m_plan.restore(MarkdownInlines::text(node))));
        return true;
    case MarkdownInlines::Kind::Footnote:
        // The content stays at the place of the reference, as children of this element, and is not
        // given a number here.
        push(node, add(DomNode::element(QStringLiteral("ov-footnote"))));
        return true;
    case MarkdownInlines::Kind::Abbreviation: {
        DomNode *abbreviation = add(elementWithText(QStringLiteral("abbr"), m_plan.restore(MarkdownInlines::text(node))));
        abbreviation->setAttribute(QStringLiteral("title"), m_plan.restore(MarkdownInlines::title(node)));
        return true;
    }
    case MarkdownInlines::Kind::None:
        break;
    }
    if (hasTypeString(node, "strikethrough")) {
        push(node, add(DomNode::element(QStringLiteral("del"))));
    } else if (hasTypeString(node, "table")) {
        push(node, add(DomNode::element(QStringLiteral("table"))));
    } else if (hasTypeString(node, "table_header")) {
        // The frame's target is the row inside the head, so that cells are added straight to it.
        DomNode *head = add(DomNode::element(QStringLiteral("thead")));
        push(node, head->appendChild(DomNode::element(QStringLiteral("tr"))));
    } else if (hasTypeString(node, "table_row")) {
        DomNode *table = target();
        // Body rows share one tbody, made with the first of them. Until then the table's last
        // child is the head.
        DomNode *body = table->lastChild();
        if (!body || !body->isElement(QStringLiteral("tbody")))
            body = table->appendChild(DomNode::element(QStringLiteral("tbody")));
        push(node, body->appendChild(DomNode::element(QStringLiteral("tr"))));
    } else if (hasTypeString(node, "table_cell")) {
        enterTableCell(node);
    } else if (hasTypeString(node, "tasklist")) {
        enterItem(node);
    } else {
        return false;
    }
    return true;
}

// Closes the frame of a node, if it has one, and does the work that needs its children to be
// complete.
void TreeBuilder::leave(cmark_node *node)
{
    // Nodes that pushed nothing are recognised by not being on top of the stack.
    if (m_stack.empty() || m_stack.back().node != node)
        return;
    // Copied, because popping ends the life of the entry.
    const Frame frame = m_stack.back();
    m_stack.pop_back();
    if (frame.paragraph) {
        m_dropNextBreak = false;
        // An empty paragraph is left by an alert that has nothing but its marker line, or by a
        // split with no text behind the block. In a tight list item the target is the item itself,
        // which has to stay.
        if (frame.target->isElement(QStringLiteral("p")) && frame.target->children().empty())
            frame.target->detach();
    }
    if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION)
        leaveFootnoteDefinition(node);
    if (hasTypeString(node, "table")) {
        // Every body row has as many cells as the header.
        DomNode *table = frame.target;
        DomNode *head = table->firstChild();
        // The path is table, head, row: the number of cells in the header row is the width for all
        // rows.
        const size_t columns = head && head->firstChild() ? head->firstChild()->children().size() : 0;
        DomNode *body = table->lastChild();
        // A table with a header alone has no body to even out.
        if (!body || !body->isElement(QStringLiteral("tbody")))
            return;
        for (const auto &row : body->children()) {
            while (row->children().size() > columns)
                row->lastChild()->detach();
            while (row->children().size() < columns) {
                auto cell = DomNode::element(QStringLiteral("td"));
                // The number of cells so far is also the index of the next column. A row with one
                // cell under three headers gets cells for columns 1 and 2, each with the alignment
                // of its header.
                const QString align = head->firstChild()->children()[row->children().size()]->attribute(QStringLiteral("align"));
                if (!align.isEmpty())
                    cell->setAttribute(QStringLiteral("align"), align);
                row->appendChild(std::move(cell));
            }
        }
    }
}

// In a tight list the text goes directly into the item, without a paragraph element. The frame is
// still marked as a paragraph, so that block tokens in it are noticed.
void TreeBuilder::enterParagraph(cmark_node *node)
{
    cmark_node *parent = cmark_node_parent(node);
    const bool tightItem = parent && cmark_node_get_type(parent) == CMARK_NODE_ITEM
                           && cmark_node_get_list_tight(cmark_node_parent(parent));
    DomNode *paragraph = tightItem ? target() : add(DomNode::element(QStringLiteral("p")));
    push(node, paragraph, true);
    if (m_checkboxParagraph == node) {
        auto checkbox = DomNode::element(QStringLiteral("input"));
        checkbox->setAttribute(QStringLiteral("type"), QStringLiteral("checkbox"));
        if (m_checkboxChecked)
            checkbox->setAttribute(QStringLiteral("checked"), QStringLiteral("true"));
        // Put at index 0 so that it stands before the text. enterItem left it for this moment
        // because the paragraph element did not exist yet.
        paragraph->insertChild(0, std::move(checkbox));
        m_checkboxParagraph = nullptr;
    }
}

// Tells an alert from a plain quote by the source line, since the parser may have cut the marker
// into several inline nodes by now.
void TreeBuilder::enterBlockQuote(cmark_node *node)
{
    static const core::JsRegExp marker(QString::fromLatin1(patterns::kAlertMarker), QStringLiteral("i"));
    const int line = cmark_node_get_start_line(node);
    cmark_node *first = cmark_node_first_child(node);
    // The first paragraph has to start on the quote's own first line; otherwise the line read
    // below would not be the one that enter skips. The range check guards the lookup in
    // m_lineStarts.
    if (line >= 1 && line <= qsizetype(m_lineStarts.size()) && first && cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH
        && cmark_node_get_start_line(first) == line) {
        // Read from the quote's own column on, so that list markers or outer quotes before it are
        // not part of the match.
        const QString text = lineFrom(line, cmark_node_get_start_column(node));
        if (const auto match = marker.match(text); match.hasMatch()) {
            const QString kind = match.captured(1).toLower();
            DomNode *alert = add(DomNode::element(QStringLiteral("div")));
            alert->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-alert markdown-alert-") + kind);
            DomNode *title = alert->appendChild(DomNode::element(QStringLiteral("p")));
            title->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-alert-title"));
            // "note" becomes the title "Note".
            title->appendText(kind.left(1).toUpper() + kind.mid(1));
            // From here on enter skips this paragraph's children up to the first break.
            m_alertParagraph = first;
            push(node, alert);
            return;
        }
    }
    push(node, add(DomNode::element(QStringLiteral("blockquote"))));
}

QString TreeBuilder::lineFrom(int line, int column) const
{
    const qsizetype start = m_lineStarts[size_t(line - 1)];
    const qsizetype end = size_t(line) < m_lineStarts.size() ? m_lineStarts[size_t(line)] - 1 : m_plan.text.size();
    const qsizetype from = std::min(end, start + std::max(0, column - 1));
    return m_plan.text.mid(from, end - from);
}

// Makes the list item, and for a task item also its checkbox or a note to add one later.
void TreeBuilder::enterItem(cmark_node *node)
{
    DomNode *item = add(DomNode::element(QStringLiteral("li")));
    push(node, item);
    if (!hasTypeString(node, "tasklist"))
        return;
    item->addClass(QStringLiteral("task-list-item"));
    // The parent is the list, which is marked by each task item in it.
    item->parent()->addClass(QStringLiteral("contains-task-list"));
    cmark_node *first = cmark_node_first_child(node);
    m_checkboxChecked = cmark_gfm_extensions_get_tasklist_item_checked(node);
    // The checkbox belongs inside the paragraph, which is entered next; enterParagraph picks it
    // up.
    if (first && cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH) {
        m_checkboxParagraph = first;
        return;
    }
    // With no paragraph in front, because the item is empty or starts with another block, the
    // checkbox goes into the item itself. Nothing has been added to the item yet, so it comes
    // first.
    auto checkbox = DomNode::element(QStringLiteral("input"));
    checkbox->setAttribute(QStringLiteral("type"), QStringLiteral("checkbox"));
    if (m_checkboxChecked)
        checkbox->setAttribute(QStringLiteral("checked"), QStringLiteral("true"));
    item->appendChild(std::move(checkbox));
}

void TreeBuilder::enterTableCell(cmark_node *node)
{
    cmark_node *row = cmark_node_parent(node);
    cmark_node *table = row ? cmark_node_parent(row) : nullptr;
    const bool header = row && hasTypeString(row, "table_header");
    DomNode *cell = add(DomNode::element(header ? QStringLiteral("th") : QStringLiteral("td")));
    // The column is the number of cells before this one.
    int column = 0;
    for (cmark_node *before = cmark_node_previous(node); before; before = cmark_node_previous(before))
        ++column;
    // Alignments exist for the table's own columns, so the index is checked before the array is
    // read. A column without an alignment matches none of the letters and gets no attribute.
    if (table && column < int(cmark_gfm_extensions_get_table_columns(table))) {
        const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(table);
        const char align = alignments ? char(alignments[column]) : 0;
        if (align == 'l')
            cell->setAttribute(QStringLiteral("align"), QStringLiteral("left"));
        else if (align == 'c')
            cell->setAttribute(QStringLiteral("align"), QStringLiteral("center"));
        else if (align == 'r')
            cell->setAttribute(QStringLiteral("align"), QStringLiteral("right"));
    }
    push(node, cell);
}

void TreeBuilder::enterFootnoteDefinition(cmark_node *node)
{
    // The section is added to the fragment itself and not to the current target, so the notes form
    // a single list at the top level.
    if (!m_footnoteList) {
        DomNode *section = m_fragment->appendChild(DomNode::element(QStringLiteral("section")));
        section->setAttribute(QStringLiteral("class"), QStringLiteral("footnotes"));
        m_footnoteList = section->appendChild(DomNode::element(QStringLiteral("ol")));
    }
    DomNode *item = m_footnoteList->appendChild(DomNode::element(QStringLiteral("li")));
    item->setAttribute(QStringLiteral("id"), QStringLiteral("fn-") + footnoteLabel(node));
    push(node, item);
}

// Adds one link back per reference. With two references to "x" the note ends in an arrow to
// "#fnref-x" and another to "#fnref-x-2", the second followed by a small 2.
void TreeBuilder::leaveFootnoteDefinition(cmark_node *node)
{
    DomNode *item = m_footnoteList->lastChild();
    DomNode *last = item->lastChild();
    // Inside a closing paragraph the arrows stay on the line of its text; after any other block
    // they go straight into the item.
    DomNode *holder = last && last->isElement(QStringLiteral("p")) ? last : item;
    const QString label = footnoteLabel(node);
    for (int k = 1; k <= node->footnote.def_count; ++k) {
        holder->appendText(QStringLiteral(" "));
        const QString suffix = k > 1 ? QStringLiteral("-%1").arg(k) : QString();
        DomNode *back = holder->appendChild(elementWithText(QStringLiteral("a"), QStringLiteral("↩")));
        back->setAttribute(QStringLiteral("href"), QStringLiteral("#fnref-") + label + suffix);
        back->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-backref"));
        if (k > 1) {
            DomNode *count = holder->appendChild(elementWithText(QStringLiteral("sup"), QString::number(k)));
            count->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-ref"));
        }
    }
}

// The ids made here are the targets of the links from leaveFootnoteDefinition, so both must add
// "-k" in the same way: from the second reference on.
void TreeBuilder::addFootnoteReference(cmark_node *node)
{
    cmark_node *definition = node->parent_footnote_def;
    // Without a definition there is nothing to link to, and the reference stays text.
    if (!definition) {
        target()->appendText(literalOf(node));
        return;
    }
    // The reference is itself a link, so inside another one it counts as nested.
    if (insideLink())
        m_parseStable = false;
    const QString label = footnoteLabel(definition);
    DomNode *sup = add(DomNode::element(QStringLiteral("sup")));
    sup->setAttribute(QStringLiteral("class"), QStringLiteral("footnote-ref"));
    DomNode *link = sup->appendChild(elementWithText(QStringLiteral("a"), literalOf(node)));
    link->setAttribute(QStringLiteral("href"), QStringLiteral("#fn-") + label);
    const int k = node->footnote.ref_ix;
    link->setAttribute(QStringLiteral("id"), QStringLiteral("fnref-") + label + (k > 1 ? QStringLiteral("-%1").arg(k) : QString()));
}

// A text node is either ordinary text or the token of a block in the plan; a negative index means
// ordinary text.
void TreeBuilder::addText(cmark_node *node)
{
    const QString text = literalOf(node);
    const qsizetype index = m_plan.tokenIndex(text);
    if (index < 0) {
        target()->appendText(m_plan.restore(text));
        m_dropNextBreak = false;
        return;
    }
    placeBlock(node, takeBlock(index));
}

// Soft and hard breaks both become a "br", so a newline in the source is kept as one.
void TreeBuilder::addBreak()
{
    if (m_dropNextBreak) {
        m_dropNextBreak = false;
        return;
    }
    add(DomNode::element(QStringLiteral("br")));
}

// Moves the block's element out of the plan. Asked again for the same block, it finds none and
// returns an "ov-ignore" element, so the result is not null.
std::unique_ptr<DomNode> TreeBuilder::takeBlock(qsizetype index)
{
    MarkdownBlockPlan::Block &block = m_plan.blocks[size_t(index)];
    switch (block.kind) {
    case MarkdownBlockPlan::Kind::Element:
        return block.element ? std::move(block.element) : DomNode::element(QStringLiteral("ov-ignore"));
    case MarkdownBlockPlan::Kind::ContainerBegin: {
        auto marker = DomNode::element(kBeginMarker);
        // The container travels as the marker's child, until foldContainers takes it out and fills
        // it.
        if (block.element)
            marker->appendChild(std::move(block.element));
        return marker;
    }
    case MarkdownBlockPlan::Kind::ContainerEnd:
        break;
    }
    return DomNode::element(kEndMarker);
}

// A block token that stands on a line of its own inside a paragraph splits the paragraph.
void TreeBuilder::placeBlock(cmark_node *node, std::unique_ptr<DomNode> block)
{
    // A reference, as a split changes the frame's target. Nothing may be pushed on the stack while
    // it is in use.
    Frame &top = m_stack.back();
    if (!top.paragraph || cmark_node_parent(node) != top.node) {
        // A block inside inline content: the HTML parser would move it.
        m_parseStable = false;
        add(std::move(block));
        return;
    }
    m_dropNextBreak = true;
    DomNode *paragraph = top.target;
    dropTrailingBreak(paragraph);
    // In a tight list item there is no paragraph to split: the item takes the block and the text
    // after it side by side.
    if (!paragraph->isElement(QStringLiteral("p"))) {
        paragraph->appendChild(std::move(block));
        return;
    }
    // For "a", token, "b" on three lines the result is a paragraph "a", the block and a paragraph
    // "b". Position and parent are read before the first part can be detached, and the new
    // paragraph becomes the target for the rest of the node.
    DomNode *parent = paragraph->parent();
    const qsizetype index = paragraph->indexInParent();
    parent->insertChild(index + 1, std::move(block));
    top.target = parent->insertChild(index + 2, DomNode::element(QStringLiteral("p")));
    // The token came first, so no text stands before the block. An empty second part is removed by
    // leave.
    if (paragraph->children().empty())
        paragraph->detach();
}

// The info string is cut at its first blank: "js title=x" gives the class "language-js" and
// data-metadata "title=x".
void TreeBuilder::addCodeBlock(cmark_node *node)
{
    DomNode *pre = add(DomNode::element(QStringLiteral("pre")));
    DomNode *code = pre->appendChild(elementWithText(QStringLiteral("code"), m_plan.restore(literalOf(node))));
    const QString info = m_plan.restore(QString::fromUtf8(cmark_node_get_fence_info(node)));
    if (info.isEmpty())
        return;
    const qsizetype blank = info.indexOf(QLatin1Char(' '));
    code->setAttribute(QStringLiteral("class"), QStringLiteral("language-") + (blank < 0 ? info : info.left(blank)));
    if (blank >= 0)
        pre->setAttribute(QStringLiteral("data-metadata"), info.mid(blank + 1));
}

// An image has no child elements in HTML, so its content is flattened into the alt text with an
// iterator of its own.
void TreeBuilder::addImage(cmark_node *node, cmark_iter *iter)
{
    QString alt;
    cmark_iter *inner = cmark_iter_new(node);
    cmark_event_type event;
    while ((event = cmark_iter_next(inner)) != CMARK_EVENT_DONE) {
        cmark_node *child = cmark_iter_get_node(inner);
        if (event != CMARK_EVENT_ENTER || child == node)
            continue;
        const auto type = cmark_node_get_type(child);
        // Emphasis and links inside add nothing themselves, but the text below them is reached by
        // the same loop.
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE)
            alt += literalOf(child);
        else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
            alt += QLatin1Char(' ');
        else
            alt += MarkdownInlines::text(child).isEmpty() ? QString() : MarkdownInlines::text(child);
    }
    cmark_iter_free(inner);
    DomNode *image = add(DomNode::element(QStringLiteral("img")));
    image->setAttribute(QStringLiteral("src"), m_plan.restore(QString::fromUtf8(cmark_node_get_url(node))));
    image->setAttribute(QStringLiteral("alt"), m_plan.restore(alt));
    const QString title = m_plan.restore(QString::fromUtf8(cmark_node_get_title(node)));
    if (!title.isEmpty())
        image->setAttribute(QStringLiteral("title"), title);
    // Continues the outer walk behind the image, so that the children just read are not built a
    // second time. This skips the image's exit too, which is fine because it pushed no frame.
    cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
}

// Gives each container what stands between its two markers, at every level.
void foldContainers(DomNode &fragment)
{
    // The parents are collected before anything moves, since the visit must not run over a tree
    // that is being rearranged. One may be listed twice; the second pass then finds no markers and
    // puts the children back as they were.
    std::vector<DomNode *> parents{&fragment};
    fragment.visitDescendantElements([&parents](DomNode *element) {
        if (element->isElement(kBeginMarker) || element->isElement(kEndMarker)) {
            DomNode *parent = element->parent();
            if (parents.back() != parent)
                parents.push_back(parent);
        }
        return false;
    });
    // Deeper parents first is not needed: markers only move their siblings.
    for (DomNode *parent : parents) {
        // Takes all children out and puts each back in order, into the innermost open container or
        // the parent. The sequence begin A, p, begin B, q, end, r, end, s becomes A with p, B with
        // q, and r, followed by s.
        std::vector<std::unique_ptr<DomNode>> children = parent->takeChildren();
        // Containers begun and not yet ended, innermost last. One that is never ended takes all
        // the siblings that follow.
        std::vector<DomNode *> open;
        for (auto &child : children) {
            if (child->isElement(kBeginMarker)) {
                std::unique_ptr<DomNode> container = child->firstChild() ? child->firstChild()->detach() : nullptr;
                if (!container)
                    continue;
                DomNode *into = open.empty() ? parent : open.back();
                open.push_back(into->appendChild(std::move(container)));
            } else if (child->isElement(kEndMarker)) {
                // An end marker with nothing open is dropped.
                if (!open.empty())
                    open.pop_back();
            } else {
                (open.empty() ? parent : open.back())->appendChild(std::move(child));
            }
        }
    }
}

// The table extension lets a cell hold only the parser's own inline nodes; the parser then drops
// (and leaks) a dialect node in a cell. Cells take every inline here.
int tableCanContain(cmark_syntax_extension *, cmark_node *node, cmark_node_type childType)
{
    // Replaces the table extension's own check, so it also has to keep the structure: tables hold
    // rows and rows hold cells.
    const auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_TABLE)
        return childType == CMARK_NODE_TABLE_ROW;
    if (type == CMARK_NODE_TABLE_ROW)
        return childType == CMARK_NODE_TABLE_CELL;
    if (type == CMARK_NODE_TABLE_CELL)
        return (childType & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
    return 0;
}

// The extension registry is shared by the whole process, so the static initialiser does this once.
// The changed check then applies to each parser that uses the table extension.
void registerExtensions()
{
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        if (cmark_syntax_extension *table = cmark_find_syntax_extension("table"))
            cmark_syntax_extension_set_can_contain_func(table, tableCanContain);
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

std::unique_ptr<DomNode> buildMarkdownTree(MarkdownBlockPlan &plan, const QList<MarkdownAbbreviation> &abbreviations,
                                           bool *parseStable)
{
    registerExtensions();
    // Declared first so that it is destroyed last: the parser and the document take their memory
    // from it.
    MarkdownParserArena arena;
    MarkdownInlines inlines(abbreviations);
    // The arena's allocator serves the parser's own structures; payloads of dialect nodes are not
    // in it.
    cmark_parser *parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, arena.mem());
    // The dialect's inlines first: they win over strikethrough and autolinks at the same place.
    cmark_parser_attach_syntax_extension(parser, inlines.extension());
    for (const char *name : {"strikethrough", "autolink", "table", "tasklist"}) {
        // An extension that is not registered under its name is left out.
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    // The same text the builder indexes by line: the line numbers on the nodes refer to it, so
    // plan.text must not change before the walk is done.
    const QByteArray text = plan.text.toUtf8();
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node *document = cmark_parser_finish(parser);
    TreeBuilder builder(plan);
    std::unique_ptr<DomNode> fragment = builder.build(document);
    if (parseStable)
        *parseStable = builder.isParseStable();
    // Needed in spite of the arena, because freeing the nodes is what deletes their payloads. It
    // also has to come before inlines goes, as dialect nodes point to its extension.
    cmark_node_free(document);
    cmark_parser_free(parser);
    // Comes last, since a container's end marker may stand many blocks after its beginning.
    foldContainers(*fragment);
    return fragment;
}

} // namespace articles
