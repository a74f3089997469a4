#pragma once

#include "articles/article_dom.h"
#include "articles/html_fragment.h"
#include "articles/native_article_document.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>

// A fragment as an indented tree, one node a line, attributes sorted: two fragments with the
// same DOM give the same text, and a failure shows where they part.
inline QString domTree(const articles::DomNode &fragment)
{
    QString out;
    struct Walk
    {
        static void node(const articles::DomNode &node, int depth, QString &out)
        {
            const QString indent(depth * 2, QLatin1Char(' '));
            if (node.isText()) {
                out += indent + QLatin1Char('"') + node.data() + QLatin1String("\"\n");
                return;
            }
            QStringList attributes;
            for (const auto &attribute : node.attributes())
                attributes.append(attribute.first + QLatin1String("=\"") + attribute.second + QLatin1Char('"'));
            std::sort(attributes.begin(), attributes.end());
            out += indent + node.name();
            if (!attributes.isEmpty())
                out += QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
            out += QLatin1Char('\n');
            for (const auto &child : node.children())
                Walk::node(*child, depth + 1, out);
        }
    };
    for (const auto &child : fragment.children())
        Walk::node(*child, 0, out);
    return out;
}

// The same for an HTML fragment, parsed.
inline QString domTree(const QString &html)
{
    return domTree(*articles::parseHtmlFragment(html));
}

// One row of an article table: a source and the HTML its document must hold.
struct ArticleCase
{
    const char *name;
    const char *source;
    const char *html;
};

// Parses c.source in format (uncached) and compares the document's HTML with c.html as trees.
inline void expectArticle(const ArticleCase &c, const QString &format)
{
    SCOPED_TRACE(c.name);
    const QString html = articles::buildNativeArticle(QString::fromUtf8(c.source), format).html;
    EXPECT_EQ(domTree(html), domTree(QString::fromUtf8(c.html))) << html.toStdString();
}
