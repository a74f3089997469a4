#include "core/failures.h"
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
    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

QString stateErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const core::StateError &failure) {
        return failure.message();
    }
    return QStringLiteral("(no state error)");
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
    LazySymbol<int()> missingSymbol(library, "ov_not_exported");
    EXPECT_TRUE(stateErrorOf([&] { missingSymbol(); }).contains(QStringLiteral("ov_not_exported")));

    CubismCore absent(QStringLiteral("orvessa_not_built"));
    EXPECT_TRUE(stateErrorOf([&] { absent.nativeAvailable(); }).contains(QStringLiteral("orvessa_not_built")));
    // Still missing at the next call: nothing broken is kept.
    EXPECT_TRUE(stateErrorOf([&] { absent.nativeCreate(nullptr, 0, nullptr, 0); }).contains(QStringLiteral("orvessa_not_built")));
}
