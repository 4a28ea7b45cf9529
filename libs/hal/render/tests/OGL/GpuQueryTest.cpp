// GPU queries over the recording driver, on an immediate and on a deferred device.
#include "hal/render/queries/GpuQuery.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Runs queries on an immediate device, where the calls a query makes can be taken from the
// recording driver straight after it.
class GpuQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        // The value the driver hands back for a query read, chosen non-zero to differ from the 0
        // of a query without a result.
        Gl().queryResult = 42;
        // Drops the calls made during creation, so that the tests count only their own.
        Gl().TakeCalls();
    }
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }

    FakeDevice m_fake;
};

TEST_F(GpuQueryTest, ResultsAppearOnceTheRingIsFullAndReadTheOldestQuery)
{
    GpuQuerySet set;
    set.Initialise(GpuQuery::SamplesPassed, 1);
    kor::shared_ptr<GpuQuery> query = set.Get(0);
    ASSERT_EQ(query->GetQueryKind(), GpuQuery::SamplesPassed);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "GenQueries 4"), 1);
    // Each query object owns a ring of four GL queries. Three pairs leave it part-filled, so reads
    // return 0 and do not ask GL.
    for (int pair = 0; pair < 3; ++pair) {
        set.Begin(0);
        set.End(0);
        EXPECT_EQ(query->GetResult(), 0u) << "pair " << pair;
    }
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "GetQueryResult"), 0);
    // The fourth Begin completes the ring; the value is read after the matching End.
    set.Begin(0);
    EXPECT_TRUE(query->IsRingFilled());
    EXPECT_EQ(query->GetRingIndex(), 0u);  // wrapped after index 3
    set.End(0);
    const std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_EQ(CountPrefix(calls, "BeginQuery 0x8914"), 1);
    EXPECT_EQ(CountPrefix(calls, "EndQuery 0x8914"), 1);
    EXPECT_EQ(query->GetResult(), 42u);
    // The query at position 1 of the ring (names are handed out from 1 by the driver).
    const std::vector<std::string> read = Gl().TakeCalls();
    ASSERT_EQ(CountPrefix(read, "GetQueryResult"), 1);
    // Read once: a second read without a new End keeps the value and asks GL nothing.
    Gl().queryResult = 7;
    // The driver would now answer 7, so 42 shows that the stored value was used.
    EXPECT_EQ(query->GetResult(), 42u);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "GetQueryResult"), 0);
}

TEST_F(GpuQueryTest, TimestampsStampAtBeginAndNothingAtEnd)
{
    GpuQuerySet set;
    set.Initialise(GpuQuery::Timestamp, 2);
    Gl().TakeCalls();
    set.Begin(1);
    set.End(1);
    const std::vector<std::string> calls = Gl().TakeCalls();
    // A timestamp is a single QueryCounter call made by Begin. End has no bracket to close and
    // adds nothing.
    EXPECT_EQ(CountPrefix(calls, "QueryCounter"), 1);
    EXPECT_EQ(CountPrefix(calls, "EndQuery"), 0);
    EXPECT_EQ(CountPrefix(calls, "BeginQuery"), 0);
    set.Begin(7);  // out of range: nothing
    EXPECT_TRUE(Gl().TakeCalls().empty());
}

TEST_F(GpuQueryTest, AReadDuringAnOpenBracketReturnsThePreviousResult)
{
    GpuQuerySet set;
    set.Initialise(GpuQuery::AnySamplesPassed, 1);
    kor::shared_ptr<GpuQuery> query = set.Get(0);
    // Four pairs fill the ring, so that the next read has a result to fetch.
    for (int pair = 0; pair < 4; ++pair) {
        set.Begin(0);
        set.End(0);
    }
    // This read stores 42, the previous result that the read inside the open bracket has to
    // return.
    EXPECT_EQ(query->GetResult(), 42u);
    Gl().queryResult = 9;
    set.Begin(0);
    // The read runs on this (owning) thread between the bracket's commands.
    EXPECT_EQ(query->GetResult(), 42u);
    set.End(0);
    // End closes the bracket, and the next read goes to GL again and picks up the 9.
    EXPECT_EQ(query->GetResult(), 9u);
}

TEST_F(GpuQueryTest, WithoutGLQueriesNothingHappensAndResultsStayZero)
{
    // Has to be set before Initialise, which is where the GL names are generated.
    Gl().failGenQueries = true;
    GpuQuerySet set;
    set.Initialise(GpuQuery::TimeElapsed, 1);
    kor::shared_ptr<GpuQuery> query = set.Get(0);
    EXPECT_EQ(query->GetQueryKind(), GpuQuery::None);
    Gl().TakeCalls();
    // Five pairs are more than the four that fill a ring, so the 0 below is not that of a
    // part-filled ring.
    for (int pair = 0; pair < 5; ++pair) {
        set.Begin(0);
        set.End(0);
    }
    EXPECT_EQ(query->GetResult(), 0u);
    EXPECT_TRUE(Gl().TakeCalls().empty());
}

TEST_F(GpuQueryTest, ASetReleasesItsQueriesWhenRefilledAndWhenDestroyed)
{
    kor::shared_ptr<GpuQuery> kept;
    {
        GpuQuerySet set;
        set.Initialise(GpuQuery::AnySamplesPassed, 4);
        kept = set.Get(0);
        Gl().TakeCalls();
        // Refill replaces the queries and keeps their kind: the four old ones each delete their
        // four names in one call, and six new ones each generate four.
        set.Refill(6);
        ASSERT_EQ(set.GetCount(), 6u);
        EXPECT_NE(set.Get(0), kept);
        EXPECT_EQ(set.Get(5)->GetQueryKind(), GpuQuery::AnySamplesPassed);
        const std::vector<std::string> calls = Gl().TakeCalls();
        EXPECT_EQ(CountPrefix(calls, "DeleteQueries 4"), 4);
        EXPECT_EQ(CountPrefix(calls, "GenQueries 4"), 6);
        // The query held here was given up all the same.
        EXPECT_EQ(kept->GetQueryKind(), GpuQuery::None);
        // Holds one of the new queries beyond the end of the set, to show that shared ownership
        // does not keep its GL objects.
        kept = set.Get(1);
    }
    // The set's queries lose their GL objects with the set, even one still held elsewhere.
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), "DeleteQueries 4"), 6);
    EXPECT_EQ(kept->GetQueryKind(), GpuQuery::None);
}

TEST(DeferredGpuQueryTest, ReleaseFromTheMainThreadIsCarriedOutByTheRenderThread)
{
    FakeDevice fake;
    // The callback changes the settings before the context is made; deferred mode cannot be
    // checked without it.
    ASSERT_TRUE(fake.Create([](RenderContextSettings& s) {
        s.deferred = true;
        s.workerContexts = true;
    }));
    RenderContext& context = *fake.device->GetContext();
    ASSERT_TRUE(context.IsDeferred());
    RecordingGLDrawDriver& gl = fake.driver->drawDriver;
    {
        // The set and the query live in this block so that they are gone before the device is
        // destroyed.
        GpuQuerySet set;
        ASSERT_TRUE(context.BeginFrame(false));
        set.Initialise(GpuQuery::TimeElapsed, 1);
        set.Begin(0);
        set.End(0);
        context.EndFrame();
        // Has the recorded commands carried out, so that the query has its kind and its calls can
        // be dropped below.
        context.Flush();
        kor::shared_ptr<GpuQuery> query = set.Get(0);
        EXPECT_EQ(query->GetQueryKind(), GpuQuery::TimeElapsed);
        gl.TakeCalls();

        // Releasing twice must still lead to a single deletion.
        query->Release();
        query->Release();
        // At this point the release is only recorded, as this thread does not make the GL call
        // itself.
        EXPECT_EQ(CountPrefix(gl.TakeCalls(), "DeleteQueries"), 0);
        // An empty frame is enough to carry the recorded release to the render thread.
        ASSERT_TRUE(context.BeginFrame(false));
        context.EndFrame();
        context.Flush();
        EXPECT_EQ(CountPrefix(gl.TakeCalls(), "DeleteQueries"), 1);
        EXPECT_EQ(query->GetQueryKind(), GpuQuery::None);
        EXPECT_EQ(query->GetResult(), 0u);
    }
    RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
}

}  // namespace
}  // namespace kor::render
