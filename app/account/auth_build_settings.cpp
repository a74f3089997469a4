/*
 * Holds one settings object for the whole process, built on first use. References handed out
 * earlier see a later replacement.
 */
#include "account/auth_build_settings.h"

namespace account {

namespace {

AuthBuildSettings &current()
{
    static AuthBuildSettings settings;
    return settings;
}

} // namespace

const AuthBuildSettings &authBuildSettings()
{
    return current();
}

void setAuthBuildSettings(const AuthBuildSettings &settings)
{
    current() = settings;
}

} // namespace account
