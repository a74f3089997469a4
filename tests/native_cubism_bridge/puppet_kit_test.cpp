// The character kit on its own (linked statically, a separate copy from the one inside the
// shared library): memory discipline under failing allocations, names, the JSON reader and the
// renderer settings.

#include "bridge_library.h"

#include "puppet_kit/kit_json.h"
#include "puppet_kit/name_table.h"
#include "puppet_kit/puppet.h"
#include "puppet_kit/puppet_renderer.h"
#include "puppet_kit/rig.h"
#include "puppet_kit/runtime.h"
#include "puppet_kit/springs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>
#include <new>
#include <set>
#include <string>

using namespace puppet_kit;
using native_cubism_bridge_test::fixtureFiles;

namespace {

// Counts blocks, checks that each is returned through the matching call, and can be told to
// fail from a given allocation on.
class CountingAllocator final : public KitAllocator
{
public:
    // The flag stored with a block records which pair of calls it belongs to: false for the plain
    // pair, true for the aligned one.
    void *allocate(std::size_t size) override { return take(std::malloc(size), false); }
    void deallocate(void *block) override { give(block, false); }
    void *allocateAligned(std::size_t size, std::size_t alignment) override
    {
        // posix_memalign needs a power of two that is also a multiple of the pointer size. A
        // request for 4 is raised to 8, while 12 leaves a remainder and 24 is rejected by the call
        // itself; both return null.
        if (alignment <= 8)
            alignment = 8;
        void *block = nullptr;
        if (alignment % sizeof(void *) != 0 || posix_memalign(&block, alignment, size) != 0)
            return nullptr;
        return take(block, true);
    }
    void deallocateAligned(void *block) override { give(block, true); }

    // A negative value turns failures off. With 3, the allocations numbered 0, 1 and 2 succeed and
    // every later one fails.
    long failFrom = -1;
    long count = 0;
    std::set<std::pair<void *, bool>> live;
    int mismatches = 0;

private:
    // Takes a block already obtained from the system, so a simulated failure has to free it again.
    // The count stops rising at that point, which keeps all later allocations failing too until a
    // test resets the fields.
    void *take(void *block, bool aligned)
    {
        if (failFrom >= 0 && count >= failFrom) {
            std::free(block);
            return nullptr;
        }
        ++count;
        if (block)
            live.insert({block, aligned});
        return block;
    }

    // The entry is looked up by address and kind together, so a block returned through the wrong
    // call counts as a mismatch and its entry also stays in the live set.
    void give(void *block, bool aligned)
    {
        if (!block)
            return;
        if (live.erase({block, aligned}) == 0)
            ++mismatches;
        // free is valid for blocks from both malloc and posix_memalign, so the kind matters only
        // for the bookkeeping.
        std::free(block);
    }
};

class PuppetKit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Runtime::start(&m_allocator));
        Runtime::prepare();
    }
    void TearDown() override
    {
        // The order mirrors SetUp: dispose undoes prepare, then stop undoes start. Leaks can be
        // judged only after stop, because interned names are held until then.
        Runtime::dispose();
        Runtime::stop();
        EXPECT_TRUE(m_allocator.live.empty()) << m_allocator.live.size() << " blocks never returned";
        EXPECT_EQ(m_allocator.mismatches, 0);
    }

    // A member of the fixture, so it outlives the runtime that allocates through it.
    CountingAllocator m_allocator;
};

// Everything the bridge makes for one model, released in the bridge's order.
bool buildAndRelease()
{
    // Declared outside the try block so that the release code below sees whatever was made before
    // a failure; the rest is still null.
    Rig *rig = nullptr;
    Puppet *puppet = nullptr;
    Springs *springs = nullptr;
    bool built = false;
    try {
        const auto &files = fixtureFiles();
        // The last argument turns on the value rules. A failed allocation may surface as null or
        // as bad_alloc, and both lead to a false result.
        rig = Rig::create(files.rig.data(), files.rig.size(), true);
        if (rig)
            puppet = rig->createPuppet();
        springs = Springs::create(files.springs.data(), files.springs.size());
        if (puppet && springs) {
            springs->evaluate(*puppet, 0.05f);
            puppet->update();
            built = true;
        }
    } catch (const std::bad_alloc &) {
    }
    // The puppet is released through its rig, so the rig has to go last. After an early failure
    // some of these calls receive null.
    Springs::destroy(springs);
    if (rig)
        rig->destroyPuppet(puppet);
    Rig::destroy(rig);
    return built;
}

} // namespace

TEST_F(PuppetKit, EveryAllocationCanFailWithoutLeaking)
{
    // The first build also interns the names, which stay for the runtime's life; count the
    // allocations of a build after that.
    ASSERT_TRUE(buildAndRelease());
    m_allocator.count = 0;
    ASSERT_TRUE(buildAndRelease());
    const long needed = m_allocator.count;
    ASSERT_GT(needed, 10);
    // Fails the build at each of its allocations in turn: first at number 0, finally at the last
    // one. This relies on every build making the same sequence of allocations.
    for (long failFrom = 0; failFrom < needed; ++failFrom) {
        SCOPED_TRACE(failFrom);
        m_allocator.count = 0;
        m_allocator.failFrom = failFrom;
        // Interned names are already in the live set, so the check compares with this size rather
        // than with zero.
        const std::size_t before = m_allocator.live.size();
        EXPECT_FALSE(buildAndRelease());
        EXPECT_EQ(m_allocator.live.size(), before);
    }
    m_allocator.failFrom = -1;
    // Success here shows that the earlier failures left the runtime itself in working order.
    EXPECT_TRUE(buildAndRelease());
}

TEST_F(PuppetKit, NamesAreInterned)
{
    NameTable &names = Runtime::names();
    const Name *a = names.intern("ParamAngleX");
    ASSERT_NE(a, nullptr);
    // The same text in a different string object must give the same pointer, which is what allows
    // names to be compared by address.
    EXPECT_EQ(names.intern(std::string("ParamAngle") + "X"), a);
    EXPECT_NE(names.intern("ParamAngleY"), a);
    EXPECT_EQ(a->text(), "ParamAngleX");
    EXPECT_EQ(names.find("ParamAngleY"), names.intern("ParamAngleY"));
    // A lookup must not add the name: only intern does that.
    EXPECT_EQ(names.find("ParamAngleZ"), nullptr);
    EXPECT_EQ(names.intern(""), nullptr);
    // The limit is inclusive: a name of exactly kMaxLength characters is accepted and one more is
    // refused.
    EXPECT_EQ(names.intern(std::string(NameTable::kMaxLength + 1, 'x')), nullptr);
    EXPECT_NE(names.intern(std::string(NameTable::kMaxLength, 'x')), nullptr);
}

TEST_F(PuppetKit, JsonReader)
{
    struct Case
    {
        const char *text;
        bool ok;
    } cases[] = {
        {R"({"a": [1, -2.5e3, true, false, null, "x"]})", true},
        {"\xEF\xBB\xBF {} ", true},
        {R"("\u00e9\ud83d\ude00\n\"\\/")", true},
        {"[]", true},
        {"0", true},
        {"", false},
        {"{} {}", false},
        {"{\"a\": 1,}", false},
        {"[1,]", false},
        {"01", false},
        {"+1", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"1e999", false},
        {"NaN", false},
        {"\"tab\tinside\"", false},
        {R"("\x")", false},
        {R"("\ud83d")", false},
        {R"("\ude00")", false},
        {R"("\u12")", false},
        {"\"unterminated", false},
        {R"({"a": 1, "a": 2})", false},
        {"{1: 2}", false},
        {"tru", false},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        KitJson json;
        // The length excludes the terminating zero, so the reader has to stop by length and not by
        // finding that byte.
        EXPECT_EQ(KitJson::parse(c.text, std::char_traits<char>::length(c.text), json), c.ok);
    }

    KitJson json;
    // In a raw string the escapes reach the reader undecoded. The pair d83d and de00 combines to
    // U+1F600, which is the four bytes F0 9F 98 80 in UTF-8.
    const std::string text = R"({"n": -2.5e3, "s": "\u00e9\ud83d\ude00", "l": [1, 2]})";
    ASSERT_TRUE(KitJson::parse(text.data(), text.size(), json));
    EXPECT_EQ(json.member("n")->number(), -2500.0);
    EXPECT_EQ(json.member("s")->text(), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(json.member("l")->items().size(), 2u);
    EXPECT_EQ(json.member("missing"), nullptr);
}

TEST_F(PuppetKit, RendererSettings)
{
    const auto &files = fixtureFiles();
    Rig *rig = Rig::create(files.rig.data(), files.rig.size(), true);
    ASSERT_NE(rig, nullptr);
    Puppet *puppet = rig->createPuppet();
    PuppetRenderer *renderer = PuppetRenderer::create();
    renderer->initialize(*puppet);
    EXPECT_EQ(renderer->puppet(), puppet);

    renderer->setPremultipliedAlpha(true);
    renderer->setHighPrecisionMask(false);
    EXPECT_TRUE(renderer->isPremultipliedAlpha());
    EXPECT_FALSE(renderer->isHighPrecisionMask());

    EXPECT_TRUE(renderer->setClippingMaskBufferSize(512, 512));
    // A refused size must leave the earlier one in place, which is why both dimensions still read
    // 512 below.
    EXPECT_FALSE(renderer->setClippingMaskBufferSize(0, 512));
    EXPECT_FALSE(renderer->setClippingMaskBufferSize(512, 4097));
    EXPECT_EQ(renderer->clippingMaskBufferWidth(), 512);
    EXPECT_EQ(renderer->clippingMaskBufferHeight(), 512);

    // The renderer returns the pointer it was given, so the addresses of two locals are enough to
    // tell the slots apart.
    int textureA = 0;
    int textureB = 0;
    EXPECT_TRUE(renderer->bindTexture(0, &textureA));
    EXPECT_TRUE(renderer->bindTexture(1, &textureB));
    EXPECT_FALSE(renderer->bindTexture(-1, &textureA));
    EXPECT_FALSE(renderer->bindTexture(PuppetRenderer::kMaxAtlases, &textureA));
    EXPECT_EQ(renderer->boundTexture(0), &textureA);
    EXPECT_EQ(renderer->boundTexture(1), &textureB);
    EXPECT_EQ(renderer->boundTexture(2), nullptr);
    EXPECT_EQ(renderer->boundTexture(-1), nullptr);
    // Binding null is accepted and empties the slot, unlike a slot number out of range, which is
    // refused.
    EXPECT_TRUE(renderer->bindTexture(1, nullptr));
    EXPECT_EQ(renderer->boundTexture(1), nullptr);

    const float matrix[16] = {0.47f, 0, 0, 0, 0, 0.47f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    renderer->setMvpMatrix(matrix);
    EXPECT_EQ(renderer->mvpMatrix()[0], 0.47f);
    EXPECT_EQ(renderer->mvpMatrix()[5], 0.47f);
    EXPECT_TRUE(renderer->setRenderTargetSize(400, 300));
    EXPECT_FALSE(renderer->setRenderTargetSize(0, 300));
    EXPECT_EQ(renderer->renderTargetWidth(), 400);

    // Released in reverse order of creation, since the renderer was initialised with the puppet
    // and the puppet came from the rig.
    PuppetRenderer::destroy(renderer);
    rig->destroyPuppet(puppet);
    Rig::destroy(rig);
}

TEST_F(PuppetKit, UncheckedRigsStaySafeWithWildValues)
{
    // Without the value rules a rig may carry NaN keys, reversed keys and wild offsets; the
    // puppet must still deform without faults and keep its render orders a permutation.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<uint8_t>> rigs = {
        native_cubism_bridge_test::patchedFixture("drawables.Probe.bindings[2].keys[1].at", nan),
        native_cubism_bridge_test::patchedFixture("drawables.Probe.bindings[2].keys[2].at", -5.0f),
        native_cubism_bridge_test::patchedFixture("drawables.Probe.bindings[0].keys[1].offsets", 3e38f),
        native_cubism_bridge_test::patchedFixture("drawables.Fader.bindings[0].keys[1].opacity", nan),
        native_cubism_bridge_test::patchedFixture("drawables.Back.bindings[0].keys[1].order", INT32_MAX),
        native_cubism_bridge_test::patchedFixture("parameters.ParamTent.min", nan),
    };
    for (std::size_t r = 0; r < rigs.size(); ++r) {
        SCOPED_TRACE(r);
        // The same bytes are refused with the value rules on and accepted with them off, so each
        // patch breaks a value rule and not the structure of the file.
        EXPECT_EQ(Rig::create(rigs[r].data(), rigs[r].size(), true), nullptr);
        Rig *loose = Rig::create(rigs[r].data(), rigs[r].size(), false);
        ASSERT_NE(loose, nullptr);
        Puppet *puppet = loose->createPuppet();
        for (float fraction : {0.0f, 0.5f, 1.0f}) {
            for (int p = 0; p < puppet->parameterCount(); ++p) {
                const float low = puppet->parameterMinimum(p);
                const float high = puppet->parameterMaximum(p);
                // For the rig whose minimum is NaN this formula gives NaN as well, so the puppet
                // is also handed a NaN parameter value.
                puppet->setParameterValue(p, low + (high - low) * fraction);
            }
            puppet->update();
            std::set<int> ranks;
            for (int d = 0; d < puppet->drawableCount(); ++d) {
                ranks.insert(puppet->renderOrders()[d]);
                // Comparisons with NaN are false, so these two checks also fail on an opacity that
                // is NaN.
                EXPECT_GE(puppet->opacity(d), 0.0f);
                EXPECT_LE(puppet->opacity(d), 1.0f);
            }
            // A set drops duplicates, so its size equals the drawable count only if no two
            // drawables share a render order.
            EXPECT_EQ(static_cast<int>(ranks.size()), puppet->drawableCount());
        }
        loose->destroyPuppet(puppet);
        Rig::destroy(loose);
    }
}
