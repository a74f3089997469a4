#pragma once

#include "core/site_route.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace core {

class AppContext;

// Makes the page of a route. The navigator owns the page and deletes it when its route is popped.
using PageFactory = std::function<QWidget *(AppContext &context, const SiteRoute &route)>;

// The route table's page names and the factories that make them. Each screen folder adds its
// own pages in a register<Folder>Pages(PageRegistry &) that start-up calls; a page nobody
// registered shows a placeholder.
class PageRegistry
{
public:
    // A later factory for the same name replaces the earlier one.
    void add(const QString &page, PageFactory factory);
    bool contains(const QString &page) const { return m_factories.contains(page); }
    // The page's factory, or nullptr.
    const PageFactory *find(const QString &page) const;
    QStringList pages() const { return m_factories.keys(); }

private:
    QHash<QString, PageFactory> m_factories;
};

} // namespace core
