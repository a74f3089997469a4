/*
 * Checks that a native library is opened by the first call through its binding and not by
 * constructing it, and that a library or symbol that cannot be found raises a StateError naming
 * it. The order of steps is the test: the library must be closed at the start, since an opened one
 * would make the later checks meaningless.
 */
#include "failure_text.h"
#include "live2d_stage/bindings/cubism_core.h"
#include "services/lazy_module.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <future>

using namespace live2d_stage;

namespace {

bool isOpenInProcess(const QString &path)
{
    // RTLD_NOLOAD only asks: it gives a handle if the library is already loaded and never loads
    // it. A handle still counts as a reference, so it is closed again.
    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

void expectStateErrorNaming(const QString &failure, const QString &missing)
{
    EXPECT_TRUE(failure.startsWith(QStringLiteral("StateError: ")) && failure.contains(missing))
        << failure.toStdString();
}

} // namespace

// One test, so that nothing else in this program can open the library first.
TEST(LazyLibrary, OpensNothingBeforeTheFirstCallAndNamesWhatIsMissing)
{
    const QString path = platform::LazyModule::directory() + QStringLiteral("/liborvessa_cubism_core.so");
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    ASSERT_FALSE(isOpenInProcess(path));

    CubismCore core;
    EXPECT_FALSE(isOpenInProcess(path)) << "binding must not open the library";
    EXPECT_FALSE(core.isLoaded());

    // The first call may come from a worker (the audio envelope does).
    const std::int32_t available = std::async(std::launch::async, [&core] { return core.nativeAvailable(); }).get();
    EXPECT_EQ(available, 1);
    EXPECT_TRUE(isOpenInProcess(path));
    EXPECT_EQ(core.nativeMeshCount(nullptr), 0);

    LazyLibrary library(QString::fromLatin1(CubismCore::kLibraryName));
    // The library itself exists here, so the error has to come from the symbol lookup.
    LazySymbol<int()> missingSymbol(library, "ov_not_exported");
    expectStateErrorNaming(test_support::failureText([&] { missingSymbol(); }), QStringLiteral("ov_not_exported"));

    CubismCore absent(QStringLiteral("orvessa_not_built"));
    expectStateErrorNaming(test_support::failureText([&] { absent.nativeAvailable(); }),
                           QStringLiteral("orvessa_not_built"));
    // Still missing at the next call: nothing broken is kept.
    expectStateErrorNaming(test_support::failureText([&] { absent.nativeCreate(nullptr, 0, nullptr, 0); }),
                           QStringLiteral("orvessa_not_built"));
}
