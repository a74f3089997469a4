#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace articles {

// One node of the small mutable DOM that the article passes share: an element with a lower-case
// local name, an ordered attribute list and children, or a text node. The fragment itself is an
// element without a name.
class DomNode final
{
public:
    enum class Kind { Element, Text };
    using Attribute = std::pair<QString, QString>;

    static std::unique_ptr<DomNode> element(const QString &name);
    static std::unique_ptr<DomNode> text(const QString &text);
    static std::unique_ptr<DomNode> fragment() { return element(QString()); }

    DomNode(const DomNode &) = delete;
    DomNode &operator=(const DomNode &) = delete;
    ~DomNode();

    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::Element; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isElement(const QString &name) const { return isElement() && m_name == name; }
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The character data of a text node.
    const QString &data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }

    const QList<Attribute> &attributes() const { return m_attributes; }
    bool hasAttribute(const QString &name) const;
    QString attribute(const QString &name) const;
    // Replaces the value in place when present, else appends.
    void setAttribute(const QString &name, const QString &value);
    void removeAttribute(const QString &name);
    template<typename Predicate>
    void removeAttributesIf(Predicate predicate)
    {
        m_attributes.removeIf([&](const Attribute &attribute) { return predicate(attribute.first); });
    }

    QStringList classes() const;
    bool hasClass(const QString &name) const;
    // Appends the class when it is not there yet.
    void addClass(const QString &name);

    DomNode *parent() const { return m_parent; }
    const std::vector<std::unique_ptr<DomNode>> &children() const { return m_children; }
    DomNode *firstChild() const { return m_children.empty() ? nullptr : m_children.front().get(); }
    DomNode *lastChild() const { return m_children.empty() ? nullptr : m_children.back().get(); }
    qsizetype indexInParent() const;
    DomNode *previousSiblingElement() const;
    DomNode *nextSiblingElement() const;

    DomNode *appendChild(std::unique_ptr<DomNode> child);
    DomNode *insertChild(qsizetype index, std::unique_ptr<DomNode> child);
    // Appends text, merged into a trailing text node.
    void appendText(const QString &text);
    // Takes this node out of its parent; null when it has none.
    std::unique_ptr<DomNode> detach();
    // Puts replacement where this node stood and gives this node back.
    std::unique_ptr<DomNode> replaceWith(std::unique_ptr<DomNode> replacement);
    // Moves the children into the parent in this node's place and gives the emptied node back.
    std::unique_ptr<DomNode> unwrap();
    std::vector<std::unique_ptr<DomNode>> takeChildren();

    // All descendant text, in document order.
    QString textContent() const;
    // Every descendant element in document order (this node excluded).
    std::vector<DomNode *> descendantElements() const;
    // Calls visit with each descendant element in document order until it answers true; whether
    // it did. visit may change attributes, not add or remove nodes.
    template<typename Visit>
    bool visitDescendantElements(Visit visit) const;
    // Whether node is this node or lies below it.
    bool contains(const DomNode *node) const;

private:
    DomNode(Kind kind, const QString &nameOrData);

    Kind m_kind;
    QString m_name;
    QString m_data;
    QList<Attribute> m_attributes;
    std::vector<std::unique_ptr<DomNode>> m_children;
    DomNode *m_parent = nullptr;
};

// name in lower case; parsed names mostly are already, and then no copy is made.
QString lowerCaseName(const QString &name);

// Whether name is one of a short fixed list of names: compared by length first, cheaper than
// hashing every name.
template<size_t N>
bool isOneOf(QStringView name, const QStringView (&names)[N])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

template<typename Visit>
bool DomNode::visitDescendantElements(Visit visit) const
{
    std::vector<DomNode *> stack;
    const auto pushElements = [&stack](const std::vector<std::unique_ptr<DomNode>> &children) {
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if ((*it)->isElement())
                stack.push_back(it->get());
        }
    };
    pushElements(m_children);
    while (!stack.empty()) {
        DomNode *node = stack.back();
        stack.pop_back();
        if (visit(node))
            return true;
        pushElements(node->m_children);
    }
    return false;
}

} // namespace articles
