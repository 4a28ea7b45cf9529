/*
 * Exercises the screen-space pick that gathers a world's drawn entities around a pointer position.
 * Scripted entities go straight into the world's frame object list, so each scene is exactly what
 * its test puts there. A pick compares their circles or capsules with the point and radius,
 * applies a distance gate, and asks occluders for a further precise test. The tests check the
 * returned list, the world's picking counters and the calls the entities recorded, both spread
 * over a thread pool and on a single thread.
 */
#include "game/forgeline5/world/WorldObjectQuery.h"

#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"

#include <atomic>
#include <random>

namespace kor::game {
namespace {

// A drawn entity with a scripted screen shape; an occluder answers its precise test by a rule.
class Pickable final : public SceneObject {
public:
    Pickable(ScreenShape shape, math::Vector3 position, bool occluder = false)
        : SceneObject(nullptr, 1, 0), m_shape(shape), m_position(position), m_occluder(occluder)
    {
    }
    bool GetScreenShape(ScreenShape& out) const override
    {
        out = m_shape;
        return true;
    }
    math::Vector3 GetPosition() const override { return m_position; }
    bool IsOccluder() const override { return m_occluder; }
    // Counts every call, passing or not, so a test can tell how many queries a pick needed before
    // it stopped. With passOnlyVertical set, a query passes only if both its ends share the same
    // x.
    bool TestOcclusion(const graphics::OcclusionQuery& query) override
    {
        ++tests;
        segments += query.mode == graphics::OcclusionQuery::kSegment ? 1 : 0;
        return passes && (!passOnlyVertical || query.x0 == query.x1);
    }
    void ProximityHighlight(std::uint32_t, bool, std::int32_t) override { ++proximity; }

    // Atomic because a pick may reach entities from pool threads.
    std::atomic<int> tests{0};
    std::atomic<int> segments{0};
    std::atomic<int> proximity{0};
    bool passes = true;
    bool passOnlyVertical = false;

private:
    ScreenShape m_shape;
    math::Vector3 m_position;
    bool m_occluder;
};

using Shape = SceneObject::ScreenShape;

// The leading flag selects the capsule form; a circle leaves its second end at zero.
Shape Circle(float x, float y, float radius) { return {false, x, y, 0.0f, 0.0f, radius}; }
Shape Capsule(float x0, float y0, float x1, float y1, float radius) { return {true, x0, y0, x1, y1, radius}; }

class WorldObjectQueryTest : public testing::WorldFixture {
protected:
    void SetUp() override { world = Make(0, 0, 1, 1); }
    // The thread switch and the distance limit are static, so a value set by one test would
    // otherwise carry over into the next.
    void TearDown() override
    {
        WorldObjectQuery::SetSingleThread(false);
        WorldObjectQuery::SetMaxDistanceTiles(WorldObjectQuery::kDefaultMaxDistanceTiles);
        WorldFixture::TearDown();
    }
    shared_ptr<Pickable> Add(Shape shape, math::Vector3 position = {}, bool occluder = false)
    {
        auto entity = MakeShared<Pickable>(shape, position, occluder);
        world->GetFrameObjects().push_back(entity);
        return entity;
    }
    // The point (x, y) of a 1000 x 800 window whose viewport is the whole target.
    PickList Pick(std::int32_t x, std::int32_t y, std::int32_t radius)
    {
        PickList out;
        WorldObjectQuery::CollectInRect(out, 9, *world, x, y, radius, 1000, 800, {0, 0, 1000, 800}, {}, pool);
        return out;
    }

    shared_ptr<World> world;
    ThreadPool pool{4, "PickTest"};
};

TEST_F(WorldObjectQueryTest, OutsideTheViewportOrWithoutDrawnEntitiesNothingIsCounted)
{
    world->GetPickingCounters() = {5, 5};
    // One null entry put in beforehand shows whether a pick that finds nothing clears or appends
    // to the caller's list.
    PickList out{shared_ptr<SceneObject>()};
    WorldObjectQuery::CollectInRect(out, 1, *world, 10, 10, 0, 1000, 800, {0, 0, 1000, 800}, {}, pool);
    EXPECT_EQ(out.size(), 1u);  // untouched
    EXPECT_EQ(world->GetPickingCounters().hits, 0);
    Add(Circle(10, 790, 5));
    world->GetPickingCounters() = {5, 5};
    // The right edge is exclusive, so x = 1000 is outside. Since y is flipped, 801 maps to -1 and
    // 0 maps to 800, both outside the 800 rows.
    for (const auto& [x, y] : {std::pair{-1, 10}, std::pair{1000, 10}, std::pair{10, 801}, std::pair{10, 0}}) {
        WorldObjectQuery::CollectInRect(out, 1, *world, x, y, 0, 1000, 800, {0, 0, 1000, 800}, {}, pool);
        EXPECT_EQ(out.size(), 1u) << x << "," << y;
        EXPECT_EQ(world->GetPickingCounters().accepted, 0);
    }
    // Inside: y counts from the bottom of the target.
    const PickList hit = Pick(10, 10, 0);
    EXPECT_EQ(hit.size(), 1u);
    EXPECT_EQ(world->GetPickingCounters().hits, 1);
    EXPECT_EQ(world->GetPickingCounters().accepted, 1);
}

TEST_F(WorldObjectQueryTest, ShapesDistanceGateAndCapsuleEnds)
{
    // The point is (500, 400) in the target.
    const auto nearEnd = Add(Capsule(520, 400, 700, 400, 10));      // 20 from its left end: a miss at radius 5
    const auto onLine = Add(Capsule(400, 390, 600, 390, 10));       // 10 from the line: a hit (r 5 + 10 > 10)
    const auto circle = Add(Circle(500, 414, 10));                  // 14 <= 15: a hit
    // The offset is 26 * 512 + 10 = 13322 units, past the default limit but below 27 * 512 =
    // 13824, so raising the limit to 27 lets it in.
    const auto farAway = Add(Circle(500, 400, 10), {26.0f * 512 + 10, 0, 0});  // beyond the gate
    const PickList out = Pick(500, 400, 5);
    EXPECT_EQ(out, (PickList{onLine, circle}));
    // An entity within the distance gate gets its proximity call even when the point misses its
    // shape; one beyond the gate gets none.
    EXPECT_EQ(nearEnd->proximity, 1);
    EXPECT_EQ(farAway->proximity, 0);
    EXPECT_EQ(world->GetPickingCounters().hits, 2);
    WorldObjectQuery::SetMaxDistanceTiles(27);
    EXPECT_EQ(Pick(500, 400, 5).size(), 3u);
}

TEST_F(WorldObjectQueryTest, OccludersNeedThePreciseTestOnce)
{
    const auto occluder = Add(Circle(500, 400, 10), {}, true);
    const auto plain = Add(Circle(500, 400, 10));
    // The plain entity comes first although the occluder was added before it. With radius 0 the
    // precise test is a single query that is not a segment.
    EXPECT_EQ(Pick(500, 400, 0), (PickList{plain, occluder}));
    EXPECT_EQ(occluder->tests, 1);
    EXPECT_EQ(occluder->segments, 0);
    EXPECT_EQ(world->GetPickingCounters().hits, 2);
    EXPECT_EQ(world->GetPickingCounters().accepted, 2);
    // With a radius: the six segments, each tested until one passes; in at most once.
    occluder->tests = 0;
    EXPECT_EQ(Pick(500, 400, 4).size(), 2u);
    // The segment count was still zero when the test count was reset, so equality means every
    // query of this pick was a segment.
    EXPECT_EQ(occluder->segments, occluder->tests.load());
    EXPECT_GE(occluder->tests, 1);
    occluder->passOnlyVertical = true;  // only the first segment passes
    occluder->tests = 0;
    const PickList once = Pick(500, 400, 4);
    EXPECT_EQ(std::count(once.begin(), once.end(), shared_ptr<SceneObject>(occluder)), 1);
    occluder->passes = false;
    occluder->tests = 0;
    EXPECT_EQ(Pick(500, 400, 4), PickList{plain});
    // A failing occluder uses up all six segments and is left out, while the plain entity at the
    // same spot stays.
    EXPECT_EQ(occluder->tests, 6);
}

TEST_F(WorldObjectQueryTest, MoreThan128HitsAreAllKept)
{
    // Every third entity is an occluder, giving 100 occluders and 200 plain ones, so both kinds
    // add to the total.
    for (int i = 0; i < 300; ++i)
        Add(Circle(500, 400, 3), {}, i % 3 == 0);
    for (bool single : {false, true}) {
        WorldObjectQuery::SetSingleThread(single);
        EXPECT_EQ(Pick(500, 400, 2).size(), 300u) << single;
        EXPECT_EQ(world->GetPickingCounters().hits, 300);
        EXPECT_EQ(world->GetPickingCounters().accepted, 300);
    }
}

TEST_F(WorldObjectQueryTest, TheSingleThreadSwitchGivesTheSameResult)
{
    std::mt19937 random(91);
    std::uniform_real_distribution<float> coordinate(450.0f, 550.0f);
    std::uniform_real_distribution<float> size(1.0f, 30.0f);
    for (int scene = 0; scene < 20; ++scene) {
        SCOPED_TRACE(scene);
        world->GetFrameObjects().clear();
        for (int i = 0; i < 400; ++i) {
            // Shapes start around the picked point, x in 450 to 550 and y in 350 to 450, so scenes
            // mix hits with misses.
            const float x = coordinate(random);
            const float y = coordinate(random) - 100.0f;
            auto entity = i % 2 ? Add(Circle(x, y, size(random)), {}, i % 5 == 0)
                                : Add(Capsule(x, y, coordinate(random), y + 20.0f, size(random)), {}, i % 7 == 0);
            // This matters only for occluders: the circle at i = 15 is one that fails its precise
            // test, the circle at i = 5 one that passes.
            entity->passes = i % 3 != 0;
        }
        WorldObjectQuery::SetSingleThread(false);
        // The radius runs from 0 to 3 over the scenes, covering both the point query and the
        // segment queries.
        const PickList spread = Pick(500, 400, scene % 4);
        // Copied, because the single-thread pick below overwrites the world's counters.
        const World::PickingCounters spreadCounters = world->GetPickingCounters();
        WorldObjectQuery::SetSingleThread(true);
        const PickList single = Pick(500, 400, scene % 4);
        EXPECT_EQ(spread, single);
        EXPECT_EQ(spreadCounters.hits, world->GetPickingCounters().hits);
        // Guards against two empty lists passing as equal.
        EXPECT_FALSE(single.empty());
    }
}

}  // namespace
}  // namespace kor::game
