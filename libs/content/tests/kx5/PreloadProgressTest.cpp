/*
 * Runs the preload tracker against a fake content server, with a real client and disk cache in
 * between, and checks its states, its percentage and which groups it requests. Start serves a
 * world, builds the client and then the tracker on top of it; RunUntil repeats Step until a
 * condition holds. Descriptors in the harness registry survive a restart and may be edited before
 * the first Start. The last test needs none of this and calls the megabyte calculation directly
 * with hand-made entries.
 */
#include "ClientHarness.h"

#include "content/kx5/Kx5PreloadProgress.h"
#include "core/testing/ManualWorkerClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using kor::Kx5DiskCache;
using kor::Kx5PreloadProgress;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::ClientHarness;
using kor::content::testing::ContentWorld;
using kor::content::testing::GroupSpec;
using kor::content::testing::MakeDefaultWorld;
using kor::content::testing::PatternBytes;

// Archives 0 and 1 of the default world.
ContentWorld PreloadWorld(bool = false)
{
    ContentWorld made = MakeDefaultWorld();
    made.archives.erase(2);
    // Finish comes after the last change to the archives, as for the other worlds built here.
    made.Finish();
    return made;
}

class PreloadProgressTest : public ::testing::Test {
protected:
    void Start(const ContentWorld& world)
    {
        h.server.Serve(world);
        // Described only when the registry is empty, so a test can call Describe itself, change
        // descriptors and then Start without losing the changes.
        if (h.registry.byId.empty())
            h.Describe(world);
        auto setup = h.MakeSetup();
        // The clock has to be in the options before h.Start consumes them.
        setup.diskCacheOptions.clock = &clock;
        h.Start(std::move(setup));
        progress = std::make_unique<Kx5PreloadProgress>(*h.client, h.registry);
        progress->SetOutstandingLimit(500);
    }

    // One round of the main loop: the client moves first, then the tracker looks at the result.
    // The manual clock gains 50 ms a round, so 20 steps are one second to the disk cache however
    // fast the test runs.
    void Step()
    {
        h.Tick();
        progress->Update();
        clock.Advance(50 * kor::core::testing::ManualWorkerClock::kNsPerMs);
    }

    bool RunUntil(const std::function<bool()>& done)
    {
        // The condition is tested after the step, so even one that already holds costs a step.
        return kor::core::testing::WaitFor([&] {
            Step();
            return done();
        });
    }

    void Stop()
    {
        // The tracker works on the client, so it has to go first.
        progress.reset();
        h.client.reset();
    }

    // Declaration order matters: on destruction the tracker goes first, then the harness with its
    // client, and last the clock, to which the disk cache options hold a pointer.
    kor::core::testing::ManualWorkerClock clock;
    ClientHarness h;
    std::unique_ptr<Kx5PreloadProgress> progress;
};

TEST_F(PreloadProgressTest, EveryTrackedGroupReachesTheDiskAndTheFractionEndsAt100)
{
    const ContentWorld world = PreloadWorld(false);
    Start(world);
    // No step has run yet, so nothing has been counted.
    EXPECT_FLOAT_EQ(progress->GetFraction(), 0.0f);
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() == Kx5PreloadProgress::kComplete; }));
    EXPECT_FLOAT_EQ(progress->GetFraction(), 100.0f);
    EXPECT_EQ(progress->GetDoneGroups(), progress->GetTotalGroups());
    float weights = 0.0f;
    for (const auto& entry : progress->GetEntries())
        weights += entry.weight;
    // Weights are shares of the whole and add up to 1, within float rounding.
    EXPECT_NEAR(weights, 1.0f, 1e-5f);
    for (const auto& [archive, content] : world.archives) {
        for (const auto& [id, group] : content.groups)
            EXPECT_EQ(h.client->GetDiskCache()->GetGroupState(archive, static_cast<std::int32_t>(id)),
                      Kx5DiskCache::kValid)
                << int(archive) << "/" << id;
    }
}

TEST_F(PreloadProgressTest, NoTrackedArchivesStaysAtTen)
{
    const ContentWorld world = PreloadWorld(false);
    h.Describe(world);
    // With priority 3 no archive is tracked, so no group is requested. The edit has to precede
    // Start, which keeps a filled registry as it is.
    for (const auto& descriptor : h.descriptors)
        descriptor->priority = 3;
    Start(world);
    ASSERT_TRUE(RunUntil([&] {
        // Checked after each step and not just at the end, so a brief jump to another value would
        // show.
        EXPECT_FLOAT_EQ(progress->GetFraction(), 10.0f);
        return progress->GetState() == Kx5PreloadProgress::kComplete;
    }));
    EXPECT_FLOAT_EQ(progress->GetFraction(), 10.0f);
    EXPECT_EQ(h.GroupFrames(), 0u);
}

TEST_F(PreloadProgressTest, AnOverrideBelowTheEstimateIsNeverScanned)
{
    const ContentWorld world = PreloadWorld(false);
    h.Describe(world);
    h.Of(1).sizeOverride = 1;
    Start(world);
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() == Kx5PreloadProgress::kComplete; }));
    // Archive 1 gets no request at all, while archive 0 gets exactly one frame for each of its
    // groups.
    EXPECT_EQ(h.GroupFrames(1), 0u);
    EXPECT_EQ(h.GroupFrames(0), world.archives.at(0).groups.size());
}

TEST_F(PreloadProgressTest, DisabledStopsAfterCountingAndResumes)
{
    const ContentWorld world = PreloadWorld(false);
    Start(world);
    progress->SetEnabled(false);
    // The comparison with >= also ends the wait if the tracker runs past kFind; the equality check
    // below then catches that.
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() >= Kx5PreloadProgress::kFind; }));
    // 50 further steps, 2.5 seconds on the manual clock, give a disabled tracker the chance to
    // move on wrongly.
    for (int i = 0; i < 50; ++i)
        Step();
    EXPECT_EQ(progress->GetState(), Kx5PreloadProgress::kFind);
    EXPECT_EQ(h.GroupFrames(), 0u);
    progress->SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() == Kx5PreloadProgress::kComplete; }));
}

TEST_F(PreloadProgressTest, WeightsOfArchivesUnderOneKibibyteAreZeroNotNan)
{
    ContentWorld world;
    ArchiveBuilder tiny(0);
    GroupSpec spec;
    spec.id = 0;
    // Ten bytes keep the whole archive under 1 KiB. A share of a zero total would be 0/0, which is
    // NaN in floating point, so the weights must be exactly 0 and here do not add up to 1.
    spec.files = {PatternBytes(10, 1)};
    tiny.AddGroup(std::move(spec));
    world.Add(tiny.Build());
    world.Finish();
    Start(world);
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() == Kx5PreloadProgress::kComplete; }));
    for (const auto& entry : progress->GetEntries())
        EXPECT_EQ(entry.weight, 0.0f);
    EXPECT_FALSE(std::isnan(progress->GetFraction()));
}

TEST_F(PreloadProgressTest, StaleRowsAreVerifiedMissingAndExactlyThoseAreFetched)
{
    Start(PreloadWorld(false));
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() == Kx5PreloadProgress::kComplete; }));
    // Only the tracker and the client end; the harness stays, and with it the groups stored on
    // disk by the first run.
    Stop();

    // The server moved on: groups 1 and 11 of archive 0 have new versions.
    ContentWorld changed = MakeDefaultWorld();
    changed.archives.erase(2);
    {
        ArchiveBuilder builder(0);
        builder.WithNames().WithDigests().WithSizes().Revision(12);
        // Rebuilds groups 0 to 3 and 10 to 13, the pair c and 10 + c with compression c. Payloads
        // are reused and only the versions of 1 and 11 go up by one, so the version alone makes
        // those two stale.
        for (std::uint32_t c = 0; c < 4; ++c) {
            for (const std::uint32_t id : {c, 10u + c}) {
                const auto& group = changed.archives.at(0).groups.at(id);
                GroupSpec spec;
                spec.id = id;
                spec.payload = group.payload;
                spec.usePayload = true;
                spec.compression = c;
                spec.version = group.version + ((id == 1 || id == 11) ? 1 : 0);
                builder.AddGroup(std::move(spec));
            }
        }
        const auto& large = changed.archives.at(0).groups.at(20);
        GroupSpec spec;
        spec.id = 20;
        spec.payload = large.payload;
        spec.usePayload = true;
        spec.version = large.version;
        builder.AddGroup(std::move(spec));
        // Added last, because the code above reads payloads and versions from the archive 0 that
        // this one replaces.
        changed.Add(builder.Build());
        changed.Finish();
    }
    // The server's frame log spans both runs; frames before this index belong to the first.
    const std::uint64_t framesBefore = h.server.GetRequestFrameCount();
    Start(changed);
    ASSERT_TRUE(RunUntil([&] { return progress->GetState() == Kx5PreloadProgress::kComplete; }));
    std::set<std::uint32_t> fetched;
    const auto frames = h.server.GetRequestFrames();
    for (std::size_t i = framesBefore; i < frames.size(); ++i) {
        if (frames[i].archive == 0)
            fetched.insert(frames[i].group);
    }
    EXPECT_EQ(fetched, (std::set<std::uint32_t>{1, 11}));
    EXPECT_FLOAT_EQ(progress->GetFraction(), 100.0f);
}

}  // namespace

namespace kor {
namespace {

TEST(PreloadAvailableMegabytesTest, CountsPresentAndFetchedSharesOfTrackedArchives)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    // Builds an entry from the fields the calculation is tested on. For 100 MiB in 10 groups with
    // 10 missing and 5 fetched, nothing was present and half has arrived, which gives 50.
    auto entry = [](std::uint64_t size, std::uint32_t groups, std::uint32_t missing, std::uint32_t fetched,
                    bool wanted = true) {
        Kx5PreloadProgress::Entry e;
        e.wanted = wanted;
        e.size = size;
        e.groups = groups;
        e.missingGroups = missing;
        e.fetchedGroups = fetched;
        return e;
    };
    const struct {
        std::int32_t state;
        std::vector<Kx5PreloadProgress::Entry> entries;
        std::int32_t megabytes;
    } cases[] = {
        {Kx5PreloadProgress::kCount, {entry(100 * kMiB, 10, 0, 0)}, 0},  // before the first scan
        {Kx5PreloadProgress::kFind, {}, 0},
        {Kx5PreloadProgress::kFind, {entry(100 * kMiB, 10, 0, 0)}, 100},  // nothing missing
        {Kx5PreloadProgress::kFind, {entry(100 * kMiB, 0, 7, 0)}, 100},   // no groups: no division
        {Kx5PreloadProgress::kWait, {entry(100 * kMiB, 10, 10, 5)}, 50},
        {Kx5PreloadProgress::kComplete, {entry(100 * kMiB, 10, 10, 10)}, 100},
        {Kx5PreloadProgress::kWait, {entry(100 * kMiB, 10, 20, 40)}, 100},  // shares capped at 1
        {Kx5PreloadProgress::kWait, {entry(100 * kMiB, 10, 10, 0, false)}, 0},
        // Summed in bytes before the shift: two 1.5 MiB archives make 3.
        {Kx5PreloadProgress::kComplete, {entry(3 * kMiB / 2, 4, 0, 0), entry(3 * kMiB / 2, 4, 4, 4)}, 3},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Kx5PreloadProgress::AvailableMegabytes(cases[i].state, cases[i].entries), cases[i].megabytes) << i;
}

}  // namespace
}  // namespace kor
