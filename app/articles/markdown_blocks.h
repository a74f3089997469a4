#pragma once

#include "articles/article_dom.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace articles {

struct MarkdownAbbreviation
{
    QString name;
    QString title;
};

// The abbreviations defined in source: lines starting "*[name]: title" in the first column,
// outside fenced code, in order of first definition (a later one replaces the title).
QList<MarkdownAbbreviation> collectAbbreviations(const QStringList &lines);

// Splits at "\n", "\r\n" and "\r".
QStringList splitMarkdownLines(const QString &source);

// The source with the dialect's own blocks (containers, media lines, display math, abbreviation
// definitions) taken out, ready for the CommonMark parser. Each block stands as a token line
// (a token: tokenMark, its index in decimal, tokenMark) that the tree walk replaces with the
// element built here. A container is two tokens, one where it opens and one where it closes,
// with its blocks in between. Every "<" that could open raw HTML is replaced by lessThanMark,
// so that the parser reads no raw HTML; the walk turns it back.
struct MarkdownBlockPlan
{
    enum class Kind { Element, ContainerBegin, ContainerEnd };
    struct Block
    {
        Kind kind = Kind::Element;
        // The block (Element) or the empty container (ContainerBegin).
        std::unique_ptr<DomNode> element;
    };

    // Noncharacters: the source is cleared of them first (see withHtmlCharacters).
    static constexpr char16_t tokenMark = 0xFDD0;
    static constexpr char16_t lessThanMark = 0xFDD1;

    QString text;
    std::vector<Block> blocks;

    // The block index of a text that is exactly one token, else -1.
    qsizetype tokenIndex(const QString &text) const;
    // text with lessThanMark turned back into "<".
    QString restore(QString text) const;
};

MarkdownBlockPlan planMarkdownBlocks(const QStringList &lines);

// source with every code point that an HTML parser replaces by U+FFFD (NUL, controls other than
// white space, noncharacters) already replaced: the plan's marks then mean only what the plan puts
// there, and the tree built from the source is the one that parsing its HTML would give.
QString withHtmlCharacters(const QString &source);

} // namespace articles
