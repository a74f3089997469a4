/*
 * Holds an article as a tree in which each parent owns its children through unique_ptr and
 * children point back with a raw m_parent. insertChild, detach and takeChildren keep the two links
 * in step, and the other moves are built on them. Taking a node out hands its ownership to the
 * caller, so a dropped result destroys the subtree. Walks here use an explicit stack or follow
 * parents instead of recursing, so a deep article does not use up the call stack.
 */
#include "articles/article_dom.h"

namespace articles {

DomNode::DomNode(Kind kind, const QString &nameOrData) : m_kind(kind)
{
    if (kind == Kind::Element)
        m_name = nameOrData;
    else
        m_data = nameOrData;
}

// Children are torn down from a flat list: a deeply nested article must not recurse once per level.
DomNode::~DomNode()
{
    std::vector<std::unique_ptr<DomNode>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<DomNode> node = std::move(pending.back());
        pending.pop_back();
        // Moves the grandchildren up before node dies at the end of this turn, so its own
        // destructor finds nothing left to do.
        for (auto &child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

std::unique_ptr<DomNode> DomNode::element(const QString &name)
{
    return std::unique_ptr<DomNode>(new DomNode(Kind::Element, name));
}

std::unique_ptr<DomNode> DomNode::text(const QString &text)
{
    return std::unique_ptr<DomNode>(new DomNode(Kind::Text, text));
}

bool DomNode::hasAttribute(const QString &name) const
{
    for (const Attribute &attribute : m_attributes) {
        if (attribute.first == name)
            return true;
    }
    return false;
}

QString DomNode::attribute(const QString &name) const
{
    for (const Attribute &attribute : m_attributes) {
        if (attribute.first == name)
            return attribute.second;
    }
    return {};
}

void DomNode::setAttribute(const QString &name, const QString &value)
{
    for (Attribute &attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    m_attributes.append({name, value});
}

void DomNode::removeAttribute(const QString &name)
{
    removeAttributesIf([&](const QString &candidate) { return candidate == name; });
}

namespace {

// HTML's white space between class names.
bool isClassSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f')
           || c == QLatin1Char('\r');
}

// Calls found with each class name of text until it answers true; whether it did.
template<typename Found>
bool eachClass(QStringView text, Found found)
{
    qsizetype start = -1;
    // Runs one step past the end so that a name at the very end is closed too. For " a  bc" it
    // finds mid(1, 1), "a", at i = 2 and mid(4, 2), "bc", at i = 6.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || isClassSeparator(text.at(i));
        if (!separator && start < 0)
            start = i;
        else if (separator && start >= 0) {
            if (found(text.mid(start, i - start)))
                return true;
            start = -1;
        }
    }
    return false;
}

} // namespace

QStringList DomNode::classes() const
{
    QStringList names;
    // Held in a variable because the views passed to the lambda point into it.
    const QString text = attribute(QStringLiteral("class"));
    eachClass(text, [&names](QStringView name) {
        names.append(name.toString());
        return false;
    });
    return names;
}

bool DomNode::hasClass(const QString &name) const
{
    for (const Attribute &attribute : m_attributes)
        if (attribute.first == QLatin1String("class"))
            return eachClass(attribute.second, [&name](QStringView found) { return found == name; });
    return false;
}

void DomNode::addClass(const QString &name)
{
    if (hasClass(name))
        return;
    // A list already written with single spaces only grows at its end: no need to split it.
    for (Attribute &attribute : m_attributes) {
        if (attribute.first != QLatin1String("class"))
            continue;
        QString &value = attribute.second;
        // Tidy means single spaces only and none at either end. The first test also keeps
        // value.at(i - 1) in range, as index 0 is then no space. "a b" just grows, while "a  b" or
        // a tab goes to the rewrite below.
        bool tidy = !value.isEmpty() && value.front() != u' ' && value.back() != u' ';
        for (qsizetype i = 0; tidy && i < value.size(); ++i) {
            const QChar c = value.at(i);
            tidy = !(isClassSeparator(c) && c != u' ') && !(c == u' ' && value.at(i - 1) == u' ');
        }
        if (tidy) {
            value += QLatin1Char(' ') + name;
            return;
        }
        break;
    }
    // Splitting and joining also normalises the separators; an absent or empty attribute ends up
    // holding just name.
    QStringList list = classes();
    if (list.contains(name))
        return;
    list.append(name);
    setAttribute(QStringLiteral("class"), list.join(QLatin1Char(' ')));
}

qsizetype DomNode::indexInParent() const
{
    if (!m_parent)
        return -1;
    // From the back: builders mostly work on the last child of a long list.
    const auto &siblings = m_parent->m_children;
    for (size_t i = siblings.size(); i-- > 0;) {
        if (siblings[i].get() == this)
            return qsizetype(i);
    }
    return -1;
}

DomNode *DomNode::previousSiblingElement() const
{
    for (qsizetype i = indexInParent() - 1; i >= 0; --i) {
        if (m_parent->m_children[size_t(i)]->isElement())
            return m_parent->m_children[size_t(i)].get();
    }
    return nullptr;
}

DomNode *DomNode::nextSiblingElement() const
{
    if (!m_parent)
        return nullptr;
    const auto &siblings = m_parent->m_children;
    for (size_t i = size_t(indexInParent()) + 1; i < siblings.size(); ++i) {
        if (siblings[i]->isElement())
            return siblings[i].get();
    }
    return nullptr;
}

DomNode *DomNode::appendChild(std::unique_ptr<DomNode> child)
{
    return insertChild(qsizetype(m_children.size()), std::move(child));
}

DomNode *DomNode::insertChild(qsizetype index, std::unique_ptr<DomNode> child)
{
    // child must not be null and must have left its former parent, and index must lie between 0
    // and the child count. The raw pointer stays good when the vector grows, since only the owning
    // pointers move.
    child->m_parent = this;
    DomNode *raw = child.get();
    // Room for a few at once: most elements hold several, and growing one by one reallocates.
    if (m_children.capacity() == 0)
        m_children.reserve(4);
    m_children.insert(m_children.begin() + index, std::move(child));
    return raw;
}

void DomNode::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    if (DomNode *last = lastChild(); last && last->isText())
        last->m_data += text;
    else
        appendChild(DomNode::text(text));
}

std::unique_ptr<DomNode> DomNode::detach()
{
    // Null for a root: its owner keeps it, and the node is unchanged.
    const qsizetype index = indexInParent();
    if (index < 0)
        return nullptr;
    auto &siblings = m_parent->m_children;
    std::unique_ptr<DomNode> self = std::move(siblings[size_t(index)]);
    siblings.erase(siblings.begin() + index);
    m_parent = nullptr;
    return self;
}

std::unique_ptr<DomNode> DomNode::replaceWith(std::unique_ptr<DomNode> replacement)
{
    // Read before detach clears m_parent. In [a, b, c], replacing b notes index 1, detach leaves
    // [a, c], and inserting at 1 gives [a, r, c]. Without a parent, the replacement is destroyed
    // on return.
    DomNode *parent = m_parent;
    const qsizetype index = indexInParent();
    std::unique_ptr<DomNode> self = detach();
    if (parent)
        parent->insertChild(index, std::move(replacement));
    return self;
}

std::unique_ptr<DomNode> DomNode::unwrap()
{
    DomNode *parent = m_parent;
    qsizetype index = indexInParent();
    std::unique_ptr<DomNode> self = detach();
    if (!parent)
        return self;
    // index moves on with each insert, which keeps the order: [x, span[y, z], w] becomes [x, y, z,
    // w]. A node without a parent has returned above with its children still in place.
    for (auto &child : takeChildren())
        parent->insertChild(index++, std::move(child));
    return self;
}

std::vector<std::unique_ptr<DomNode>> DomNode::takeChildren()
{
    std::vector<std::unique_ptr<DomNode>> taken = std::move(m_children);
    m_children.clear();
    for (auto &child : taken)
        child->m_parent = nullptr;
    return taken;
}

QString DomNode::textContent() const
{
    if (isText())
        return m_data;
    QString text;
    std::vector<const DomNode *> stack{this};
    while (!stack.empty()) {
        const DomNode *node = stack.back();
        stack.pop_back();
        if (node->isText()) {
            text += node->m_data;
            continue;
        }
        // Pushed last to first, so the first child is popped next and the text comes out in
        // document order.
        for (auto it = node->m_children.rbegin(); it != node->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    return text;
}

std::vector<DomNode *> DomNode::descendantElements() const
{
    // Collects all pointers before returning, so a caller may change the tree while going through
    // them, as long as the nodes stay alive.
    std::vector<DomNode *> found;
    visitDescendantElements([&found](DomNode *node) {
        found.push_back(node);
        return false;
    });
    return found;
}

bool DomNode::contains(const DomNode *node) const
{
    // Climbs from node to the root, so the cost is the depth, not the size of the subtree; null
    // gives false.
    for (; node; node = node->m_parent) {
        if (node == this)
            return true;
    }
    return false;
}

QString lowerCaseName(const QString &name)
{
    // ASCII is checked by hand: QString::isLower looks every character up in the Unicode tables.
    bool ascii = true;
    for (QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80) {
            ascii = false;
            break;
        }
        if (unit >= u'A' && unit <= u'Z')
            return name.toLower();
    }
    // Only names with a non-ASCII character and no ASCII capital before it reach isLower.
    if (ascii || name.isLower())
        return name;
    return name.toLower();
}

} // namespace articles
