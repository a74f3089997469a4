// The binding of orvessa_studio_motion against the built library, with small scripts of the
// test's own.

#include "live2d_stage/bindings/studio_runtime.h"

#include "failure_text.h"
#include "printers.h"

#include <gtest/gtest.h>

using core::Json;
using live2d_stage::StudioRuntime;
using live2d_stage::createStudioRuntime;

namespace {

const QString kEcho = QStringLiteral("function __studioInvoke(message) { return message; }");

QString startFailure(const QString &source)
{
    return test_support::failureText([&] { createStudioRuntime(source); });
}

// A message whose compact JSON text is exactly `bytes` UTF-8 bytes, padded with `unit`.
Json paddedTo(size_t bytes, const std::string &unit)
{
    const size_t frame = Json{{"pad", ""}}.dump().size();
    std::string pad;
    while (frame + pad.size() + unit.size() <= bytes)
        pad += unit;
    while (frame + pad.size() < bytes)
        pad += 'x';
    return {{"pad", pad}};
}

} // namespace

TEST(StudioRuntime, AScriptThatCannotStartRaisesTheHostText)
{
    EXPECT_EQ(startFailure(QStringLiteral("throw new Error('no stage tonight');")),
              "StateError: Error: no stage tonight");
    EXPECT_EQ(startFailure(QStringLiteral("var __studioInvoke = 3;")), "StateError: Studio motion entrypoint missing");
    EXPECT_EQ(startFailure(QStringLiteral("function (")).left(24), "StateError: SyntaxError:");
    // The host makes no handle for an empty source and says so.
    EXPECT_EQ(startFailure(QString()), "StateError: Cannot allocate Studio motion runtime");
}

TEST(StudioRuntime, InvokePassesOneObjectInAndOut)
{
    std::unique_ptr<StudioRuntime> runtime = createStudioRuntime(kEcho);
    const Json message = Json::parse(R"({"kind": "frame", "now": 1016.5, "text": "你好 🌸", "list": [1, 2]})");
    EXPECT_EQ(runtime->invoke(message), message);

    runtime->dispose();
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke(message); }),
              "StateError: Studio motion runtime is disposed");
    runtime->dispose();
}

TEST(StudioRuntime, RepliesThatAreNoObjectsFailTheDecode)
{
    std::unique_ptr<StudioRuntime> runtime = createStudioRuntime(QStringLiteral(
        "function __studioInvoke(m) { if (m.kind === 'fail') throw new Error('bad frame'); return m.answer; }"));
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke({{"answer", 5}}); }),
              "TypeError: Studio motion reply is not a JSON object");
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke({{"kind", "none"}}); }),
              "FormatError: Studio motion reply is not JSON");
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke({{"kind", "fail"}}); }), "StateError: Error: bad frame");
    // A failed call leaves the runtime usable.
    EXPECT_EQ(runtime->invoke({{"answer", {{"ok", true}}}}), Json::parse(R"({"ok": true})"));
}

TEST(StudioRuntime, MessagesAreMeasuredInUtf8Bytes)
{
    std::unique_ptr<StudioRuntime> runtime = createStudioRuntime(kEcho);
    for (const std::string unit : {"x", "字"}) {
        SCOPED_TRACE(unit);
        const Json largest = paddedTo(65536, unit);
        ASSERT_EQ(largest.dump().size(), 65536u);
        EXPECT_EQ(runtime->invoke(largest), largest);

        // The host refuses the call before running it: the error is the one of the previous
        // call, which succeeded.
        const Json tooLarge = paddedTo(65537, unit);
        ASSERT_EQ(tooLarge.dump().size(), 65537u);
        EXPECT_EQ(test_support::failureText([&] { runtime->invoke(tooLarge); }), "StateError: ");
    }
    // Fewer than 65,536 characters, but more bytes.
    const Json wide = paddedTo(65538, "字");
    EXPECT_LT(core::jsonDumpText(wide).size(), 65536);
    EXPECT_EQ(test_support::failureText([&] { runtime->invoke(wide); }), "StateError: ");
}
