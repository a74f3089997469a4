#pragma once

#include <QFunctionPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
class LazyModule;
}

namespace live2d_stage {

// A native library of the application, opened from the folder the platform's modules live in
// at the first symbol anyone asks for; nothing is loaded before. Safe on any thread.
class LazyLibrary
{
public:
    explicit LazyLibrary(QString baseName);
    ~LazyLibrary();
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Opens the library once and looks symbol up. Throws core::StateError naming the library or
    // the symbol when either is missing.
    QFunctionPointer resolve(const char *symbol);
    bool isLoaded() const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<platform::LazyModule> m_module;
};

template<typename Signature>
class LazySymbol;

// One export of a LazyLibrary, called like the function itself. Its address is looked up at the
// first call and kept for the rest of the run.
template<typename Result, typename... Arguments>
class LazySymbol<Result(Arguments...)>
{
public:
    using Pointer = Result (*)(Arguments...);

    LazySymbol(LazyLibrary &library, const char *symbol) : m_library(library), m_symbol(symbol) {}

    Result operator()(Arguments... arguments) const { return address()(arguments...); }

    Pointer address() const
    {
        Pointer known = m_address.load(std::memory_order_acquire);
        if (!known) {
            known = reinterpret_cast<Pointer>(m_library.resolve(m_symbol));
            m_address.store(known, std::memory_order_release);
        }
        return known;
    }

    const char *symbol() const { return m_symbol; }

private:
    LazyLibrary &m_library;
    const char *m_symbol;
    mutable std::atomic<Pointer> m_address{nullptr};
};

} // namespace live2d_stage
