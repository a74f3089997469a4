#pragma once

#include "account/native_auth_page.h"

namespace core {
class PageRegistry;
}

namespace account {

// The authorisers of the other services this build offers.
struct Authorisers
{
    Authoriser qq;
    Authoriser github;
    Authoriser google;
};
Authorisers defaultAuthorisers();

// The sign-in page for "/login" and "/register", the user centre for "/user" and "/user-center",
// and the public profiles on "/users/<id>".
void registerAccountPages(core::PageRegistry &registry);

} // namespace account
