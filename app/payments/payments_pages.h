#pragma once

namespace core {
class PageRegistry;
}

namespace payments {

// The payment centre for "/payments".
void registerPaymentsPages(core::PageRegistry &registry);

} // namespace payments
