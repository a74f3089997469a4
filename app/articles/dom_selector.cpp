/*
 * Parses a small CSS selector once into a list of compounds, left to right, and tests elements
 * against that list from its last compound back to its first. The parser fills a local list and
 * hands it to the object only after the whole text was read, so a selector is either complete or
 * invalid. Both select methods walk the descendants of a root and put them through the same test
 * as a single match.
 */
#include "articles/dom_selector.h"

namespace articles {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Leaves pos on the first character that cannot belong to a name; an empty result means pos did
// not move.
QString readName(const QString &text, qsizetype &pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && isNameChar(text.at(pos)))
        ++pos;
    return text.mid(start, pos - start);
}

} // namespace

// Each pass of the loop reads one compound and the combinator after it. A ">" is remembered for
// the compound to its right: "ul > li.on" gives ul, then li with class "on" and child set. Every
// early return leaves m_steps empty, which makes the selector invalid.
DomSelector::DomSelector(const QString &selector)
{
    const QString text = selector.trimmed();
    qsizetype pos = 0;
    bool child = false;
    std::vector<Compound> steps;
    while (pos < text.size()) {
        Compound compound;
        compound.child = child;
        child = false;
        bool any = false;
        if (pos < text.size() && isNameChar(text.at(pos))) {
            compound.tag = readName(text, pos).toLower();
            any = true;
        }
        while (pos < text.size()) {
            const QChar c = text.at(pos);
            if (c == QLatin1Char('.')) {
                ++pos;
                const QString name = readName(text, pos);
                if (name.isEmpty())
                    return;
                compound.classes.append(name);
            } else if (c == QLatin1Char('[')) {
                const qsizetype end = text.indexOf(QLatin1Char(']'), pos);
                if (end < 0)
                    return;
                const QString inside = text.mid(pos + 1, end - pos - 1);
                pos = end + 1;
                AttributeTest test;
                qsizetype eq = inside.indexOf(QLatin1Char('='));
                if (eq < 0) {
                    test.name = inside.trimmed().toLower();
                } else {
                    test.op = AttributeTest::Op::Equals;
                    // For href^="http" the "=" is at 5 and the "^" at 4, so the name is the first
                    // four characters, "href", and the operator is Prefix.
                    qsizetype nameEnd = eq;
                    if (eq > 0 && inside.at(eq - 1) == QLatin1Char('^')) {
                        test.op = AttributeTest::Op::Prefix;
                        nameEnd = eq - 1;
                    }
                    test.name = inside.left(nameEnd).trimmed().toLower();
                    QString value = inside.mid(eq + 1).trimmed();
                    // Quotes come off only as a matching pair; the size check keeps a lone quote
                    // from counting as both ends.
                    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                        && value.back() == value.front())
                        value = value.mid(1, value.size() - 2);
                    test.value = value;
                }
                if (test.name.isEmpty())
                    return;
                compound.attributes.push_back(test);
            } else {
                break;
            }
            any = true;
        }
        // No compound starts here, as with a leading ">", two in a row, or "*".
        if (!any)
            return;
        steps.push_back(compound);
        bool sawSpace = false;
        while (pos < text.size() && text.at(pos).isSpace()) {
            ++pos;
            sawSpace = true;
        }
        if (pos < text.size() && text.at(pos) == QLatin1Char('>')) {
            child = true;
            ++pos;
            while (pos < text.size() && text.at(pos).isSpace())
                ++pos;
        } else if (!sawSpace && pos < text.size()) {
            // Something other than a blank or ">" touches the compound, as in "a,b" or "a:hover".
            return;
        }
    }
    // A trailing ">" has no compound to its right.
    if (child)
        return;
    m_steps = std::move(steps);
}

bool DomSelector::matchesCompound(const DomNode &element, const Compound &compound) const
{
    // Nodes without a name are refused here, so even a compound without a tag, such as ".note",
    // cannot match them.
    if (!element.isElement() || element.name().isEmpty())
        return false;
    if (!compound.tag.isEmpty() && element.name() != compound.tag)
        return false;
    for (const QString &name : compound.classes) {
        if (!element.hasClass(name))
            return false;
    }
    for (const AttributeTest &test : compound.attributes) {
        if (!element.hasAttribute(test.name))
            return false;
        const QString value = element.attribute(test.name);
        if (test.op == AttributeTest::Op::Equals && value != test.value)
            return false;
        // Every string starts with "", so an empty prefix is refused explicitly; as in CSS, it
        // matches nothing.
        if (test.op == AttributeTest::Op::Prefix && (test.value.isEmpty() || !value.startsWith(test.value)))
            return false;
    }
    return true;
}

// Matches steps 0 to step, with element standing for the last of them. A descendant step tries
// every ancestor, not just the nearest fitting one. For "a > b c" and the nesting a, b, b, c, the
// inner b fits but its parent is no a, so the search climbs on to the outer b and succeeds. step
// must be a valid index into m_steps.
bool DomSelector::matchesFrom(const DomNode &element, int step) const
{
    if (!matchesCompound(element, m_steps[size_t(step)]))
        return false;
    if (step == 0)
        return true;
    if (m_steps[size_t(step)].child) {
        const DomNode *parent = element.parent();
        return parent && matchesFrom(*parent, step - 1);
    }
    for (const DomNode *ancestor = element.parent(); ancestor; ancestor = ancestor->parent()) {
        if (matchesFrom(*ancestor, step - 1))
            return true;
    }
    return false;
}

bool DomSelector::matches(const DomNode &element) const
{
    return isValid() && matchesFrom(element, int(m_steps.size()) - 1);
}

std::vector<DomNode *> DomSelector::selectAll(const DomNode &root) const
{
    std::vector<DomNode *> found;
    if (!isValid())
        return found;
    // Returning false keeps the walk going. The test climbs through parents beyond root, so the
    // left part of a selector may match elements outside root's subtree.
    root.visitDescendantElements([&](DomNode *element) {
        if (matches(*element))
            found.push_back(element);
        return false;
    });
    return found;
}

DomNode *DomSelector::selectFirst(const DomNode &root) const
{
    DomNode *found = nullptr;
    if (!isValid())
        return found;
    root.visitDescendantElements([&](DomNode *element) {
        if (matches(*element))
            found = element;
        // True ends the walk at the first match.
        return found != nullptr;
    });
    return found;
}

} // namespace articles
