/*
 * Gives a painted spoiler an object that assistive technology can find and press. The toggle keeps
 * only an index and the text; whether it is revealed, where it lies and what a press does are
 * asked of the view, so the two cannot disagree. A factory registered with QAccessible wraps both:
 * the view's interface lists the toggles as children, and a toggle's interface names the view as
 * its parent.
 */
#include "articles/article_spoiler_toggle.h"

#include "articles/native_rich_text.h"
#include "core/appearance/locale_controller.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>

namespace articles {

namespace {

class SpoilerToggleAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit SpoilerToggleAccessible(ArticleSpoilerToggle *toggle) : QAccessibleObject(toggle) {}

    // The cast relies on articleAccessible, which makes this interface only for objects of that
    // class name.
    ArticleSpoilerToggle *toggle() const { return static_cast<ArticleSpoilerToggle *>(object()); }
    // Works because the toggle's constructor makes the view its QObject parent. A toggle must not
    // be given another parent, as rect uses the result unchecked.
    NativeRichText *view() const { return qobject_cast<NativeRichText *>(object()->parent()); }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view()); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.checkable = true;
        state.checked = toggle()->revealed();
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? toggle()->accessibleName() : QString();
    }
    QRect rect() const override
    {
        // Rounds outwards to whole pixels, so a box from 10.4 to 50.2 becomes 10 to 51.
        // Accessibility clients expect screen coordinates, hence the mapping of the corner.
        const QRect local = toggle()->rect().toAlignedRect();
        return QRect(view()->mapToGlobal(local.topLeft()), local.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base, so its address differs from
        // this, and a void pointer would carry the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            toggle()->toggle();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// The view with its spoiler toggles as children; the article's text is read through them only.
class RichTextAccessible : public QAccessibleWidget
{
public:
    explicit RichTextAccessible(NativeRichText *view) : QAccessibleWidget(view, QAccessible::Document) {}

    NativeRichText *view() const { return static_cast<NativeRichText *>(widget()); }
    int childCount() const override { return int(view()->spoilerToggles().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const auto &toggles = view()->spoilerToggles();
        // queryAccessibleInterface comes back to articleAccessible when the toggle has no
        // interface yet. An index out of range gives null.
        return index >= 0 && index < int(toggles.size()) ? QAccessible::queryAccessibleInterface(toggles[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto &toggles = view()->spoilerToggles();
        // Compares the objects behind the interfaces; a null or foreign child gives -1.
        for (int i = 0; i < int(toggles.size()); ++i)
            if (child && child->object() == toggles[i])
                return i;
        return -1;
    }
};

// The names are those of the meta-objects, namespace included, so renaming or moving either class
// breaks the match without a compile error. Null leaves the object to other factories.
QAccessibleInterface *articleAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("articles::ArticleSpoilerToggle"))
        return new SpoilerToggleAccessible(static_cast<ArticleSpoilerToggle *>(object));
    if (className == QLatin1String("articles::NativeRichText"))
        return new RichTextAccessible(static_cast<NativeRichText *>(object));
    return nullptr;
}

} // namespace

// As the view is also the parent, it deletes the toggle with itself, which keeps the reference
// m_view valid for the toggle's life.
ArticleSpoilerToggle::ArticleSpoilerToggle(NativeRichText &view, int index, QString text)
    : QObject(&view), m_view(view), m_index(index), m_text(std::move(text))
{
    setObjectName(QStringLiteral("article-spoiler-toggle"));
}

bool ArticleSpoilerToggle::revealed() const
{
    return m_view.spoilerRevealed(m_index);
}

QString ArticleSpoilerToggle::accessibleName() const
{
    if (!revealed())
        return core::siteTranslate(&m_view, QStringLiteral("防剧透"));
    return core::siteTranslate(&m_view, QStringLiteral("隐藏")) + QStringLiteral(": ") + m_text;
}

QRectF ArticleSpoilerToggle::rect() const
{
    // A spoiler that wraps has a box on each line: (300, 0, 100, 20) and (0, 20, 50, 20) unite to
    // (0, 0, 400, 40), which also covers area outside the text. Without boxes the result is a null
    // rectangle.
    QRectF united;
    for (const QRectF &box : m_view.spoilerBoxes(m_index))
        united = united.isNull() ? box : united.united(box);
    return united;
}

void ArticleSpoilerToggle::toggle()
{
    m_view.toggleSpoiler(m_index);
}

void installRichTextAccessibility()
{
    // The static's initialiser runs once, so calls from later views do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(articleAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace articles

#include "moc_article_spoiler_toggle.cpp"
