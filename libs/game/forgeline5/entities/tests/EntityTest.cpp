/*
 * Exercises the base entity: load state stepping, marking of its node on movement, plain defaults,
 * load weight and teardown. Placed pairs an entity with a fresh scene node, makes the entity that
 * node's owner and can hang the node under a parent. The node tree is the only link between two
 * entities here, so load state propagation has to travel along it. FakeWorld stands in as the
 * owner world, and the load weight test changes its flags while entities already hold it.
 */
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor::game {
namespace {

using graphics::SceneNode;

// Answers load weights from its flags as a world does.
struct FakeWorld final : WorldServices {
    graphics::SceneRoot root;
    math::Vector4 fog;
    std::uint64_t flags = 0;
    graphics::SceneRoot& GetSceneRoot() override { return root; }
    SceneNode* GetRootNode() override { return root.GetRoot(); }
    const math::Vector4& GetFogColour() const override { return fog; }
    float GetViewFadeFactor() const override { return 1.0f; }
    float GetLoadWeight(std::int8_t kind) const override
    {
        // Kind 1 tests the bit worth 2 and kind 9 the bit worth 4, so flags of 2 | 4 give 1 and
        // 10; other kinds weigh 0 whatever the flags.
        if (kind == 1)
            return (flags & 2) ? 1.0f : 0.0f;
        if (kind == 9)
            return (flags & 4) ? 10.0f : 0.0f;
        return 0.0f;
    }
    bool HasFocusSquare() const override { return false; }
};


struct Placed {
    explicit Placed(std::int8_t kind, SceneNode* parent = nullptr, shared_ptr<WorldServices> world = {})
        : entity(SceneNode::Create(0), std::move(world), kind, 0)
    {
        // The node is given the address of the member, so a Placed has to stay where it was built.
        entity.GetNode()->SetOwner(&entity);
        if (parent)
            parent->AddChild(entity.GetNode());
    }
    Entity entity;
};

TEST(EntityTest, AdvanceLoadStateStepsOnlyReadyObjectsAndPropagates)
{
    // Declared before the child so that it is destroyed after it, and the child's node can leave a
    // parent node that still exists.
    Placed parent(10);
    Placed child(9, parent.entity.GetNode());
    // 6/6: stays 6 and still propagates.
    child.entity.AdvanceLoadState(true);
    EXPECT_EQ(child.entity.GetLoadState(), 6);
    EXPECT_TRUE(child.entity.IsLoadReady());
    EXPECT_EQ(parent.entity.GetLoadState(), 6);

    struct Case {
        std::uint8_t load, target;
        bool propagate;
        std::uint8_t childAfter, parentAfter;
    };
    // A ready child at 2/2 steps to 3 and takes the parent along only when propagating. At 1/2 it
    // is not ready: it stays at 1 and the parent stays at 2 even with propagation on.
    const Case cases[] = {{2, 2, false, 3, 2}, {2, 2, true, 3, 3}, {1, 2, true, 1, 2}};
    for (const Case& c : cases) {
        // Packs the row into one number for failure output: 20, 21 and 11.
        SCOPED_TRACE(int(c.load) * 10 + c.propagate);
        child.entity.SetLoadState(c.load);
        child.entity.SetTargetLoadState(c.target);
        parent.entity.SetLoadState(2);
        parent.entity.SetTargetLoadState(2);
        child.entity.AdvanceLoadState(c.propagate);
        EXPECT_EQ(child.entity.GetLoadState(), c.childAfter);
        EXPECT_EQ(parent.entity.GetLoadState(), c.parentAfter);
    }
    EXPECT_FALSE(child.entity.IsLoadReady());
}

TEST(EntityTest, SetPositionMarksOnlyOnChangeAndAlwaysForNaN)
{
    Placed placed(0);
    SceneNode* node = placed.entity.GetNode();
    // Reading the world values brings the low three node flags back to 0, so bits seen afterwards
    // come from the next setter call.
    const auto settle = [node] {
        node->GetWorldTransform();
        node->GetWorldBounds();
        node->GetWorldPosition();
        node->GetWorldTransform();
    };
    placed.entity.SetPosition({1, 2, 3});
    settle();
    EXPECT_EQ(node->GetFlags() & 0x07, 0);
    placed.entity.SetPosition({1, 2, 3});
    EXPECT_EQ(node->GetFlags() & 0x07, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    placed.entity.SetPosition({nan, 2, 3});
    EXPECT_EQ(node->GetFlags() & 0x07, 0x07);
    settle();
    // NaN compares unequal to itself, so an identical position still counts as a change.
    placed.entity.SetPosition({nan, 2, 3});
    EXPECT_EQ(node->GetFlags() & 0x07, 0x07);
    settle();
    // Height is already 2, and x being NaN does not matter: only y is compared here.
    placed.entity.SetHeight(2);
    EXPECT_EQ(node->GetFlags() & 0x07, 0);
    placed.entity.SetHeight(5);
    EXPECT_EQ(node->GetFlags() & 0x07, 0x07);
    EXPECT_EQ(placed.entity.GetPosition().y, 5.0f);
}

TEST(EntityTest, DefaultsOfThePlainEntity)
{
    Placed placed(0);
    EXPECT_EQ(placed.entity.GetEntityRef().index, 0);
    EXPECT_EQ(placed.entity.GetEntityRef().type, 127);
    // Type 127 is 0x7f, placed 16 bits up; index 0 adds nothing.
    EXPECT_EQ(placed.entity.GetEntityRef().ToNumber(), 0x7f0000u);
    EXPECT_EQ(placed.entity.GetModelHeight(), 0);
    math::AABB box;
    box.min = {0, 0, 0};
    box.max = {1, 40.7f, 1};
    placed.entity.GetNode()->SetLocalBounds(box);
    // 40.7 is truncated, not rounded to 41.
    EXPECT_EQ(placed.entity.GetModelHeight(), 40);
    EXPECT_EQ(placed.entity.GetTargetType(), -1);
    EXPECT_TRUE(placed.entity.IsDrawable());
}

TEST(EntityTest, LoadWeightComesFromTheOwnerWorld)
{
    auto world = MakeShared<FakeWorld>();
    Placed npc(1, nullptr, world);
    Placed container(9, nullptr, world);
    Placed homeless(1);
    EXPECT_EQ(npc.entity.GetLoadWeight(), 0.0f);
    // Changed after the entities were built: the weight is asked of the world on each call, not
    // stored at construction.
    world->flags = 2 | 4;
    EXPECT_EQ(npc.entity.GetLoadWeight(), 1.0f);
    EXPECT_EQ(container.entity.GetLoadWeight(), 10.0f);
    EXPECT_EQ(homeless.entity.GetLoadWeight(), 0.0f);
}

TEST(EntityTest, DestructionDetachesTheNodeFromItsParent)
{
    SceneNode* parent = SceneNode::Create(2);
    {
        Placed child(0, parent);
        EXPECT_EQ(parent->GetChildren().Size(), 1u);
    }
    EXPECT_TRUE(parent->GetChildren().IsEmpty());
    EXPECT_FALSE(parent->HasFlag(SceneNode::kHasChildren));
    parent->Destroy();
}

}  // namespace
}  // namespace kor::game
