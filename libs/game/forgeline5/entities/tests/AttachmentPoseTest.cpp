#include "game/forgeline5/entities/AttachmentPose.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/testing/MatrixExpect.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/pools/WorldObjectPools.h"

#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;

math::Matrix4 Translation(float x, float y, float z)
{
    math::Matrix4 m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A quarter turn about y for row vectors: x goes to -z.
math::Matrix4 QuarterTurn()
{
    math::Matrix4 m;
    m.m[0][0] = 0.0f;
    m.m[0][2] = -1.0f;
    m.m[2][0] = 1.0f;
    m.m[2][2] = 0.0f;
    return m;
}

class RecordingModel final : public AttachedModel {
public:
    explicit RecordingModel(std::vector<std::string>& log) : m_log(log) {}
    void SetTransform(const math::Matrix4& t) override { transform = t; }
    void ResetFade() override { m_log.push_back("fade"); }
    void Draw(std::int32_t pass, std::int32_t) override { m_log.push_back("draw " + std::to_string(pass)); }
    void Submit(graphics::BucketTable*, graphics::Renderer&, const graphics::RenderList&,
                graphics::EffectRegistry&) override
    {
        m_log.push_back("submit");
    }
    math::Matrix4 transform;

private:
    std::vector<std::string>& m_log;
};

class RecordingEffect final : public AttachedEffect {
public:
    void SetTransform(const math::Matrix4& t) override { transform = t; }
    void Draw(std::int32_t, std::int32_t) override { ++draws; }
    math::Matrix4 transform;
    int draws = 0;
};

class RecordingServices final : public AttachmentServices {
public:
    bool LoadItemModel(std::int32_t itemId, std::unique_ptr<AttachedModel>& holder) override
    {
        log.push_back("load " + std::to_string(itemId));
        if (itemId < 0)
            return true;  // no definition
        holder = std::make_unique<RecordingModel>(log);
        return true;
    }
    std::shared_ptr<AttachedEffect> CreateEffect(std::int16_t effectId) override
    {
        log.push_back("effect " + std::to_string(effectId));
        return std::make_shared<RecordingEffect>();
    }
    std::vector<std::string> log;
};

class Skeleton final : public BoneRegistrySource {
public:
    BoneRegistry* GetBoneRegistry() override { return current; }
    BoneRegistry* current = nullptr;
};

struct Rig {
    Rig()
    {
        parent->localPosition = {1000.0f, 0.0f, 2000.0f};
        parent->MarkDirtyRecursive(SceneNode::kPositionChanged);
    }
    ~Rig()
    {
        mount.reset();
        node->Destroy();
        parent->Destroy();
    }
    SceneNode* parent = SceneNode::Create(1);
    SceneNode* node = SceneNode::Create(0);
    Skeleton skeleton;
    std::unique_ptr<AttachmentMount> mount = std::make_unique<AttachmentMount>(parent, node, &skeleton);
};

TEST(AttachmentPoseTest, TheSameItemKeepsItsModelAndOtherKindsReplaceIt)
{
    Rig rig;
    RecordingServices services;
    rig.mount->SetModelAttachment(7, Translation(1, 0, 0));
    Attachment* first = rig.mount->GetAttachment();
    ASSERT_TRUE(first->Load(services));
    ASSERT_TRUE(first->Load(services));
    EXPECT_EQ(services.log, (std::vector<std::string>{"load 7"})) << "a held model is not loaded again";
    rig.mount->SetModelAttachment(7, Translation(5, 0, 0));
    EXPECT_EQ(rig.mount->GetAttachment(), first);
    EXPECT_EQ(first->offset.m[3][0], 5.0f);
    EXPECT_TRUE(static_cast<ModelAttachment*>(first)->GetModel());
    first->Draw(2, 0);
    EXPECT_EQ(services.log, (std::vector<std::string>{"load 7", "fade", "draw 2"}));

    rig.mount->SetEffectAttachment(7, Translation(2, 0, 0));
    auto* effect = dynamic_cast<EffectAttachment*>(rig.mount->GetAttachment());
    ASSERT_TRUE(effect);
    EXPECT_FALSE(effect->IsSameEffect(8));
    EXPECT_TRUE(effect->IsSameEffect(7 + 65536)) << "effect ids compare as 16 bits";
    EXPECT_TRUE(effect->Load(services));
    effect->SetTransform(Translation(0, 0, 4));
    testing::ExpectMatrixNear(static_cast<RecordingEffect*>(effect->GetSystem())->transform, Translation(2, 0, 4),
                              1e-4f);
    rig.mount->SetEffectAttachment(7, Translation(3, 0, 0));
    EXPECT_EQ(rig.mount->GetAttachment(), effect);
    rig.mount->SetModelAttachment(7, Translation(1, 0, 0));
    EXPECT_TRUE(dynamic_cast<ModelAttachment*>(rig.mount->GetAttachment()));

    // An item without a definition loads as done, without a model; drawing it does nothing.
    rig.mount->SetModelAttachment(-4, math::Matrix4{});
    EXPECT_TRUE(rig.mount->GetAttachment()->Load(services));
    rig.mount->GetAttachment()->Draw(1, 0);
    EXPECT_EQ(services.log.back(), "load -4");
}

TEST(AttachmentPoseTest, PointsFollowTheNodeTheirOffsetAndPosedBones)
{
    Rig rig;
    RecordingServices services;
    rig.mount->SetModelAttachment(3, Translation(0, 1, 0));
    ASSERT_TRUE(rig.mount->GetAttachment()->Load(services));
    auto* model = static_cast<RecordingModel*>(static_cast<ModelAttachment*>(rig.mount->GetAttachment())->GetModel());
    rig.mount->SetOffset(Translation(10, 0, 0));

    // Not enabled: the node's world transform, not valid.
    rig.mount->Update();
    EXPECT_FALSE(rig.mount->IsValid());
    testing::ExpectMatrixNear(model->transform, Translation(1000, 1, 2000), 1e-4f);

    // Enabled, unbound: offset x W.
    rig.mount->SetEnabled(true);
    rig.mount->Update();
    EXPECT_TRUE(rig.mount->IsValid());
    testing::ExpectMatrixNear(model->transform, Translation(1010, 1, 2000), 1e-4f);

    // Bound without a registry: W, not valid.
    rig.mount->BindBone(9, true);
    rig.mount->Update();
    EXPECT_FALSE(rig.mount->IsValid());
    testing::ExpectMatrixNear(model->transform, Translation(1000, 1, 2000), 1e-4f);

    // A registry appears: registered; the bone still the identity places it at offset x W.
    BoneRegistry registry;
    rig.skeleton.current = &registry;
    rig.mount->Update();
    ASSERT_TRUE(registry.Find(9));
    EXPECT_FALSE(rig.mount->IsValid());
    testing::ExpectMatrixNear(model->transform, Translation(1010, 1, 2000), 1e-4f);

    // Posed: offset x bone x W (the bone turns the point's offset: +x becomes -z), after the
    // attachment's own offset (+y, which the turn keeps).
    registry.Find(9)->matrix = QuarterTurn();
    rig.mount->Update();
    EXPECT_TRUE(rig.mount->IsValid());
    math::Matrix4 posed = QuarterTurn();
    posed.m[3][0] = 1000.0f;
    posed.m[3][1] = 1.0f;
    posed.m[3][2] = 1990.0f;
    testing::ExpectMatrixNear(model->transform, posed, 1e-4f);

    // A new registry: the old one loses the key, the new one gains it.
    BoneRegistry next;
    rig.skeleton.current = &next;
    rig.mount->Update();
    EXPECT_FALSE(registry.Find(9));
    EXPECT_TRUE(next.Find(9));
    EXPECT_EQ(rig.mount->GetRegisteredWith(), &next);
    EXPECT_FALSE(rig.mount->IsValid());

    // Unbinding leaves the registry; the node is put back under its parent when detached.
    rig.mount->BindBone(9, false);
    EXPECT_FALSE(next.Find(9));
    rig.parent->RemoveChild(rig.node);
    rig.mount->Update();
    EXPECT_EQ(rig.node->GetParent(), rig.parent);
}

TEST(AttachmentPoseTest, RegistriesKeepOneEntryPerKeyInOrder)
{
    BoneRegistry registry;
    for (std::int32_t key : {4, 2, 4, 8, 2})
        registry.Register(key);
    ASSERT_EQ(registry.GetEntries().size(), 3u);
    EXPECT_TRUE(registry.GetEntries()[0].matrix.Equals(math::Matrix4{}));
    registry.Unregister(4);
    ASSERT_EQ(registry.GetEntries().size(), 2u);
    EXPECT_EQ(registry.GetEntries()[0].key, 2);
    EXPECT_EQ(registry.GetEntries()[1].key, 8);
    registry.Unregister(99);
    EXPECT_EQ(registry.GetEntries().size(), 2u);
}

// The update blocks' slots hold the attachments themselves: an update naming the same item keeps
// what it loaded and only moves it, another kind or id replaces it.
TEST(AttachmentPoseTest, SlotsKeepTheirAttachmentWhileTheUpdatesNameTheSameOne)
{
    RecordingServices services;
    AttachmentSlots slots;
    float moved[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {9, 0, 0, 1}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    slots.SetModelAttachment(3, 7, identity);
    slots.SetEffectAttachment(5, 12, identity);
    EXPECT_TRUE(slots.LoadAttachments(services));
    EXPECT_EQ(services.log, (std::vector<std::string>{"load 7", "effect 12"}));
    const Attachment* model = slots.GetSlots().at(3).attachment.get();
    ASSERT_TRUE(dynamic_cast<const ModelAttachment*>(model));

    slots.SetModelAttachment(3, 7, moved);
    EXPECT_EQ(slots.GetSlots().at(3).attachment.get(), model);
    EXPECT_EQ(model->offset.m[3][0], 9.0f);
    EXPECT_TRUE(slots.LoadAttachments(services));
    EXPECT_EQ(services.log.size(), 2u) << "nothing loads again";

    slots.SetEffectAttachment(3, 7, moved);
    EXPECT_TRUE(dynamic_cast<const EffectAttachment*>(slots.GetSlots().at(3).attachment.get()));
    slots.SetModelAttachment(3, 8, identity);
    EXPECT_TRUE(dynamic_cast<const ModelAttachment*>(slots.GetSlots().at(3).attachment.get()));
    EXPECT_TRUE(slots.LoadAttachments(services));
    EXPECT_EQ(services.log.back(), "load 8");
}

// The holder's slots ride on the entity's node: a slot bound to a point of the animation data
// takes its transform and is drawn; an anchored slot follows its anchor's bone and waits for a
// posed bone; a rebind without the anchor or the point leaves the slot without a usable transform.
TEST(AttachmentPoseTest, SlotsRideOnTheEntityAndBindAgainWhenTheModelChanges)
{
    RecordingServices services;
    AttachmentSlots slots;
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    slots.SetModelAttachment(3, 7, identity);
    slots.SetModelAttachment(5, 8, identity);
    ASSERT_TRUE(slots.LoadAttachments(services));
    const auto modelOf = [&](std::int32_t slot) {
        const auto* attachment = static_cast<const ModelAttachment*>(slots.GetSlots().at(slot).attachment.get());
        return static_cast<RecordingModel*>(attachment->GetModel());
    };
    SceneNode* entity = SceneNode::Create(2);
    entity->localPosition = {1000.0f, 0.0f, 2000.0f};
    entity->MarkDirtyRecursive(SceneNode::kPositionChanged);
    Skeleton skeleton;
    BoneRegistry registry;
    skeleton.current = &registry;

    const AttachmentAnchor anchors[] = {{3, {0, 0, 0}, {}}};
    const AttachmentPointEntry points[] = {{5, {10, 0, 0}, {}}};
    slots.Rebind(anchors, true, points);
    slots.Update(entity, &skeleton);
    EXPECT_EQ(entity->GetChildren().Size(), 2u);
    testing::ExpectMatrixNear(modelOf(5)->transform, Translation(1010, 0, 2000), 1e-4f);
    ASSERT_TRUE(registry.Find(3)) << "the anchored slot registers its bone";
    services.log.clear();
    slots.Draw(1, 0);
    EXPECT_EQ(services.log, (std::vector<std::string>{"fade", "draw 1"})) << "the unposed bone is not drawn";
    registry.Find(3)->matrix = Translation(0, 50, 0);
    slots.Update(entity, &skeleton);
    testing::ExpectMatrixNear(modelOf(3)->transform, Translation(1000, 50, 2000), 1e-4f);
    services.log.clear();
    slots.Draw(1, 0);
    EXPECT_EQ(services.log.size(), 4u);
    // The game view submits the same slots.
    graphics::Renderer renderer;
    graphics::EffectRegistry effects(nullptr, false);
    graphics::RenderList list;
    services.log.clear();
    slots.Submit(nullptr, renderer, list, effects);
    EXPECT_EQ(services.log, (std::vector<std::string>{"fade", "submit", "fade", "submit"}));

    // Another model without the anchor or the point: neither slot is usable, the bone is left.
    slots.Rebind({}, true, {});
    slots.Update(entity, &skeleton);
    EXPECT_FALSE(registry.Find(3));
    services.log.clear();
    slots.Draw(1, 0);
    EXPECT_TRUE(services.log.empty());
    slots.Submit(nullptr, renderer, list, effects);
    EXPECT_TRUE(services.log.empty());

    // A slot dropped by the update goes with its node.
    const std::int32_t kept[] = {5};
    slots.Retain(kept);
    EXPECT_EQ(entity->GetChildren().Size(), 1u);
    slots.Retain({});
    EXPECT_EQ(entity->GetChildren().Size(), 0u);
    entity->Destroy();
}

// The entity's animation update binds its attachments again only when the model it shows changed.
TEST(AttachmentPoseTest, TheOwnerBindsAgainOnlyWhenItsShownModelChanges)
{
    testing::RecordingNpc npc(7, nullptr);
    SceneNode* node = SceneNode::Create(1);
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    npc.UpdateAttachments(node, nullptr);  // no holder: nothing
    npc.attachments = MakeAttachmentSlots();
    ASSERT_TRUE(npc.attachments);
    npc.attachments->SetModelAttachment(5, 8, identity);
    npc.points = {{5, {10, 0, 0}, {}}};
    const int modelA = 0, modelB = 0;
    npc.UpdateAttachments(node, &modelA);
    EXPECT_TRUE(npc.attachments->GetSlots().at(5).hasTransform);
    npc.points.clear();
    npc.UpdateAttachments(node, &modelA);
    EXPECT_TRUE(npc.attachments->GetSlots().at(5).hasTransform) << "the same model: no new binding";
    npc.UpdateAttachments(node, &modelB);
    EXPECT_FALSE(npc.attachments->GetSlots().at(5).hasTransform);
    npc.attachments.reset();
    node->Destroy();
}

}  // namespace
}  // namespace kor::game
