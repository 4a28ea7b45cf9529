// The vertex-array cache through the state applier of an immediate context over the recording
// driver, with a fake clock.
#include "hal/render/vertex/VertexArrayCache.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Each test starts with a layout of two attributes, two 64-byte buffers and an empty call record.
// Time stands still unless a test assigns m_now. Since TakeCalls hands over the calls recorded so
// far and clears them, the order of binds and TakeCalls decides which calls an expectation sees.
class VertexArrayCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        // Read at bind time, not fixed here: tests that turn it off after SetUp get the direct
        // path.
        m_fake.device->deviceCaps.m_useVertexArrayCache = true;
        // Two of the four locations stay unused by the layout, which gives the two disable calls
        // the first test counts.
        m_fake.device->deviceCaps.m_maxVertexAttribs = 4;
        m_cache = VertexArrayCache::Create();
        m_cache->SetClock([this] { return m_now; });
        // The first attribute takes 12 bytes and the second 4, hence offset 12 and stride 16 in
        // the expected pointer calls.
        const graphics::VertexAttribute attributes[] = {{"aPosition", 0, 2}, {"aColour", 0, 12, true}};
        m_layout = kor::MakeShared<VertexLayout>(attributes, 2);
        for (VertexBuffer* buffer : {&m_a, &m_b})
            ASSERT_TRUE(buffer->Create("test", 0x8892, 0x88E4, 0x88E8, 64, 0x01, nullptr));
        // Drops whatever the setup recorded, so that a test counts only its own calls.
        Gl().TakeCalls();
    }
    void TearDown() override
    {
        // The buffers go before the cache, because destroying one sends the cache a notice. A test
        // may already have destroyed or moved from m_a, so Destroy has to accept a buffer that
        // holds nothing.
        m_a.Destroy();
        m_b.Destroy();
        VertexArrayCache::Destroy();
    }
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }
    GLStateApplier& Applier() { return m_fake.device->GetContext()->GetState(); }
    // Puts one buffer under the shared layout. Two states given the same buffer are therefore
    // equal in content though they are different objects. The pointer array lives only for this
    // call, so the state has to take its contents over.
    void Use(VertexInputState& state, VertexBuffer& buffer)
    {
        BufferInterface_OGL* buffers[] = {&buffer};
        state.SetVertexBuffers(m_layout, 1, buffers);
    }

    FakeDevice m_fake;
    // Not owned through this pointer: the static Create and Destroy pair brackets its life.
    VertexArrayCache* m_cache = nullptr;
    // What the cache's clock returns, in seconds.
    float m_now = 0.0f;
    kor::shared_ptr<VertexLayout> m_layout;
    VertexBuffer m_a, m_b;
};

TEST_F(VertexArrayCacheTest, EqualStatesShareOneArrayAndABufferChangeMakesAnother)
{
    VertexInputState first, second;
    Use(first, m_a);
    Use(second, m_a);
    Applier().BindVertexInput(&first);
    std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_EQ(CountPrefix(calls, "GenVertexArray"), 1);
    // Filled once: both attributes pointed with stride 16, the other locations disabled.
    EXPECT_EQ(CountPrefix(calls, "VertexAttribPointer 0 3 0x1406 0 16 0"), 1);
    EXPECT_EQ(CountPrefix(calls, "VertexAttribPointer 1 4 0x1401 1 16 12"), 1);
    EXPECT_EQ(CountPrefix(calls, "DisableVertexAttribArray"), 2);

    Applier().BindVertexInput(&second);
    EXPECT_TRUE(Gl().TakeCalls().empty());  // the same array, already bound
    EXPECT_EQ(first.m_vertexArray.Get(), second.m_vertexArray.Get());
    EXPECT_EQ(m_cache->GetEntryCount(), 1u);

    Use(second, m_b);
    Applier().BindVertexInput(&second);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "GenVertexArray"), 1);
    // The entry for m_a stays beside the new one, as the first state still holds it.
    EXPECT_EQ(m_cache->GetEntryCount(), 2u);
    EXPECT_NE(first.m_vertexArray.Get(), second.m_vertexArray.Get());
}

TEST_F(VertexArrayCacheTest, AMovedBufferKeepsItsNameButGetsANewEntry)
{
    VertexInputState state;
    Use(state, m_a);
    Applier().BindVertexInput(&state);
    // The GL buffer passes to the new object, and m_a is left without one.
    VertexBuffer moved(std::move(m_a));
    Use(state, moved);
    Gl().TakeCalls();
    Applier().BindVertexInput(&state);
    // Same GL name, but the buffer is another incarnation: a VAO keyed by names alone would have
    // been reused.
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "GenVertexArray"), 1);
    EXPECT_EQ(m_cache->GetEntryCount(), 2u);
    // TearDown destroys only m_a and m_b, and m_a no longer has this buffer, so its new owner
    // releases it here.
    moved.Destroy();
}

TEST_F(VertexArrayCacheTest, DestroyedBuffersLoseTheirArraysAtTheNextPurgeWhichAreMadeAgainOnBind)
{
    VertexInputState onA, onB;
    Use(onA, m_a);
    Use(onB, m_b);
    Applier().BindVertexInput(&onA);
    Applier().BindVertexInput(&onB);
    // Read now, because the purge sets the entry's name to 0 and the expected delete call needs
    // the old one.
    const std::uint32_t arrayOfA = onA.m_vertexArray->m_glName.load();
    Gl().TakeCalls();

    m_a.Destroy();
    // Destroying a buffer only leaves a notice. The GL deletion waits for Purge.
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "DeleteVertexArray"), 0);
    m_cache->Purge();
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "DeleteVertexArray " + std::to_string(arrayOfA)), 1);
    EXPECT_EQ(onA.m_vertexArray->m_glName.load(), 0u);  // the entry stays, without GL object
    EXPECT_EQ(m_cache->GetEntryCount(), 2u);

    // A notice about a buffer still in use (its name was recycled) deletes its array too; the
    // next bind makes a new GL object and points the attributes again.
    VertexArrayCache::NotifyVertexBufferDestroyed(m_b);
    m_cache->Purge();
    Gl().TakeCalls();
    // This was the last state bound, yet the bind must not be skipped as already current, because
    // the purge deleted its array.
    Applier().BindVertexInput(&onB);
    const std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_EQ(CountPrefix(calls, "GenVertexArray"), 1);
    EXPECT_EQ(CountPrefix(calls, "VertexAttribPointer"), 2);
    EXPECT_NE(onB.m_vertexArray->m_glName.load(), 0u);
}

TEST_F(VertexArrayCacheTest, ArraysIdleForMoreThanTenSecondsAndHeldByNoStateAreErased)
{
    VertexInputState held, dropped;
    Use(held, m_a);
    Use(dropped, m_b);
    Applier().BindVertexInput(&held);
    Applier().BindVertexInput(&dropped);
    // Leaves the cache as the only holder of this entry, which makes it eligible for erasure by
    // age.
    dropped.ReleaseVertexArray();

    // Both arrays were last used at 0, so their idle time is exactly 10 seconds. The limit is
    // strict: 10 keeps an entry and 10.5 erases it.
    m_now = 10.0f;
    m_cache->Purge();
    EXPECT_EQ(m_cache->GetEntryCount(), 2u);
    m_now = 10.5f;
    Gl().TakeCalls();
    m_cache->Purge();
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "DeleteVertexArray"), 1);
    EXPECT_EQ(m_cache->GetEntryCount(), 1u);  // the held one stays however old
    m_now = 1000.0f;
    m_cache->Purge();
    EXPECT_EQ(m_cache->GetEntryCount(), 1u);
    // Given up first, so that no state holds the last entry when everything is released.
    held.ReleaseVertexArray();
    m_cache->ReleaseAll();
    EXPECT_EQ(m_cache->GetEntryCount(), 0u);
}

TEST_F(VertexArrayCacheTest, TheDirectPathPointsAttributesAgainOnlyWhenLayoutOrBuffersChange)
{
    // Without the cache, the state applier itself has to remember which layout and buffers the
    // attributes were last pointed at.
    m_fake.device->deviceCaps.m_useVertexArrayCache = false;
    VertexInputState state;
    Use(state, m_a);
    Applier().BindVertexInput(&state);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "VertexAttribPointer"), 2);
    Applier().BindVertexInput(&state);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "VertexAttribPointer"), 0);
    // The layout is the same object as before. The other buffer alone must cause both attributes
    // to be pointed again.
    Use(state, m_b);
    Applier().BindVertexInput(&state);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "VertexAttribPointer"), 2);
    EXPECT_EQ(m_cache->GetEntryCount(), 0u);
}

TEST_F(VertexArrayCacheTest, IntegerFormatsArePointedAsIntegers)
{
    struct Case {
        std::uint8_t format;
        bool integer;
    };
    // 4 is a uint read as a float; only the UInt1-UInt4 codes reach the shader as integers.
    const Case cases[] = {{0, false}, {4, false}, {12, false}, {26, true}, {27, true}, {28, true}, {29, true}};
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "vertex-array cache" : "direct");
        m_fake.device->deviceCaps.m_useVertexArrayCache = cached;
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.format));
            const graphics::VertexAttribute attributes[] = {{"aValue", 0, c.format}};
            VertexInputState state;
            BufferInterface_OGL* buffers[] = {&m_a};
            state.SetVertexBuffers(kor::MakeShared<VertexLayout>(attributes, 1), 1, buffers);
            Applier().BindVertexInput(&state);
            const std::vector<std::string> calls = Gl().TakeCalls();
            // Looks at location 0 only, the one location the layout uses.
            const auto pointer = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("VertexAttribPointer 0 ", 0) == 0;
            });
            ASSERT_NE(pointer, calls.end());
            // The recorded call ends in " int" when the integer form was used. The size test comes
            // first because size() - 4 would wrap round for a shorter string and compare would
            // throw.
            EXPECT_EQ(pointer->size() > 4 && pointer->compare(pointer->size() - 4, 4, " int") == 0, c.integer)
                << *pointer;
            // Also runs on the direct path, where the state has no array from the cache, so
            // releasing has to accept that.
            state.ReleaseVertexArray();
        }
    }
    m_cache->ReleaseAll();
}

}  // namespace
}  // namespace kor::render
