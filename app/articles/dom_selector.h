#pragma once

#include "articles/article_dom.h"

#include <QString>

#include <vector>

namespace articles {

// A CSS selector of the small kind the article passes use: compound selectors of a tag name,
// ".class", "[attr]", "[attr=value]" and "[attr^=value]", joined by descendant (blank) and child
// (">") combinators. An unreadable selector matches nothing.
class DomSelector
{
public:
    explicit DomSelector(const QString &selector);

    bool isValid() const { return !m_steps.empty(); }
    bool matches(const DomNode &element) const;
    // Every matching element below root, in document order.
    std::vector<DomNode *> selectAll(const DomNode &root) const;
    DomNode *selectFirst(const DomNode &root) const;

private:
    struct AttributeTest
    {
        enum class Op { Present, Equals, Prefix };
        QString name;
        Op op = Op::Present;
        QString value;
    };
    struct Compound
    {
        QString tag;
        QStringList classes;
        std::vector<AttributeTest> attributes;
        // How this compound relates to the one before it.
        bool child = false;
    };

    bool matchesCompound(const DomNode &element, const Compound &compound) const;
    bool matchesFrom(const DomNode &element, int step) const;

    std::vector<Compound> m_steps;
};

} // namespace articles
