/*
 * Tests emitters attached to triangles, from single sub-steps up to the sets, pool and render
 * items built on them. Most tests write type files in memory, let the manager load them through
 * LoadTypes, then drive an AttachedEmitter directly or through an AttachedEffectSet. Direct tests
 * call Place and UpdateGeometry before Spawn, while Update needs just Place. Emitters are known by
 * their attachment object, so a test that wants to update one has to keep its attachment. Small
 * fakes stand in for the render sink, level heights, material table and texture atlas and record
 * what they are asked.
 */
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/AttachedEmitter.h"
#include "graphics/forgeline7/particles/ParticleLevelCache.h"

#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/testing/MemoryParticleTypes.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace kor::graphics {
namespace {

using testing::EffectorFile;
using testing::EmitterTypeFile;

constexpr float kAttachedPi = std::numbers::pi_v<float>;

// Keeps a copy of each item in arrival order, so a test can check both the number of items and the
// order of passes and lists.
class RecordingItemSink final : public ParticleItemSink {
public:
    void AddItem(const ParticleItemRequest& item) override { items.push_back(item); }
    std::vector<ParticleItemRequest> items;
};

class AttachedEmitterTest : public ::testing::Test {
protected:
    // Loads the types into the manager (with one plain effector unless given).
    void LoadTypes(std::vector<std::vector<std::uint8_t>> types, std::vector<std::vector<std::uint8_t>> effectors = {})
    {
        // The position in the vector becomes the file id and so the type number that Attachment()
        // takes.
        for (std::size_t i = 0; i < types.size(); ++i)
            content.files[0][static_cast<std::uint32_t>(i)] = types[i];
        if (effectors.empty())
            effectors.push_back(EffectorFile().Bytes());
        for (std::size_t i = 0; i < effectors.size(); ++i)
            content.files[1][static_cast<std::uint32_t>(i)] = effectors[i];
        // The content has to be set before Update, which fills the type tables; a step of zero
        // time is enough for that.
        manager.GetTypeLoader().SetContent(&content);
        manager.SetMaterialCount([] { return 1u; });
        manager.Update(0.0f);
        // A fatal failure here leaves LoadTypes but not the test that called it, so the test's
        // later checks may fail as well.
        ASSERT_EQ(manager.EmitterTypes().size(), types.size());
    }
    // Makes a new object at each call. Two calls with the same type are two different emitters to
    // a set. The type number is not checked, which the out-of-range test uses.
    static shared_ptr<ParticleEmitterAttachment> Attachment(std::int32_t type)
    {
        auto attachment = MakeShared<ParticleEmitterAttachment>();
        attachment->emitterType = type;
        return attachment;
    }

    // Declared before the manager and so destroyed after it, because the manager's type loader is
    // given its address.
    testing::MemoryParticleTypes content;
    ParticleSystemManager manager{nullptr};
    // A right triangle in the plane y = 0 with legs of 100. Its normal (b - a) × (c - a) is (0,
    // -10000, 0), so particles without angles leave it downwards.
    math::Vector3 a{0.0f, 0.0f, 0.0f}, b{100.0f, 0.0f, 0.0f}, c{0.0f, 0.0f, 100.0f};
};

TEST(AttachedEmitterSubStepTest, StepsOfTwoHundredthsAndTheRest)
{
    std::vector<float> steps;
    // 0.05 s is cut into 0.02, 0.02 and the rest. The rest is compared with a tolerance because
    // subtracting floats does not leave exactly 0.01.
    AttachedEmitter::ForEachSubStep(0.05f, [&](float s) { steps.push_back(s); });
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FLOAT_EQ(steps[0], 0.02f);
    EXPECT_FLOAT_EQ(steps[1], 0.02f);
    EXPECT_NEAR(steps[2], 0.01f, 1e-6f);
    steps.clear();
    AttachedEmitter::ForEachSubStep(0.0f, [&](float s) { steps.push_back(s); });
    EXPECT_TRUE(steps.empty());
}

TEST(AttachedEmitterSubStepTest, TrianglePointReflectsDrawsOutsideTheTriangle)
{
    // Each corner lies on an axis of its own, so each component of the result shows one corner's
    // weight. The numbers are exact in binary and can be compared without a tolerance.
    const math::Vector3 a{4.0f, 0.0f, 0.0f}, b{0.0f, 8.0f, 0.0f}, c{0.0f, 0.0f, 16.0f};
    // 0.75 and 0.5 become 0.25 and 0.5: 0.25 a + 0.5 b + 0.25 c.
    EXPECT_EQ(AttachedEmitter::TrianglePoint(a, b, c, 0.75f, 0.5f), (math::Vector3{1.0f, 4.0f, 4.0f}));
    EXPECT_EQ(AttachedEmitter::TrianglePoint(a, b, c, 0.25f, 0.5f), (math::Vector3{1.0f, 4.0f, 4.0f}));
    // With both draws 0 the whole weight of 1 goes to the third corner.
    EXPECT_EQ(AttachedEmitter::TrianglePoint(a, b, c, 0.0f, 0.0f), c);
}

TEST(AttachedParticleRandomTest, DrawsAndIntegerRange)
{
    AttachedParticleRandom random(5489u);
    // Seeded alike and drawn in step with the tested generator; an extra draw on either side would
    // put the later comparison out of step.
    std::mt19937 reference(5489u);
    EXPECT_EQ(random.Next(), static_cast<std::uint32_t>(reference()));
    // One draw scaled by 2 to the power of -32.
    EXPECT_FLOAT_EQ(random.Uniform(), static_cast<float>(reference()) * (1.0f / 4294967296.0f));
    for (int i = 0; i < 1000; ++i) {
        // Both bounds belong to the range, so 250 and 255 are valid results.
        const std::int32_t v = random.IntegerBetween(250, 255);
        ASSERT_GE(v, 250);
        ASSERT_LE(v, 255);
    }
    EXPECT_EQ(random.IntegerBetween(7, 7), 7);
}

TEST_F(AttachedEmitterTest, ZeroDtOnlyCountsAndUnplacedEmittersExpire)
{
    // A lifetime of 5 is 0.1 s, five of the 0.02 s updates below. The high rate makes sure that
    // the first real step already spawns.
    LoadTypes({EmitterTypeFile().Rates(6400, 6400).Lifetimes(5, 5).Bytes()});
    AttachedEffectSet set(&manager);
    AttachedEmitter emitter(Attachment(0), &manager, &set);
    math::AABB box = math::AABB::Empty();
    EXPECT_FALSE(emitter.Update(0.1f, box));  // not placed: nothing happens
    EXPECT_TRUE(emitter.Particles().empty());

    emitter.Place(a, b, c, false);
    // A step of zero time spawns nothing and leaves the box empty, yet it counts as an update;
    // that is why the counter below starts at 2.
    EXPECT_FALSE(emitter.Update(0.0f, box));
    EXPECT_TRUE(box.IsEmpty());
    EXPECT_TRUE(emitter.Particles().empty());
    EXPECT_FALSE(emitter.Update(0.02f, box));
    EXPECT_FALSE(emitter.Particles().empty());
    EXPECT_FALSE(box.IsEmpty());

    // Not placed again: it spawns until its 50th update, then expires once the particles are gone.
    int updates = 2;
    bool expired = false;
    // The bound of 100 ends the loop even if the emitter does not expire.
    while (!expired && updates < 100) {
        box = math::AABB::Empty();
        expired = emitter.Update(0.02f, box);
        ++updates;
        if (updates == 50) {
            EXPECT_FALSE(emitter.Particles().empty());
        }
    }
    EXPECT_TRUE(expired);
    // The last spawn at update 49; its particles live 0.1 s (five updates) and then it goes.
    EXPECT_GE(updates, 53);
    // 49 plus five updates of life is 54; the range around it leaves room for rounding in the
    // summed steps.
    EXPECT_LE(updates, 56);
}

TEST_F(AttachedEmitterTest, SpawnCapAndDirections)
{
    LoadTypes({EmitterTypeFile().Lifetimes(500, 500).Bytes(), EmitterTypeFile().Lifetimes(500, 500).Angles(512, 512, 100, 100).Bytes()});
    AttachedEffectSet set(&manager);
    AttachedEmitter emitter(Attachment(0), &manager, &set);
    emitter.Place(a, b, c, false);
    // Spawn is called directly here, outside Update, so the triangle's geometry has to be worked
    // out by hand first.
    emitter.UpdateGeometry();
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE(emitter.Spawn());
    EXPECT_TRUE(emitter.Spawn());  // 2,048 held: one more
    // The cap is reached with 2,049 particles, the value of kMaxParticles. Nothing is stepped in
    // between, so none of them ages or frees a place.
    EXPECT_FALSE(emitter.Spawn());  // 2,049 held: refused
    EXPECT_EQ(emitter.Particles().size(), AttachedEmitter::kMaxParticles);
    // No angles: along the triangle's normal; positions inside the triangle.
    for (const AttachedParticle& p : emitter.Particles()) {
        ASSERT_EQ(p.direction, (math::Vector3{0.0f, -1.0f, 0.0f}));
        ASSERT_GE(p.position.x, 0.0f);
        ASSERT_GE(p.position.z, 0.0f);
        // The long side of the triangle is the line x + z = 100; the small allowance covers
        // rounding in the weighted sum.
        ASSERT_LE(p.position.x + p.position.z, 100.0f + 1e-3f);
    }

    // Angles: azimuth pi / 2 about the normal's azimuth, polar fixed.
    AttachedEmitter angled(Attachment(1), &manager, &set);
    angled.Place(a, b, c, false);
    angled.UpdateGeometry();
    ASSERT_TRUE(angled.Spawn());
    const math::Vector3 d = angled.Particles()[0].direction;
    // Checks that the turned direction still has unit length; the angles themselves are not
    // compared.
    EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
}

TEST_F(AttachedEmitterTest, RotationSteps)
{
    // Range [0, pi] in four steps: 0, pi / 4, pi / 2, 3 pi / 4 and pi, the maximum included (file
    // angles are signed half turns, so a range reaches pi at most).
    LoadTypes({EmitterTypeFile().Lifetimes(500, 500).Rotations(0, 1024, 4).Bytes()});
    ASSERT_FLOAT_EQ(manager.EmitterTypes()[0].m_rotationMax, kAttachedPi);
    AttachedEffectSet set(&manager);
    AttachedEmitter emitter(Attachment(0), &manager, &set);
    emitter.Place(a, b, c, false);
    emitter.UpdateGeometry();
    std::map<int, int> seen;
    // The range of pi in four steps makes one step pi / 4, so dividing a rotation by it has to
    // give a whole number from 0 to 4.
    const float step = (manager.EmitterTypes()[0].m_rotationMax - manager.EmitterTypes()[0].m_rotationMin) / 4.0f;
    // If the five values are equally likely, the chance that 400 draws miss a given one is 0.8 to
    // the power of 400, about 1e-39.
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(emitter.Spawn());
        const float r = emitter.Particles().back().rotation;
        const float k = r / step;
        ASSERT_NEAR(k, std::round(k), 1e-4f);
        ++seen[static_cast<int>(std::round(k))];
        // Removing the particle keeps the list at one entry at most, far from the spawn cap.
        emitter.Particles().pop_back();
    }
    EXPECT_EQ(seen.size(), 5u);
    // The map is sorted by key, so its first and last entries are the smallest and largest step
    // seen.
    EXPECT_EQ(seen.begin()->first, 0);
    EXPECT_EQ(seen.rbegin()->first, 4);
}

TEST_F(AttachedEmitterTest, DirectionRescaleAndMotion)
{
    LoadTypes({EmitterTypeFile().Lifetimes(500, 500).Bytes()});
    // Step works without a set and without Place: the particle is put in by hand and the type
    // names no effectors.
    AttachedEmitter emitter(Attachment(0), &manager, nullptr);
    AttachedParticle p;
    p.lifetime = 10.0f;
    p.direction = {70000.0f, 0.0f, 0.0f};
    p.speed = 1.0f;
    // The mark asks Step to look at the length of the direction, and it is cleared once that is
    // done.
    p.directionChanged = 1;
    emitter.Particles().push_back(p);
    emitter.Step(0.02f);
    const AttachedParticle& moved = emitter.Particles()[0];
    // The direction is divided by 4 and the speed multiplied by 4, so their product stays 70000
    // and the motion does not change: 70000 × 0.02 = 1400 units along x.
    EXPECT_EQ(moved.direction.x, 17500.0f);
    EXPECT_EQ(moved.speed, 4.0f);
    EXPECT_FLOAT_EQ(moved.position.x, 17500.0f * 4.0f * 0.02f);
    EXPECT_EQ(moved.directionChanged, 0);

    // A direction that is not finite stops the rescale instead of looping.
    AttachedParticle wild = p;
    // Infinity stays infinite however often it is divided, so a loop that waits for a shorter
    // vector would not end by itself.
    wild.direction = {INFINITY, 0.0f, 0.0f};
    emitter.Particles().assign(1, wild);
    emitter.Step(0.02f);
    EXPECT_EQ(emitter.Particles()[0].directionChanged, 0);
}

TEST_F(AttachedEmitterTest, EndedColourFadeKeepsTheAlpha)
{
    // White fading to red: colour over 50 % and alpha over 100 % of 1 s.
    LoadTypes({EmitterTypeFile().Lifetimes(50, 50).Colours(0xFFFFFFFFu, 0xFFFFFFFFu).TargetColour(0x00FF0000u).ColourFadePercent(50).Bytes()});
    AttachedEffectSet set(&manager);
    AttachedEmitter emitter(Attachment(0), &manager, &set);
    emitter.Place(a, b, c, false);
    emitter.UpdateGeometry();
    ASSERT_TRUE(emitter.Spawn());
    ASSERT_EQ(emitter.Particles()[0].colourFading, 1);
    ASSERT_EQ(emitter.Particles()[0].alphaFading, 1);
    // 26 steps are 0.52 s: just past the end of the colour fade at 0.5 s and well before the end
    // of the alpha fade at 1 s.
    for (int i = 0; i < 26; ++i)
        emitter.Step(0.02f);
    const AttachedParticle& p = emitter.Particles()[0];
    EXPECT_EQ(p.colourFading, 0);
    EXPECT_EQ(p.alphaFading, 1);
    // The particle's colour has red in the top byte and alpha in the lowest, unlike the file's
    // order with alpha on top. Shifting by 8 leaves pure red.
    EXPECT_EQ(p.colour >> 8, 0xFF0000u);
    // The packed alpha is the float channel cut to a whole number, and it goes on changing after
    // the colour fade has ended.
    EXPECT_EQ(p.colour & 0xFFu, static_cast<std::uint32_t>(p.channels[3]));
    EXPECT_LT(p.channels[3], 255.0f);
    EXPECT_GT(p.channels[3], 0.0f);
}

TEST_F(AttachedEmitterTest, EffectorsTurnTheParticles)
{
    // Global effector 0 pushes along +x; effector 1 (radial, mode 0) pushes away from its point.
    LoadTypes({EmitterTypeFile().Lifetimes(500, 500).GlobalEffectors({0}).Effectors({1}).Bytes()},
              {EffectorFile().Vector(1048576 * 3 / 5, 0, 0).Bytes(), EffectorFile().Vector(0, -1048576 * 3 / 5, 0).Radial().Bytes()});
    AttachedEffectSet set(&manager);
    auto point = MakeShared<ParticleEffectorAttachment>();
    point->effector = 1;
    set.AddOrUpdateEffector(point, {0.0f, -100.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_EQ(set.Effectors().size(), 1u);
    // Two effectors are loaded, so number 9 does not exist and the set refuses it. Emitters with
    // an unknown type are accepted instead and stay without particles.
    auto bad = MakeShared<ParticleEffectorAttachment>();
    bad->effector = 9;
    set.AddOrUpdateEffector(bad, {}, {});
    EXPECT_EQ(set.Effectors().size(), 1u);

    AttachedEmitter emitter(Attachment(0), &manager, &set);
    AttachedParticle p;
    p.lifetime = 10.0f;
    emitter.Particles().push_back(p);
    // The particle at the origin is 100 units above the effector's point, so the radial push is
    // along +y, and the global one along +x. Each adds 1000 × 0.1 = 100.
    emitter.Step(0.1f);
    const math::Vector3 d = emitter.Particles()[0].direction;
    EXPECT_NEAR(d.x, 100.0f, 1e-3f);   // 1000 × 0.1
    EXPECT_NEAR(d.y, 100.0f, 1e-3f);   // radial: (0, 100, 0) × (0.1 × 1000 / 100)
}

TEST_F(AttachedEmitterTest, SetsUpdateAddAndRemoveEmitters)
{
    AttachedEffectSet early(&manager);
    // Adding before the type tables are loaded is ignored and not kept for later, so the caller
    // has to ask again.
    early.AddOrUpdateEmitter(Attachment(0), a, b, c, false);
    EXPECT_TRUE(early.Emitters().empty());  // no type tables yet
    LoadTypes({EmitterTypeFile().Rates(6400, 6400).Lifetimes(25, 25).Bytes(), EmitterTypeFile().Bytes()});

    AttachedEffectSet set(&manager);
    std::vector<shared_ptr<ParticleEmitterAttachment>> attachments;
    for (int i = 0; i < 3; ++i) {
        attachments.push_back(Attachment(0));
        // The middle emitter is placed hidden; it is the one that separates the two particle
        // counts below.
        set.AddOrUpdateEmitter(attachments.back(), a, b, c, i == 1);
    }
    // The first attachment is already in the set, so its emitter is placed again and no fourth one
    // is made.
    set.AddOrUpdateEmitter(attachments[0], a, b, c, false);  // only updates
    ASSERT_EQ(set.Emitters().size(), 3u);
    set.Update(0.1f);
    // ParticleCount covers the visible emitters 0 and 2, while LiveParticles includes the hidden
    // emitter 1.
    const std::size_t visible = set.Emitters()[0].Particles().size() + set.Emitters()[2].Particles().size();
    EXPECT_EQ(set.ParticleCount(), static_cast<std::int32_t>(visible));
    EXPECT_GT(set.LiveParticles(), visible);  // the hidden one simulates too
    EXPECT_FALSE(set.Bounds().IsEmpty());
    set.RemoveEmitterAt(1);
    ASSERT_EQ(set.Emitters().size(), 2u);
    // Removing from the middle keeps the order of the others: 0, 1, 2 becomes 0, 2.
    EXPECT_EQ(set.Emitters()[0].AttachmentObject(), attachments[0].Get());
    EXPECT_EQ(set.Emitters()[1].AttachmentObject(), attachments[2].Get());
    // An index past the end is ignored.
    set.RemoveEmitterAt(7);
    EXPECT_EQ(set.Emitters().size(), 2u);

    // Retired: no more spawning; kept while particles live.
    RetiredParticleSystems retired;
    shared_ptr<AttachedEffectSet> pooled = AttachedEffectSetPool::Global().Acquire(&manager);
    pooled->AddOrUpdateEmitter(attachments[0], a, b, c, false);
    pooled->Update(0.1f);
    retired.RetireAttachedEffectSets({pooled});
    ASSERT_EQ(retired.Sets().size(), 1u);
    // 30 updates of 0.1 s are 3 s, well past the life of 0.5 s, so the set has run empty before
    // RemoveFinished looks at it.
    for (int i = 0; i < 30; ++i)
        pooled->Update(0.1f);
    retired.RemoveFinished();
    EXPECT_TRUE(retired.Sets().empty());
}

TEST_F(AttachedEmitterTest, TheSetsCapOfEmitters)
{
    LoadTypes({EmitterTypeFile().Bytes()});
    AttachedEffectSet set(&manager);
    // Each pass brings a new attachment and so asks for a new emitter; the one past the cap is
    // dropped without an error.
    for (std::size_t i = 0; i < AttachedEffectSet::kMaxEmitters + 1; ++i)
        set.AddOrUpdateEmitter(Attachment(0), a, b, c, false);
    EXPECT_EQ(set.Emitters().size(), AttachedEffectSet::kMaxEmitters);
}

TEST_F(AttachedEmitterTest, SortForView)
{
    LoadTypes({EmitterTypeFile().Bytes()});
    AttachedEffectSet set(&manager);
    set.AddOrUpdateEmitter(Attachment(0), a, b, c, false);
    std::vector<AttachedParticle>& particles = set.Emitters()[0].Particles();
    for (float z : {5.0f, 9.0f, 1.0f, 7.0f}) {
        AttachedParticle p;
        p.position = {0.0f, 0.0f, z};
        particles.push_back(p);
    }
    // The default view leaves z as the depth, and the sort puts the farthest particle first.
    math::Matrix4 view;
    EXPECT_TRUE(set.SortForView(view));
    std::vector<float> order;
    for (const AttachedParticle& p : particles)
        order.push_back(p.position.z);
    EXPECT_EQ(order, (std::vector<float>{9.0f, 7.0f, 5.0f, 1.0f}));
    // The swap breaks the order on purpose: a second call with the same view has to return its
    // earlier answer without sorting again, so z = 1 stays in front.
    std::swap(particles[0], particles[3]);
    EXPECT_TRUE(set.SortForView(view));  // cached: untouched
    EXPECT_EQ(particles[0].position.z, 1.0f);
    // Moves the depths from 1..9 to -99..-91. The changed view also makes the earlier result
    // useless, and with no particle in front the answer is false.
    view.SetGroup(3, {0.0f, 0.0f, -100.0f, 1.0f});  // every particle behind the view
    EXPECT_FALSE(set.SortForView(view));
}

// A new set draws into the shadow map too (flags 9), holds nothing, has an empty box whose radius
// is not computed and a resolved material, and is listed once by its manager until it goes.
TEST_F(AttachedEmitterTest, ANewSetIsEmptyAndListedOnceWhileItLives)
{
    // Held by pointer so that a single set can be destroyed further down while the others keep
    // their addresses.
    std::vector<std::unique_ptr<AttachedEffectSet>> sets;
    for (int i = 0; i < 3; ++i)
        sets.push_back(std::make_unique<AttachedEffectSet>(&manager));
    const AttachedEffectSet& set = *sets[0];
    EXPECT_EQ(set.m_drawFlags, 9);
    EXPECT_TRUE(set.Emitters().empty());
    EXPECT_TRUE(set.Effectors().empty());
    EXPECT_EQ(set.ParticleCount(), 0);
    // The empty box is inside out, smallest value above the largest, so the first point added
    // replaces both.
    EXPECT_EQ(set.Bounds().min.x, FLT_MAX);
    EXPECT_EQ(set.Bounds().min.z, FLT_MAX);
    EXPECT_EQ(set.Bounds().max.y, -FLT_MAX);
    EXPECT_EQ(set.Bounds().radiusCache, -1.0f);
    EXPECT_EQ(set.MaterialState(), 2);
    EXPECT_FALSE(set.EmittersChanged());

    // Registering again, or a null set, lists nothing more.
    manager.RegisterAttachedEffectSet(sets[1].get());
    manager.RegisterAttachedEffectSet(nullptr);
    EXPECT_EQ(manager.AttachedEffectSets(),
              (std::vector<AttachedEffectSet*>{sets[0].get(), sets[1].get(), sets[2].get()}));
    // A set that goes leaves its place to the last one.
    sets[0].reset();
    // Removal moves the last entry into the gap: 0, 1, 2 becomes 2, 1. The order of the list is
    // therefore not stable when sets go.
    EXPECT_EQ(manager.AttachedEffectSets(), (std::vector<AttachedEffectSet*>{sets[2].get(), sets[1].get()}));
}

TEST_F(AttachedEmitterTest, PoolGrowsByDoublingAndReusesSlots)
{
    AttachedEffectSetPool pool;
    std::vector<shared_ptr<AttachedEffectSet>> sets;
    for (int i = 0; i < 32; ++i)
        sets.push_back(pool.Acquire(&manager));
    // The first block has 32 slots and each new block is as large as all the blocks before it: 32
    // + 32 = 64, then 64 + 64 = 128.
    EXPECT_EQ(pool.Capacity(), 32u);
    sets.push_back(pool.Acquire(&manager));  // the 33rd: a block of 32
    EXPECT_EQ(pool.Capacity(), 64u);
    while (sets.size() < 64)
        sets.push_back(pool.Acquire(&manager));
    EXPECT_EQ(pool.BlockCount(), 2u);
    sets.push_back(pool.Acquire(&manager));  // the 65th: a block of 64
    EXPECT_EQ(pool.Capacity(), 128u);
    EXPECT_EQ(pool.BlockCount(), 3u);
    // A set from the pool is registered with its manager like one made directly.
    EXPECT_EQ(manager.AttachedEffectSets().size(), sets.size());

    // A freed slot is handed out again before any new block.
    AttachedEffectSet* freed = sets[40].Get();
    sets[40].Reset();
    // The vector keeps a null entry at place 40, so its size still counts the freed set; that is
    // the 1 taken off here and in the next check.
    EXPECT_EQ(manager.AttachedEffectSets().size(), sets.size() - 1);
    EXPECT_EQ(pool.InUse(), sets.size() - 1);
    shared_ptr<AttachedEffectSet> again = pool.Acquire(&manager);
    EXPECT_EQ(again.Get(), freed);
    // A set built in a used slot has to find its new owner through SharedFromThis, not the one
    // that has gone.
    EXPECT_EQ(again->SharedFromThis().Get(), freed);
    // A weak handle keeps the slot from being reused.
    weak_ptr<AttachedEffectSet> watcher = again;
    again.Reset();
    // The set is destroyed with its last strong handle; what the weak handle holds back is the
    // slot, so the next Acquire has to give another one.
    EXPECT_FALSE(watcher.Lock());
    shared_ptr<AttachedEffectSet> other = pool.Acquire(&manager);
    EXPECT_NE(other.Get(), freed);
    other.Reset();
    sets.clear();
}

// Material entries by material id: id 5 has another viewport-map texture.
ParticleMaterialKey TestMaterialKey(std::int32_t material)
{
    return material == 5 ? ParticleMaterialKey{false, 12} : ParticleMaterialKey{};
}

TEST_F(AttachedEmitterTest, FindOrCreateChoosesTheSet)
{
    LoadTypes({EmitterTypeFile().Bytes(), EmitterTypeFile().Material(5).Bytes()});
    manager.SetMaterialLookup(TestMaterialKey);
    std::vector<shared_ptr<AttachedEffectSet>> sets;
    auto first = Attachment(0);
    // The function picks or makes a set but does not add the emitter; the test does that itself
    // after each call that should count.
    EXPECT_EQ(FindOrCreateAttachedEffectSet(manager, sets, first), 0u);  // a new set
    sets[0]->AddOrUpdateEmitter(first, a, b, c, false);
    auto viewport = Attachment(1);
    EXPECT_EQ(FindOrCreateAttachedEffectSet(manager, sets, viewport), 1u);  // another texture: new set
    sets[1]->AddOrUpdateEmitter(viewport, a, b, c, false);
    EXPECT_EQ(FindOrCreateAttachedEffectSet(manager, sets, Attachment(0)), 0u);  // fits set 0
    // A third set is added by hand with the same material key as set 0, to test that the set
    // already holding an attachment wins over one that merely fits.
    sets.push_back(AttachedEffectSetPool::Global().Acquire(&manager));
    auto third = Attachment(0);
    sets[2]->AddOrUpdateEmitter(third, a, b, c, false);
    sets[0]->RemoveEmitterAt(0);
    // Already in set 2: 2, although set 0 is empty now.
    EXPECT_EQ(FindOrCreateAttachedEffectSet(manager, sets, third), 2u);
    // An empty set comes before a new one.
    EXPECT_EQ(FindOrCreateAttachedEffectSet(manager, sets, Attachment(1)), 0u);
    // Set 1 already holds an emitter of the same type, yet the emptied set 0 was chosen ahead of
    // it, and no set was added.
    EXPECT_EQ(sets.size(), 3u);
}

TEST_F(AttachedEmitterTest, RenderItemsPerPass)
{
    LoadTypes({EmitterTypeFile().Rates(6400, 6400).Lifetimes(500, 500).Bytes(),
               EmitterTypeFile().Rates(6400, 6400).Lifetimes(500, 500).FirstList().Bytes()});
    AttachedEffectSet set(&manager);
    auto second = Attachment(0);
    set.AddOrUpdateEmitter(second, a, b, c, false);
    ParticleCollectView view;
    // Each pair is a pass kind and its sort mode. An item's pass number is the index in this list,
    // so reflection is 2 and forward lighting is 3; the entry of kind 1 gives no item.
    view.passes = {{kParticlePassShadowMap, 3}, {1, 0}, {kParticlePassReflection, 2}, {kParticlePassForwardLighting, 4}};
    view.position = {0.0f, 1000.0f, 0.0f};
    view.particleMask = 0x3;
    view.materialPassMask = 0x2;
    RecordingItemSink sink;
    set.CollectRenderItems(view, sink);
    EXPECT_TRUE(sink.items.empty());  // not updated yet: no particles, no box

    set.Update(0.05f);
    set.CollectRenderItems(view, sink);
    // Without translucent shadows: reflection and forward lighting, one item each in the second list.
    ASSERT_EQ(sink.items.size(), 2u);
    EXPECT_EQ(sink.items[0].pass, 2u);
    EXPECT_EQ(sink.items[0].sortMode, 2);
    EXPECT_FALSE(sink.items[0].firstList);
    EXPECT_EQ(sink.items[0].isFirstList, 0);
    EXPECT_EQ(sink.items[1].pass, 3u);
    EXPECT_EQ(sink.items[1].sortMode, 4);
    // The view is straight above the triangle, and the distance runs to the top of the set's box,
    // not to its centre.
    EXPECT_NEAR(sink.items[1].distance, 1000.0f - set.Bounds().max.y, 1e-2f);
    EXPECT_EQ(sink.items[1].drawFlags, 9);

    // With them: the shadow map too, keyed by sort mode 1 whatever its bucket's mode.
    sink.items.clear();
    view.featureFlags = kParticleFeatureTranslucentShadows;
    set.CollectRenderItems(view, sink);
    ASSERT_EQ(sink.items.size(), 3u);
    EXPECT_EQ(sink.items[0].pass, 0u);
    EXPECT_EQ(sink.items[0].sortMode, 1);

    // A first-list emitter adds the first list's item beside the second's.
    set.AddOrUpdateEmitter(Attachment(1), a, b, c, false);
    set.Update(0.05f);
    sink.items.clear();
    set.CollectRenderItems(view, sink);
    // Three passes with two lists each. The first two items show the order within a pass: first
    // list, then second.
    ASSERT_EQ(sink.items.size(), 6u);
    EXPECT_TRUE(sink.items[0].firstList);
    EXPECT_EQ(sink.items[0].isFirstList, 1);
    EXPECT_FALSE(sink.items[1].firstList);

    // The overdraw view: one forward-lighting item.
    sink.items.clear();
    view.overdraw = true;
    set.CollectRenderItems(view, sink);
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].pass, 3u);
    view.overdraw = false;

    // Masks without a common bit, or every emitter hidden: nothing.
    sink.items.clear();
    // The particle mask 0x3 shares bit 0x2 with the earlier value but no bit with 0x4.
    view.materialPassMask = 0x4;
    set.CollectRenderItems(view, sink);
    view.materialPassMask = 0x2;
    set.AddOrUpdateEmitter(second, a, b, c, true);
    // This is a new attachment, so it adds another hidden emitter and does not hide the first-list
    // emitter from before. The loop below places every emitter hidden for that reason.
    set.AddOrUpdateEmitter(Attachment(1), a, b, c, true);
    for (AttachedEmitter& emitter : set.Emitters())
        emitter.Place(a, b, c, true);
    set.Update(0.05f);
    set.CollectRenderItems(view, sink);
    EXPECT_TRUE(sink.items.empty());
}

TEST_F(AttachedEmitterTest, SetsOutliveTheirManager)
{
    // The test needs a manager it can destroy early; the fixture's own lives until the test is
    // over.
    auto early = std::make_unique<ParticleSystemManager>(nullptr);
    early->GetTypeLoader().SetContent(&content);
    content.files[0][0] = EmitterTypeFile().Rates(6400, 6400).Lifetimes(500, 500).Bytes();
    content.files[1][0] = EffectorFile().Bytes();
    early->SetMaterialCount([] { return 1u; });
    early->Update(0.0f);
    AttachedEffectSet set(early.get());
    const auto attachment = Attachment(0);
    auto point = MakeShared<ParticleEffectorAttachment>();
    point->effector = 0;
    set.AddOrUpdateEffector(point, {}, {});
    set.AddOrUpdateEmitter(attachment, a, b, c, false);
    // The manager updates the sets registered with it, so the set gets its particles without an
    // Update call of its own.
    early->Update(0.05f);
    ASSERT_GT(set.ParticleCount(), 0);
    early.reset();
    // With the manager gone there are no types to look up, so the new emitter is refused and the
    // count stays at 1.
    set.AddOrUpdateEmitter(Attachment(0), a, b, c, false);
    EXPECT_EQ(set.Emitters().size(), 1u);
    // Ages what lives without a type to read: nothing more is simulated or drawn.
    for (int i = 0; i < 30; ++i)
        set.Update(0.5f);
    // 30 steps of 0.5 s are 15 s, longer than the particles' life of 10 s.
    EXPECT_EQ(set.LiveParticles(), 0u);
    RecordingItemSink sink;
    ParticleCollectView view;
    view.passes = {{kParticlePassForwardLighting, 0}};
    // The masks share a bit, so they do not hide the set; the sink stays empty because no
    // particles are left.
    view.particleMask = view.materialPassMask = 1;
    set.CollectRenderItems(view, sink);
    EXPECT_TRUE(sink.items.empty());
}

TEST_F(AttachedEmitterTest, OutOfRangeTypesNeverSpawn)
{
    LoadTypes({EmitterTypeFile().Rates(6400, 6400).Lifetimes(500, 500).Bytes()});
    AttachedEffectSet set(&manager);
    set.AddOrUpdateEmitter(Attachment(5), a, b, c, false);
    set.AddOrUpdateEmitter(Attachment(-3), a, b, c, false);
    // Both emitters are kept although neither 5 nor -3 is a loaded type; they just do not spawn.
    ASSERT_EQ(set.Emitters().size(), 2u);
    set.Update(0.1f);
    EXPECT_EQ(set.LiveParticles(), 0u);
}

// Level heights 0, 1000, 2000, 3000, 4000 everywhere; tiles of 512 units.
class FlatLevels final : public ParticleLevelQuery {
public:
    bool GetLevelHeights(const math::Vector3& point, std::int32_t heights[5]) const override
    {
        asked.push_back(point);
        for (int i = 0; i < 5; ++i)
            heights[i] = 1000 * i;
        return true;
    }
    bool OnDifferentTiles(const math::Vector3& a, const math::Vector3& b) const override
    {
        // Compares x and z and ignores y. Floor gives negative positions their own tiles: -1 is on
        // tile -1, not on tile 0.
        return std::floor(a.x / 512.0f) != std::floor(b.x / 512.0f) || std::floor(a.z / 512.0f) != std::floor(b.z / 512.0f);
    }
    // Mutable because GetLevelHeights is const but has to record each point it is asked about.
    mutable std::vector<math::Vector3> asked;
};

TEST_F(AttachedEmitterTest, LevelBandKeepsParticlesBetweenTheEmittersFloors)
{
    // Rising at 1000 units a second from y = 500 for 5 s, between the emitter's level and the next.
    LoadTypes({EmitterTypeFile().Rates(320, 320).Lifetimes(250, 250).Speeds(5242880, 5242880).LowerLevel(-1).UpperLevel(-1).Bytes()});
    FlatLevels levels;
    manager.SetLevelQuery(&levels);
    AttachedEffectSet set(&manager);
    // The corners are ordered so that the normal (p1 - p0) × (p2 - p0) is (0, 10000, 0). These
    // particles rise, while those of the fixture's triangle fall.
    const math::Vector3 p0{2000.0f, 500.0f, 2000.0f}, p1{2000.0f, 500.0f, 2100.0f}, p2{2100.0f, 500.0f, 2000.0f};
    const auto attachment = Attachment(0);
    for (int frame = 0; frame < 20; ++frame) {
        // Placing the emitter anew in each frame keeps it spawning; one left unplaced stops at its
        // 50th update.
        set.AddOrUpdateEmitter(attachment, p0, p1, p2, false);
        set.Update(0.05f);
    }
    ASSERT_EQ(set.Emitters().size(), 1u);
    // The centre left the origin's tile: the heights were asked for once, at the centre.
    ASSERT_EQ(levels.asked.size(), 1u);
    EXPECT_NEAR(levels.asked[0].y, 500.0f, 1e-3f);
    const std::vector<AttachedParticle>& particles = set.Emitters()[0].Particles();
    ASSERT_FALSE(particles.empty());
    for (const AttachedParticle& p : particles) {
        // The emitter at y = 500 lies between level heights 0 and 1000. At 1000 units a second a
        // particle leaves that band after about 0.5 s, long before its life of 5 s is over.
        ASSERT_GE(p.position.y, 0.0f);
        ASSERT_LT(p.position.y, 1000.0f);
    }
    EXPECT_LT(particles.size(), 200u);  // about half a second's worth; the rest rose out
}

// The manager's level cache as the level query: the first ask is noted and answered by the main
// thread between updates; the emitter keeps asking until then and then keeps its band.
TEST_F(AttachedEmitterTest, TheLevelCacheAnswersBetweenUpdates)
{
    LoadTypes({EmitterTypeFile().Rates(320, 320).Lifetimes(250, 250).Speeds(5242880, 5242880).LowerLevel(-1).UpperLevel(-1).Bytes()});
    ParticleLevelCache& cache = manager.GetLevelCache();
    // The cache belongs to the manager and still has to be set as its level query.
    manager.SetLevelQuery(&cache);
    AttachedEffectSet set(&manager);
    const math::Vector3 p0{2000.0f, 500.0f, 2000.0f}, p1{2000.0f, 500.0f, 2100.0f}, p2{2100.0f, 500.0f, 2000.0f};
    const auto attachment = Attachment(0);
    std::vector<std::pair<std::int32_t, std::int32_t>> centres;
    const auto flat = [&centres](std::int32_t x, std::int32_t z, std::int32_t heights[5]) {
        centres.push_back({x, z});
        for (int i = 0; i < 5; ++i)
            heights[i] = 1000 * i;
        return true;
    };
    for (int frame = 0; frame < 20; ++frame) {
        set.AddOrUpdateEmitter(attachment, p0, p1, p2, false);
        set.Update(0.05f);
        // The first update places the emitter; the second asks for its tile.
        if (frame == 1) {
            EXPECT_EQ(cache.NotedCount(), 1u);
        }
        // Answers the tiles noted during the update. It runs between updates, so the emitter sees
        // the heights at its next update at the earliest.
        cache.Resolve(flat);
    }
    ASSERT_FALSE(centres.empty());
    // The triangle's centre is at about x = z = 2033, and 2033 / 512 is 3.97, so tile 3 is asked
    // for at its middle: 3 × 512 + 256 = 1792.
    EXPECT_EQ(centres[0], (std::pair<std::int32_t, std::int32_t>{3 * 512 + 256, 3 * 512 + 256}));
    EXPECT_EQ(cache.KnownCount(), 1u);
    const std::vector<AttachedParticle>& particles = set.Emitters()[0].Particles();
    ASSERT_FALSE(particles.empty());
    for (const AttachedParticle& p : particles)
        ASSERT_LT(p.position.y, 1000.0f);
}

TEST(ParticleLevelCacheTest, TileTestAndBounds)
{
    ParticleLevelCache cache;
    struct Case {
        math::Vector3 a, b;
        bool different;
    };
    // The third case stays on one tile in x and z and differs because y goes from 255 to 256; the
    // fourth stops at 255 and does not. The last one expects -100 and 100 to count as the same
    // tile, unlike the lookup below, where negative positions have tiles of their own.
    for (const Case& c : {Case{{511.0f, 0.0f, 0.0f}, {512.0f, 0.0f, 0.0f}, true},
                          Case{{0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, 600.0f}, true},
                          Case{{10.0f, 255.0f, 10.0f}, {500.0f, 256.0f, 500.0f}, true},
                          Case{{10.0f, 0.0f, 10.0f}, {500.0f, 255.0f, 500.0f}, false},
                          Case{{-100.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, false}}) {
        SCOPED_TRACE(c.b.x);
        EXPECT_EQ(cache.OnDifferentTiles(c.a, c.b), c.different);
    }
    // Negative coordinates are their own tiles; a NaN point asks for tile 0.
    std::int32_t heights[5];
    // An unknown tile gives false and is noted for the next Resolve, so a caller has to ask again
    // later.
    EXPECT_FALSE(cache.GetLevelHeights({-1.0f, 0.0f, -513.0f}, heights));
    EXPECT_FALSE(cache.GetLevelHeights({std::nanf(""), 0.0f, 0.0f}, heights));
    std::vector<std::pair<std::int32_t, std::int32_t>> centres;
    cache.Resolve([&centres](std::int32_t x, std::int32_t z, std::int32_t out[5]) {
        centres.push_back({x, z});
        std::fill(out, out + 5, 7);
        return true;
    });
    // Sorted so that the check does not depend on the order in which Resolve visits the tiles.
    std::sort(centres.begin(), centres.end());
    // -1 lies on tile -1 with its middle at -256, and -513 on tile -2 with its middle at -768. The
    // NaN point gives the middle of tile 0, 256.
    EXPECT_EQ(centres, (std::vector<std::pair<std::int32_t, std::int32_t>>{{-256, -768}, {256, 256}}));
    ASSERT_TRUE(cache.GetLevelHeights({-1.0f, 0.0f, -513.0f}, heights));
    EXPECT_EQ(heights[4], 7);
    // Tiles beyond the bound are not noted.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(ParticleLevelCache::kMaxTiles) + 10; ++i)
        cache.GetLevelHeights({static_cast<float>(i) * 512.0f, 0.0f, 100000.0f}, heights);
    // Known and noted tiles share one bound, so the two resolved above use up places and the last
    // requests of the loop are dropped.
    EXPECT_EQ(cache.KnownCount() + cache.NotedCount(), ParticleLevelCache::kMaxTiles);
}

// A table of ids 0..9: id 4 flagged FL7, id 6 with viewport-map texture 60, id 8 not present.
class SetMaterialTable final : public ParticleMaterialTable {
public:
    SetMaterialTable()
    {
        // The values are present, the FL7 flag, the id and the viewport-map texture, with -1 for
        // none.
        for (std::int32_t id = 0; id < 10; ++id)
            entries[static_cast<std::size_t>(id)] = {1, static_cast<std::uint8_t>(id == 4), id, id == 6 ? 60 : -1};
        // Clears just the present mark; the entry's id remains 8.
        entries[8].present = 0;
    }
    std::uint64_t Count() const override { return 10; }
    const ParticleMaterialEntry& At(std::uint64_t index) const override { return entries[index]; }
    const ParticleMaterialEntry& Default() const override { return fallback; }
    ParticleMaterialEntry entries[10];
    ParticleMaterialEntry fallback;  // not present
};

class SetAtlas final : public ParticleAtlasSource {
public:
    kor::shared_ptr<const ParticleTextureSet> MaterialSet(const std::vector<ParticleMaterialEntry>& list) override
    {
        // The count shows whether a call to ResolveMaterials built a new texture set or kept the
        // one it had.
        ++made;
        lastList = list;
        return kor::MakeShared<ParticleTextureSet>();
    }
    kor::shared_ptr<const ParticleTextureSet> DefaultSet() override { return kor::MakeShared<ParticleTextureSet>(); }
    bool IsLoaded(const ParticleTextureSet&, std::int32_t id) override { return id != 9; }
    // Slots are the id plus 1, which leaves 0 for emitters without a usable texture: material 6
    // gets slot 7 and material 4 slot 5.
    std::uint16_t Slot(const ParticleTextureSet&, std::int32_t id) override { return static_cast<std::uint16_t>(id + 1); }
    int made = 0;
    std::vector<ParticleMaterialEntry> lastList;
};

TEST_F(AttachedEmitterTest, SetMaterialsResolveFromTheEmitterTypes)
{
    // Types 0 to 3 use materials 6, 4, 8 and 9: one with a viewport map, one flagged, one not
    // present and one that does not finish loading.
    LoadTypes({EmitterTypeFile().Material(6).Bytes(), EmitterTypeFile().Material(4).Bytes(),
               EmitterTypeFile().Material(8).Bytes(), EmitterTypeFile().Material(9).Bytes()});
    AttachedEffectSet set(&manager);
    EXPECT_EQ(set.Material().m_passKindMask, 0x25u);
    SetMaterialTable table;
    SetAtlas atlas;
    const auto add = [&](std::int32_t type) {
        set.AddOrUpdateEmitter(Attachment(type), a, b, c, false);
    };
    add(0);
    add(1);
    // Adding emitters takes the state from 2, the value of a new set, to 0, which means that the
    // materials have to be resolved again.
    EXPECT_EQ(set.MaterialState(), 0);
    EXPECT_TRUE(set.ResolveMaterials(table, atlas));
    EXPECT_EQ(set.MaterialState(), 1);
    EXPECT_EQ(atlas.made, 1);
    // The last entry (4) is flagged; the viewport-map texture is 6's.
    EXPECT_TRUE(set.Material().m_flags & ParticleMaterial::kFlagFl7);
    EXPECT_EQ(set.Material().m_viewportMapTexture, 60);
    EXPECT_EQ(set.Emitters()[0].m_materialSlot, 7u);
    EXPECT_EQ(set.Emitters()[1].m_materialSlot, 5u);
    // Resolving again keeps the texture set; a new emitter rebuilds it.
    EXPECT_TRUE(set.ResolveMaterials(table, atlas));
    EXPECT_EQ(atlas.made, 1);
    add(2);
    add(3);
    EXPECT_FALSE(set.ResolveMaterials(table, atlas));  // 9 still loading
    EXPECT_EQ(atlas.made, 2);
    EXPECT_EQ(atlas.lastList.size(), 3u);               // 6, 4, 9: 8 has no present entry and no default
    EXPECT_FALSE(set.Material().m_flags & ParticleMaterial::kFlagFl7);  // the last entry is 9's
    // Both slots are 0 for different reasons: material 8 is not in the list at all, and material 9
    // is in it but not loaded yet.
    EXPECT_EQ(set.Emitters()[2].m_materialSlot, 0u);
    EXPECT_EQ(set.Emitters()[3].m_materialSlot, 0u);
}

}  // namespace
}  // namespace kor::graphics
