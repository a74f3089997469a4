#pragma once

namespace core {
class PageRegistry;
}

namespace admin {

// The community workbench for "/admin/play-testing" and "/admin/account-deletions".
void registerAdminPages(core::PageRegistry &registry);

} // namespace admin
