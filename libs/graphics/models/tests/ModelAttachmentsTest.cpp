#include "graphics/animation/AnimationController.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/testing/ModelDoubles.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelAttachments.h"
#include "graphics/models/testing/PoseProviderDouble.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

namespace kor::graphics {
namespace {

// A particle system that records what the updates hand it.
class RecordingAttachmentSystem final : public AttachmentParticleSystem {
public:
    const EffectAttachment* BoundEffect() const override { return bound; }
    bool RecomputeTriangle(const EffectAttachment&, const game::PoseProvider*, const math::Matrix4&) override
    {
        ++recomputations;
        return true;
    }
    void SetActive(bool on) override { active = on; }
    void Rebind(const kor::shared_ptr<EffectAttachment>& to) override { bound = to.Get(); }
    void SetHidden(bool on) override { hidden = on; }
    void Draw(std::int32_t pass, std::int32_t) override { drawnPasses.push_back(pass); }
    // Clears active as well, so afterwards only liveParticles keeps IsRemovable from returning
    // true.
    void StopEmitters() override
    {
        stopped = true;
        active = false;
    }
    // Tests steer removal through this: an inactive system with particles left must stay in the
    // list, and one with none may be dropped by the next update.
    bool IsRemovable() const override { return liveParticles == 0 && !active; }
    bool EmitsFromAttachments() const override { return fromAttachments; }
    // Matches by address, so a copy of an attachment with equal contents does not count as the
    // same emitter.
    bool IsEmittingFor(const EmitterAttachment& a) const override { return emittingFor == &a; }
    bool Accepts(const EmitterAttachment&) const override { return accepts; }
    void UpdateEmitter(const EmitterAttachment& a, const math::Vector3 (&world)[3], bool disabled) override
    {
        // Remembering the attachment here is what lets a later update find this system again
        // through IsEmittingFor instead of asking the factory for another.
        emittingFor = &a;
        for (int i = 0; i < 3; ++i)
            points[i] = world[i];
        lastDisabled = disabled;
        ++emitterUpdates;
    }

    const EffectAttachment* bound = nullptr;
    // New systems start active, so without particles they are still not removable until something
    // deactivates them.
    bool active = true;
    bool stopped = false;
    int liveParticles = 0;
    int recomputations = 0;
    bool fromAttachments = false;
    // Stays false throughout these tests, so Accepts turns down each attachment it is asked about.
    bool accepts = false;
    const EmitterAttachment* emittingFor = nullptr;
    math::Vector3 points[3];
    bool lastDisabled = false;
    int emitterUpdates = 0;
    bool hidden = false;
    std::vector<std::int32_t> drawnPasses;
};

// Factory that shares ownership of what it creates, so a test can still inspect side.made[i] after
// the update has removed that system from its own list. The index is the order of creation.
class RecordingParticleSide final : public AttachmentParticleSide {
public:
    kor::shared_ptr<AttachmentParticleSystem> CreateEmitterSystem(const EmitterAttachment&) override
    {
        auto system = kor::MakeShared<RecordingAttachmentSystem>();
        made.push_back(system);
        return system;
    }
    kor::shared_ptr<AttachmentParticleSystem> CreateSystem(const kor::shared_ptr<EffectAttachment>& attachment,
                                                           const game::PoseProvider*, const math::Matrix4&) override
    {
        auto system = kor::MakeShared<RecordingAttachmentSystem>();
        // A plain pointer that does not keep the attachment alive; the tests hold their own
        // handles wherever a model drops an attachment that a system is still bound to.
        system->bound = attachment.Get();
        made.push_back(system);
        return system;
    }
    std::vector<kor::shared_ptr<RecordingAttachmentSystem>> made;
};

// Writes three points in the layout the attachments store: words 0 to 2 of each block are the
// coordinates, words 3 and 4 the two pose indices. All three points get the same pair of indices.
// It is a template because effect and emitter attachments have the same blocks without a common
// parameter type here.
template <class Attachment>
void SetAttachmentPoints(Attachment& attachment, const math::Vector3 (&points)[3], std::int32_t firstPose,
                         std::int32_t secondPose)
{
    for (int i = 0; i < 3; ++i) {
        // The words are integers that carry float bits. A plain assignment would convert the
        // value, turning 0.5f into 0, whereas the bit cast keeps its pattern.
        attachment.blocks[i][0] = std::bit_cast<std::int32_t>(points[i].x);
        attachment.blocks[i][1] = std::bit_cast<std::int32_t>(points[i].y);
        attachment.blocks[i][2] = std::bit_cast<std::int32_t>(points[i].z);
        attachment.blocks[i][3] = firstPose;
        attachment.blocks[i][4] = secondPose;
    }
}

// Appends an effect on the triangle (0,0,0), (1,0,0), (0,1,0) that follows no bone, as both pose
// indices are -1. The returned handle keeps the attachment alive even if the model's list is
// replaced later.
kor::shared_ptr<EffectAttachment> AddEffect(Model& model, std::int32_t key)
{
    auto effect = EffectAttachment::Make();
    // The key that the disabled-key maps are matched against.
    effect->ownerKey = key;
    SetAttachmentPoints(*effect, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, -1, -1);
    model.effects.push_back(effect);
    return effect;
}

// A pose in which transform 2 turns a quarter about y (x -> -z, z -> x) and then moves by (0, 1, 0).
class TurningPose final : public game::PoseProvider {
public:
    bool GetMatrices4x3(std::span<float>, std::span<const game::BoneMapEntry>) const override { return false; }
    bool GetMatrices(std::span<math::Matrix4>, std::span<const game::BoneMapEntry>) const override { return false; }
    bool TransformPoint(float p[3], std::span<const game::BoneMapEntry> map) const override
    {
        // Only a map of exactly one entry naming transform 2 is answered. A caller that passes
        // another index or a whole batch is refused, so the expected turned points also prove that
        // the right index was mapped.
        if (map.size() != 1 || map[0].source != 2)
            return false;
        // Both inputs are read first because p is overwritten in place; p[2] would otherwise be
        // computed from the new p[0]. For example (1, 0, 0) becomes (0, 1, -1).
        const float x = p[0], z = p[2];
        p[0] = z;
        p[1] += 1.0f;
        p[2] = -x;
        return true;
    }
    bool GetChannels(std::span<float>, std::span<const game::BoneMapEntry>, std::int32_t) const override { return false; }
    void Update(std::uint64_t, std::uint64_t) override {}
    bool IsEvaluated() const override { return true; }
    const game::PoseSource* GetOutput() const override { return nullptr; }
};

// The translation sits in row 3, so points are multiplied as row vectors. Scale and offsets are
// uneven to expose a wrong order: (1, 2, 3) posed first and then put in the world ends at (11, 3,
// -4), while the reverse order would give (0, 3, -7).
math::Matrix4 AttachmentWorld()
{
    math::Matrix4 world;
    world.m[0][0] = 2.0f;  // x doubled
    world.m[3][0] = 5.0f;
    world.m[3][2] = -3.0f;
    return world;
}

TEST(ModelAttachmentsTest, NothingIsUpdatedBeforeTheModelIsPreparedForAnimation)
{
    Model model;
    // One effect and one emitter are listed, so each of the two updates has something it could
    // make a system for; only the unset animationPrepared holds them back.
    AddEffect(model, 1);
    auto emitter = EmitterAttachment::Make();
    emitter->kind = 1;
    model.emitters.push_back(emitter);
    RecordingParticleSide side;
    AttachmentSystemList systems;
    model.UpdateAttachedEffects(side, systems, math::Matrix4{}, nullptr, nullptr);
    model.UpdateEmitters(side, systems, math::Matrix4{}, nullptr, nullptr);
    EXPECT_TRUE(systems.empty());
    EXPECT_TRUE(side.made.empty());
}

TEST(ModelAttachmentsTest, DisabledKeysAndRemovedEffectAttachments)
{
    Model model;
    model.animationPrepared = true;
    auto kept = AddEffect(model, 4);
    auto off = AddEffect(model, 7);
    RecordingParticleSide side;
    AttachmentSystemList systems;
    // A flag of 0 does not disable key 4; key 7 is disabled and gets no system.
    const DisabledAttachmentKeys disabled{{4, 0}, {7, 1}};
    model.UpdateAttachedEffects(side, systems, math::Matrix4{}, nullptr, &disabled);
    ASSERT_EQ(side.made.size(), 1u);
    EXPECT_EQ(side.made[0]->bound, kept.Get());

    // Once enabled, key 7 gets its system; disabled again, it stays, inactive, while particles live.
    model.UpdateAttachedEffects(side, systems, math::Matrix4{}, nullptr, nullptr);
    // made[0] belongs to key 4 and made[1] to key 7, because the second system was only created by
    // this update.
    ASSERT_EQ(side.made.size(), 2u);
    // Refers to the system itself and not to the slot in made, so it stays valid when made grows
    // and when the update drops the system from its list.
    RecordingAttachmentSystem& offSystem = *side.made[1];
    offSystem.liveParticles = 3;
    model.UpdateAttachedEffects(side, systems, math::Matrix4{}, nullptr, &disabled);
    EXPECT_EQ(systems.size(), 2u);
    EXPECT_FALSE(offSystem.active);
    EXPECT_TRUE(side.made[0]->active);
    // Inactive and now without particles, the system becomes removable and the next update drops
    // it. The one for key 4 has no particles either but is still active, so it stays.
    offSystem.liveParticles = 0;
    model.UpdateAttachedEffects(side, systems, math::Matrix4{}, nullptr, &disabled);
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].Get(), side.made[0].Get());
    // A disabled key does not get a replacement for the system it just lost.
    EXPECT_EQ(side.made.size(), 2u);

    // Rebuilt without the first attachment: its system stops emitting on the next update.
    side.made[0]->liveParticles = 1;
    // The system in made[0] is now bound to an attachment the model no longer lists. The local
    // handle kept still owns that attachment, so the bound pointer does not dangle, and the live
    // particle set just before stops the system from being removed in the same update.
    model.effects = {off};
    model.UpdateAttachedEffects(side, systems, math::Matrix4{}, nullptr, nullptr);
    EXPECT_TRUE(side.made[0]->stopped);
    EXPECT_FALSE(side.made[0]->active);
    EXPECT_EQ(systems.size(), 2u);  // its particles still live
    // made[2] is the new system for key 7, enabled again after its former one was dropped.
    // Together with the stopped system that makes the two in the list.
    EXPECT_FALSE(side.made[2]->stopped);
}

TEST(ModelAttachmentsTest, ThreePointAttachmentsFollowTheirBoneAndTheWorld)
{
    Model model;
    model.animationPrepared = true;
    auto emitter = EmitterAttachment::Make();
    emitter->kind = 1;
    emitter->ownerKey = 3;
    // Three different points, so that swapping two of them or sending one three times would fail
    // the comparison.
    const math::Vector3 points[3] = {{1, 0, 0}, {0, 0, 2}, {1, 2, 3}};
    SetAttachmentPoints(*emitter, points, 2, -1);
    model.emitters.push_back(emitter);
    RecordingParticleSide side;
    AttachmentSystemList systems;
    TurningPose pose;
    const math::Matrix4 world = AttachmentWorld();
    model.UpdateEmitters(side, systems, world, &pose, nullptr);
    ASSERT_EQ(side.made.size(), 1u);
    // Bound once and read after both updates, which works because the second update reuses this
    // same system.
    const RecordingAttachmentSystem& system = *side.made[0];
    EXPECT_EQ(system.emittingFor, emitter.Get());
    for (int i = 0; i < 3; ++i) {
        // Turned: (z, y + 1, -x); then the world: (2 x + 5, y, z - 3).
        const math::Vector3 expected{2.0f * points[i].z + 5.0f, points[i].y + 1.0f, -points[i].x - 3.0f};
        // Traced for i = 1: (0, 0, 2) turns into (2, 1, 0), and the world matrix takes that to (9,
        // 1, -3).
        EXPECT_NEAR(system.points[i].x, expected.x, 1e-4f) << i;
        EXPECT_NEAR(system.points[i].y, expected.y, 1e-4f) << i;
        EXPECT_NEAR(system.points[i].z, expected.z, 1e-4f) << i;
    }
    // The next update finds the same system; a disabled key reaches its emitter.
    const DisabledAttachmentKeys disabled{{3, 1}};
    // Disabling does not skip the emitter: the system is updated a second time, with the disabled
    // flag passed along so that it can decide what to do.
    model.UpdateEmitters(side, systems, world, &pose, &disabled);
    EXPECT_EQ(side.made.size(), 1u);
    EXPECT_EQ(system.emitterUpdates, 2);
    EXPECT_TRUE(system.lastDisabled);
}

TEST(ModelAttachmentsTest, SinglePointAttachmentsFeedSystemsUpToTheirEntryLimit)
{
    Model model;
    model.animationPrepared = true;
    auto still = EmitterAttachment::Make();
    SetAttachmentPoints(*still, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, -1, -1);
    auto posed = EmitterAttachment::Make();
    SetAttachmentPoints(*posed, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 2, -1);
    // Entries are appended in the order of this list, so entry 0 comes from still and entry 1 from
    // posed.
    model.shortEmitters = {still, posed};
    RecordingParticleSide side;
    auto system = kor::MakeShared<RecordingAttachmentSystem>();
    // Marks the system as one that collects entries from single-point attachments; the emitter
    // update creates none of these itself, so the test supplies them.
    system->fromAttachments = true;
    system->active = true;
    auto full = kor::MakeShared<RecordingAttachmentSystem>();
    full->fromAttachments = true;
    // Filled to the limit beforehand, so both attachments must be turned away instead of growing
    // the list or replacing an entry.
    full->entries.resize(AttachmentParticleSystem::kMaxEntries);
    AttachmentSystemList systems{system, full};
    TurningPose pose;
    model.UpdateEmitters(side, systems, AttachmentWorld(), &pose, nullptr);

    ASSERT_EQ(system->entries.size(), 2u);
    // Pose indices (-1, -1): the model-space point under the world matrix alone.
    EXPECT_EQ(system->entries[0].attachment, still.Get());
    // From (1, 2, 3): x is 2 * 1 + 5 = 7, y stays 2 and z is 3 - 3 = 0.
    EXPECT_NEAR(system->entries[0].worldPosition.x, 7.0f, 1e-5f);
    EXPECT_NEAR(system->entries[0].worldPosition.y, 2.0f, 1e-5f);
    EXPECT_NEAR(system->entries[0].worldPosition.z, 0.0f, 1e-5f);
    // Turned by transform 2 first: (3, 3, -1), then the world.
    EXPECT_NEAR(system->entries[1].worldPosition.x, 11.0f, 1e-5f);
    // x was 2 * 3 + 5 = 11, and z is -1 - 3 = -4.
    EXPECT_NEAR(system->entries[1].worldPosition.z, -4.0f, 1e-5f);
    EXPECT_NEAR(system->entries[1].worldDirection.y, 1.0f, 1e-5f);
    // The full system takes no entry.
    EXPECT_EQ(full->entries.size(), AttachmentParticleSystem::kMaxEntries);
    EXPECT_TRUE(side.made.empty());

    // Another update finds the entries again.
    model.UpdateEmitters(side, systems, AttachmentWorld(), &pose, nullptr);
    // Entries are found by their attachment, so the count stays at two where blind appending would
    // give four.
    EXPECT_EQ(system->entries.size(), 2u);
}

TEST(ModelAttachmentsTest, PoseIndicesPastThePosesBonesKeepTheModelSpacePoint)
{
    // A two-bone pose whose root has slid to x = 5: index 0 follows it; index 1 is the child,
    // indices 2 and 9 name bones the pose does not have and keep their point, as -1 does.
    game::AnimationClock clock;
    game::AnimationController controller(clock);
    auto frames = kor::MakeShared<game::SequenceFrames>();
    frames->BuildSkeletal(game::testing::TurningClip(10, 2, true), std::nullopt);
    controller.Play(0, frames, 0, 2, 0, -1, game::LoopMode::Once, false);
    // The clock has to move before Update, which evaluates the pose for the current time; that
    // pose carries the root to x = 5.
    clock.now = 100'000'000;
    controller.Update(0, 0);
    // Stops the test here if there is no evaluated pose, since the cases that expect an unmoved
    // point could then pass for the wrong reason.
    ASSERT_TRUE(controller.IsEvaluated());

    Model model;
    model.animationPrepared = true;
    // Each pair is a pose index and the x expected for the point (1, 0, 0). Index 0 gives 1 + 5 =
    // 6 and the rest leave 1. The value 70000 also does not fit in 16 bits.
    const std::pair<std::int32_t, float> cases[] = {{-1, 1.0f}, {0, 6.0f}, {2, 1.0f}, {9, 1.0f}, {70000, 1.0f}};
    for (const auto& [index, x] : cases) {
        auto emitter = EmitterAttachment::Make();
        SetAttachmentPoints(*emitter, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, index, -1);
        model.shortEmitters = {emitter};
        auto system = kor::MakeShared<RecordingAttachmentSystem>();
        system->fromAttachments = true;
        // A new system for each case, so exactly one entry is expected and nothing carries over
        // from the index before.
        AttachmentSystemList systems{system};
        RecordingParticleSide side;
        model.UpdateEmitters(side, systems, math::Matrix4{}, &controller, nullptr);
        ASSERT_EQ(system->entries.size(), 1u) << index;
        EXPECT_NEAR(system->entries[0].worldPosition.x, x, 1e-4f) << index;
        EXPECT_NEAR(system->entries[0].worldPosition.y, 0.0f, 1e-4f) << index;
    }
}

// An entity animator's models as the instances reach them: each stand-in names a model.
struct ShownModels {
    ModelAttachmentInstances::ModelOf Lookup()
    {
        return [this](const game::AnimatedModel& shown) -> Model* {
            const auto found = models.find(&shown);
            return found == models.end() ? nullptr : found->second;
        };
    }
    std::map<const game::AnimatedModel*, Model*> models;
};

// The systems made for the shown model are pruned against each model that shows: entries of
// sources it no longer lists, all emitter systems when it lists none, the effect systems when it has
// no effects, everything without a model; hiding and drawing reach every system.
TEST(ModelAttachmentsTest, AnimatorInstancesKeepOnlyWhatTheShownModelLists)
{
    Model model;
    model.animationPrepared = true;
    auto kept = EmitterAttachment::Make();
    auto dropped = EmitterAttachment::Make();
    model.shortEmitters = {kept, dropped};
    AddEffect(model, 1);
    game::testing::ModelDouble shown(1), other(2), bare(3);
    Model reduced;
    // The reduced model lists the very same attachment objects as the first one, not equal copies,
    // so pruning can recognise what is still listed.
    reduced.shortEmitters = {kept};
    reduced.effects = model.effects;
    Model empty;
    ShownModels lookup;
    lookup.models = {{&shown, &model}, {&other, &reduced}, {&bare, &empty}};
    RecordingParticleSide side;
    ModelAttachmentInstances instances(side, lookup.Lookup());
    auto emitting = kor::MakeShared<RecordingAttachmentSystem>();
    emitting->fromAttachments = true;
    // Added by hand because single-point attachments only feed systems that already exist.
    instances.emitters.push_back(emitting);
    instances.Update(shown, math::Matrix4{});
    ASSERT_EQ(emitting->entries.size(), 2u);
    ASSERT_EQ(instances.effects.size(), 1u);
    EXPECT_FALSE(instances.IsEmpty());

    instances.SetHidden(true);
    instances.Draw(2, 0);
    EXPECT_TRUE(emitting->hidden);
    EXPECT_TRUE(side.made[0]->hidden);
    EXPECT_EQ(side.made[0]->drawnPasses, std::vector<std::int32_t>{2});

    // Only the entry from dropped goes. The effect system stays because the second model lists the
    // same effect.
    instances.Prune(&other);
    ASSERT_EQ(emitting->entries.size(), 1u);
    EXPECT_EQ(emitting->entries[0].attachment, kept.Get());
    EXPECT_EQ(instances.effects.size(), 1u);
    // A model that lists nothing empties both lists at once, although the systems are still
    // active; pruning does not wait for IsRemovable.
    instances.Prune(&bare);
    EXPECT_TRUE(instances.IsEmpty());
    // The local handle kept the system alive through the pruning, so it can be put back to give
    // the call with a null model something to remove.
    instances.emitters.push_back(emitting);
    instances.Prune(nullptr);
    EXPECT_TRUE(instances.IsEmpty());
}

// Another model's effect systems move to this model's first untaken attachment with the same id
// and points; those without a match keep their old attachment, and the update stops them.
TEST(ModelAttachmentsTest, EffectSystemsRebindToTheSameEffectOfTheNextModel)
{
    Model first;
    first.animationPrepared = true;
    auto a = AddEffect(first, 1);
    auto b = AddEffect(first, 1);
    auto c = AddEffect(first, 1);
    // a and b share id and points and so compete for one match, while c differs in its id.
    a->recordId = b->recordId = 4;
    c->recordId = 5;
    Model next;
    next.animationPrepared = true;
    auto moved = AddEffect(next, 1);
    moved->recordId = 4;
    moved->blocks[0][0] = std::bit_cast<std::int32_t>(9.0f);  // the same id at other points
    // The same id and points as a but a separate object. It stands second in the list, behind
    // moved, so a match by id alone would wrongly pick moved.
    auto copyOfA = EffectAttachment::MakeCopy(*a);
    next.effects.push_back(copyOfA);

    game::testing::ModelDouble firstShown(1), nextShown(2);
    ShownModels lookup;
    lookup.models = {{&firstShown, &first}, {&nextShown, &next}};
    RecordingParticleSide side;
    ModelAttachmentInstances instances(side, lookup.Lookup());
    instances.Update(firstShown, math::Matrix4{});
    ASSERT_EQ(side.made.size(), 3u);
    RecordingAttachmentSystem& onA = *side.made[0];
    RecordingAttachmentSystem& onB = *side.made[1];
    RecordingAttachmentSystem& onC = *side.made[2];

    instances.Rebind(nextShown);
    EXPECT_EQ(onA.bound, copyOfA.Get());
    EXPECT_EQ(onB.bound, b.Get()) << "the one match went to the first system";
    EXPECT_EQ(onC.bound, c.Get());
    // Now the list is brought in line with the next model: the systems of b and c are stopped and,
    // without particles, dropped, and moved gets a new one.
    instances.Update(nextShown, math::Matrix4{});
    EXPECT_FALSE(onA.stopped);
    EXPECT_TRUE(onB.stopped);
    EXPECT_TRUE(onC.stopped);
    ASSERT_EQ(side.made.size(), 4u) << "the effect at other points gets a system of its own";
    EXPECT_EQ(side.made[3]->bound, moved.Get());
    // Three systems less the two dropped, plus the new one for moved.
    EXPECT_EQ(instances.effects.size(), 2u);
}

}  // namespace
}  // namespace kor::graphics
