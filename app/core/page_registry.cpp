/*
 * Maps page names to factories in a hash; a pointer from find() may stop being valid at the next
 * add().
 */
#include "core/page_registry.h"

namespace core {

void PageRegistry::add(const QString &page, PageFactory factory)
{
    m_factories.insert(page, std::move(factory));
}

const PageFactory *PageRegistry::find(const QString &page) const
{
    const auto found = m_factories.constFind(page);
    return found == m_factories.cend() ? nullptr : &found.value();
}

} // namespace core
