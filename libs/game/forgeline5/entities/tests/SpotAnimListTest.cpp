/*
 * Tests SpotAnimList with fakes that record what it asks of them. Spawn places graphics in the
 * world and may keep a record of them, which a later Tick replays after a world reset;
 * PlayOnEntity puts graphics into an entity's slots instead. For a replay the keep mode must be
 * set first, then the state changes follow, and then a Tick. The environment creates each
 * animation with new and deletes it on Release, so a pointer taken from its list of made ones is
 * good only until the list or a slot lets that animation go.
 */
#include "game/forgeline5/entities/SpotAnimList.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;

// A spot animation that owns its node and reports what it was told.
struct FakeAnimation final : SpotAnimation {
    FakeAnimation(SceneNode* node, const SpotAnimParams& params, const SpotAnimOptions& options)
        : node(node), params(params), options(options)
    {
    }
    ~FakeAnimation() override
    {
        // Taken out of the parent before it is destroyed, so the parent keeps no dead child; the
        // tests count the root's children to see that removed graphics are gone.
        if (SceneNode* parent = node->GetParent())
            parent->RemoveChild(node);
        node->Destroy();
    }
    void Tick(std::int32_t) override { ++ticks; }
    bool IsFinished() const override { return finished; }
    bool IsPlaybackDone() const override { return playbackDone; }
    std::int32_t GetId() const override { return options.id; }
    std::int32_t GetStartCycle() const override { return options.cycle + options.delay; }
    std::int32_t GetRestartMode() const override { return restartMode; }
    std::int32_t GetSequencePriority() const override { return priority; }
    // Keeps only the delay. An empty list therefore means that the animation was never restarted
    // in place.
    void RestartInPlace(std::int32_t delay, std::int32_t) override { restartedWith.push_back(delay); }
    void MarkForRebuild() override { ++rebuilds; }

    SceneNode* node;
    SpotAnimParams params;
    SpotAnimOptions options;
    bool finished = false;
    // True from the start, so setting finished alone is enough for removal unless a test holds
    // this back.
    bool playbackDone = true;
    std::int32_t restartMode = -1;
    std::int32_t priority = -1;
    std::int32_t ticks = 0;
    std::int32_t rebuilds = 0;
    std::vector<std::int32_t> restartedWith;
};

// Keeps one animation per key and owns it until it is replaced or the slots are destroyed.
// Releases go through the environment, which must therefore outlive the slots.
struct FakeSlots final : SpotAnimSlots {
    explicit FakeSlots(SpotAnimEnvironment& environment) : environment(environment) {}
    ~FakeSlots() override
    {
        for (auto& [key, animation] : byKey)
            environment.Release(animation);
    }
    SpotAnimation* Find(std::int32_t key) override
    {
        auto it = byKey.find(key);
        return it == byKey.end() ? nullptr : it->second;
    }
    // Hands out 128, 129 and so on, so automatic keys stay apart from the small slot numbers the
    // test uses itself.
    std::int32_t NextCounterKey() override { return counter++; }
    void Put(std::int32_t key, SpotAnimation* animation, std::int32_t expiry) override
    {
        // The old animation is released before its entry is overwritten, because afterwards
        // nothing would point to it. Callers must fetch the current one again after a replacement.
        if (SpotAnimation* old = Find(key))
            environment.Release(old);
        byKey[key] = animation;
        puts.push_back({key, expiry});
    }
    // Only notes the request; the animation stays in its slot.
    void Stop(std::int32_t key, std::int32_t) override { stopped.push_back(key); }

    SpotAnimEnvironment& environment;
    std::map<std::int32_t, SpotAnimation*> byKey;
    std::int32_t counter = 128;
    std::vector<std::pair<std::int32_t, std::int32_t>> puts;
    std::vector<std::int32_t> stopped;
};

struct RecordingSpotEnvironment final : SpotAnimEnvironment {
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
    std::uint64_t now = 1000;
    std::map<std::int32_t, bool> restartFlags;
    std::map<std::int32_t, std::int32_t> priorities;
    FakeSlots* slots = nullptr;
    // Not owners: an entry is left dangling once its animation has been released, so tests read
    // only those that are still alive.
    std::vector<FakeAnimation*> made;
    std::int32_t released = 0;

    shared_ptr<WorldServices> GetCurrentWorld() override { return world; }
    std::uint64_t NowSeconds() override { return now; }
    SpotAnimation* Make(SceneNode* node, shared_ptr<WorldServices>, const SpotAnimParams& params,
                        const SpotAnimOptions& options, EntityRef) override
    {
        made.push_back(new FakeAnimation(node, params, options));
        return made.back();
    }
    void Release(SpotAnimation* animation) override
    {
        ++released;
        delete animation;
    }
    // An id without an entry is added with false, so graphics have no restart flag by default.
    bool HasRestartFlag(std::int32_t id) override { return restartFlags[id]; }
    std::int32_t GetSequencePriority(std::int32_t id) override
    {
        auto it = priorities.find(id);
        // -1 stands for an id that was given no priority.
        return it == priorities.end() ? -1 : it->second;
    }
    SpotAnimSlots* GetSlots(Entity&) override { return slots; }
};

// Gives the middle of a tile of 512 units: tile 3 becomes 3 * 512 + 256 = 1792.
SpotAnimParams At(std::int32_t tileX, std::int32_t tileZ)
{
    SpotAnimParams params;
    params.x = tileX * 512 + 256;
    params.z = tileZ * 512 + 256;
    return params;
}

// The start cycle is 500 + 10 = 510, which the expiry check for slot 200 relies on. With keep set,
// the list also records the spawn.
SpotAnimOptions Playing(std::int32_t id, bool keep = false)
{
    SpotAnimOptions options;
    options.id = id;
    options.keep = keep ? 1 : 0;
    options.cycle = 500;
    options.delay = 10;
    return options;
}

struct SpotAnimListTest : ::testing::Test {
    // The client's world reset, then a way out of the game and back in.
    void ResetWorldAndReturn()
    {
        // Set before the first state change, because a list that drops its records may clear them
        // along with the live graphics.
        list.SetRecordMode(SpotAnimList::kKeepRecords);
        list.OnMainStateChanged(30, 30);
        list.OnMainStateChanged(30, 25);
        // Coming back to state 30 is what turns keeping into replaying; the replay itself waits
        // for the next Tick.
        list.OnMainStateChanged(25, 30);
    }

    // Declared before the list, so it is still there when the list is destroyed and releases its
    // animations.
    RecordingSpotEnvironment environment;
    SpotAnimList list{environment};
};

TEST_F(SpotAnimListTest, LocatedSpawnsRecordsAndRemoval)
{
    list.Spawn(At(3, 3), Playing(7, true));
    list.Spawn(At(3, 3), Playing(8, false));
    list.Spawn(At(4, 3), Playing(9, true));
    EXPECT_EQ(list.GetLiveCount(), 3u);
    EXPECT_EQ(list.GetRecordCount(), 2u);
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 3u);

    // Both graphics on the tile go, but only one of them had a record: live falls from 3 to 1 and
    // records from 2 to 1.
    list.RemoveAt(3 * 512 + 256, 3 * 512 + 256);
    EXPECT_EQ(list.GetLiveCount(), 1u);
    EXPECT_EQ(list.GetRecordCount(), 1u);
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 1u);

    // At most 256 records; the spot animations are made all the same.
    for (int i = 0; i < 260; ++i)
        list.Spawn(At(i, 0), Playing(1, true));
    // One graphic was left and 260 are added, which makes 261. The record left over and the first
    // 255 new ones fill the 256 places, so the last five have none.
    EXPECT_EQ(list.GetLiveCount(), 261u);
    EXPECT_EQ(list.GetRecordCount(), 256u);

    environment.world.Reset();
    list.Spawn(At(1, 1), Playing(1, true));
    // Without a world nothing is made, so the count stays the same.
    EXPECT_EQ(list.GetLiveCount(), 261u);
}

TEST_F(SpotAnimListTest, RecordsReplayAfterWorldResetWithinTheirTime)
{
    // Tries both sides of the limit: a record 180 seconds old is still replayed, one of 181 is
    // dropped.
    for (std::uint64_t age : {180u, 181u}) {
        SCOPED_TRACE(age);
        environment.world = testing::RootedWorld::Make();
        environment.now = 1000;
        list.Spawn(At(2, 2), Playing(7, true));
        list.SetRecordMode(SpotAnimList::kKeepRecords);
        list.OnMainStateChanged(30, 30);
        // The reset takes the live graphic away but leaves its record, which is all a replay
        // needs.
        EXPECT_EQ(list.GetLiveCount(), 0u);
        EXPECT_EQ(list.GetRecordCount(), 1u);
        EXPECT_EQ(list.GetRecordMode(), SpotAnimList::kKeepRecords);
        list.OnMainStateChanged(25, 30);
        EXPECT_EQ(list.GetRecordMode(), SpotAnimList::kReplayRecords);
        // Moved on only after the return to the game, since the age is judged when the Tick
        // replays the records.
        environment.now = 1000 + age;
        list.Tick(600);
        EXPECT_EQ(list.GetRecordMode(), SpotAnimList::kDropRecords);
        EXPECT_EQ(list.GetLiveCount(), age == 180 ? 1u : 0u);
        EXPECT_EQ(list.GetRecordCount(), age == 180 ? 1u : 0u);
        if (age == 180) {
            const FakeAnimation& replayed = *environment.made.back();
            EXPECT_EQ(replayed.options.id, 7);
            EXPECT_EQ(replayed.params.x, 2 * 512 + 256);
            EXPECT_EQ(replayed.options.keep, 1);
            // The replayed graphic is updated in the same Tick that made it.
            EXPECT_EQ(replayed.ticks, 1);
            // The record points at the replayed one, so it goes when that one ends.
            environment.made.back()->finished = true;
            // This releases the replayed animation, so the reference to it above must not be used
            // from here on.
            list.Tick(601);
            EXPECT_EQ(list.GetLiveCount(), 0u);
            EXPECT_EQ(list.GetRecordCount(), 0u);
        }
        list.OnMainStateChanged(30, 10);  // mode 0: both go
        EXPECT_EQ(list.GetLiveCount(), 0u);
        EXPECT_EQ(list.GetRecordCount(), 0u);
    }
}

TEST_F(SpotAnimListTest, ReplayWithoutWorldDropsTheRecordAndFinishedOnesWaitForTheirPlayer)
{
    list.Spawn(At(2, 2), Playing(7, true));
    environment.world.Reset();
    ResetWorldAndReturn();
    // The replay is tried once; with no world to place the graphic in, the record is given up and
    // not kept for later.
    list.Tick(1);
    EXPECT_EQ(list.GetRecordCount(), 0u);
    EXPECT_EQ(list.GetLiveCount(), 0u);

    environment.world = testing::RootedWorld::Make();
    list.Spawn(At(2, 2), Playing(7, true));
    FakeAnimation& finished = *environment.made.back();
    finished.finished = true;
    // The sequence is over but its player is not, so the list has to hold the graphic for another
    // round.
    finished.playbackDone = false;
    list.Tick(1);
    EXPECT_EQ(list.GetLiveCount(), 1u);
    finished.playbackDone = true;
    list.Tick(2);
    EXPECT_EQ(list.GetLiveCount(), 0u);
    EXPECT_EQ(list.GetRecordCount(), 0u);  // the linked record went with it
}

TEST_F(SpotAnimListTest, PlayOnEntityStartsRestartsKeepsOrStops)
{
    FakeSlots slots(environment);
    environment.slots = &slots;
    testing::StandingEntity npc(EntityKind::Npc, 512.0f, 512.0f);

    // -1 on an empty slot does nothing.
    list.PlayOnEntity(1, npc.entity, {}, Playing(-1));
    EXPECT_TRUE(slots.puts.empty());
    EXPECT_TRUE(slots.stopped.empty());

    list.PlayOnEntity(1, npc.entity, {}, Playing(40));
    ASSERT_NE(slots.Find(1), nullptr);
    // The graphic's node hangs under the entity's node, not under the root, so it moves with the
    // entity.
    EXPECT_EQ(npc.entity.GetNode()->GetChildren().Size(), 1u);
    auto* current = static_cast<FakeAnimation*>(slots.Find(1));

    struct Case {
        const char* name;
        bool restartFlag;
        std::int32_t mode;
        bool replaced;
        bool restarted;
    };
    // The same id is played again in each row. Without the restart flag the mode does not matter.
    // With it, mode 1 replaces the graphic, mode 2 restarts it in place, and 0 and -1 leave it
    // running.
    const Case cases[] = {
        {"no restart flag", false, 2, false, false}, {"no sequence", true, -1, false, false},
        {"mode 0", true, 0, false, false},           {"mode 2", true, 2, false, true},
        {"mode 1", true, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.restartFlags[40] = c.restartFlag;
        current->restartMode = c.mode;
        current->restartedWith.clear();
        list.PlayOnEntity(1, npc.entity, {}, Playing(40));
        EXPECT_EQ(slots.Find(1) != current, c.replaced);
        if (c.replaced) {
            // The old animation was deleted by the replacement, so the pointer is fetched again
            // before anything else uses it.
            current = static_cast<FakeAnimation*>(slots.Find(1));
            continue;
        }
        // The 10 is the delay of the new request, passed on to the running graphic.
        EXPECT_EQ(current->restartedWith, c.restarted ? std::vector<std::int32_t>{10} : std::vector<std::int32_t>{});
    }

    // A different id: a current one of higher priority stays, a lower one goes.
    current->priority = 5;
    // 4 is below the current 5, so the request is ignored; 6 is above it and replaces the graphic.
    environment.priorities[41] = 4;
    list.PlayOnEntity(1, npc.entity, {}, Playing(41));
    EXPECT_EQ(slots.Find(1), current);
    environment.priorities[41] = 6;
    list.PlayOnEntity(1, npc.entity, {}, Playing(41));
    EXPECT_EQ(slots.Find(1)->GetId(), 41);

    list.PlayOnEntity(1, npc.entity, {}, Playing(-1));
    // Only one stop in the whole test: the same request on the empty slot at the start left no
    // trace.
    EXPECT_EQ(slots.stopped, std::vector<std::int32_t>{1});

    // Slot 200 never replaces: keys from the counter, expiring 1,500 cycles after the start.
    slots.puts.clear();
    list.PlayOnEntity(200, npc.entity, {}, Playing(50));
    list.PlayOnEntity(200, npc.entity, {}, Playing(50));
    using Put = std::pair<std::int32_t, std::int32_t>;
    // Each expires at cycle 510 + 1500 = 2010. The same id is put twice under different keys, so
    // neither request restarts or replaces the other.
    EXPECT_EQ(slots.puts, (std::vector<Put>{{128, 510 + 1500}, {129, 510 + 1500}}));
}

TEST_F(SpotAnimListTest, RebuildReachesEveryLiveAnimation)
{
    list.Spawn(At(1, 1), Playing(1));
    list.Spawn(At(2, 1), Playing(2));
    list.MarkForRebuild();
    // Exactly one each: no animation is missed and none is told twice.
    for (FakeAnimation* animation : environment.made)
        EXPECT_EQ(animation->rebuilds, 1);
}

}  // namespace
}  // namespace kor::game
