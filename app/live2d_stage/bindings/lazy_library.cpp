/*
 * Puts a mutex around a lazily opened platform module and rethrows its errors as the application's
 * own kind, keeping their message.
 */
#include "live2d_stage/bindings/lazy_library.h"

#include "core/failures.h"
#include "platform_error.h"
#include "services/lazy_module.h"

namespace live2d_stage {

LazyLibrary::LazyLibrary(QString baseName) : m_module(std::make_unique<platform::LazyModule>(std::move(baseName)))
{
}

// Defined here because unique_ptr can only delete LazyModule where its full type is known.
LazyLibrary::~LazyLibrary() = default;

QFunctionPointer LazyLibrary::resolve(const char *symbol)
{
    const std::lock_guard lock(m_mutex);
    try {
        return m_module->resolve(symbol);
    } catch (const platform::PlatformError &failure) {
        throw core::StateError(failure.message());
    }
}

bool LazyLibrary::isLoaded() const
{
    const std::lock_guard lock(m_mutex);
    return m_module->isLoaded();
}

} // namespace live2d_stage
