/*
 * Checks the two walks over a scene tree and the relighting of a square touched by light boxes.
 * The recording owners write to one shared log, so a single list shows the call order across the
 * whole tree. The light test goes by the return value of the call and by the dirty flag of the
 * square's light set.
 */
#include "game/forgeline5/world/SceneWalks.h"

#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::game {
namespace {

// An owner that notes each walk's call in a shared log by name.
class WalkRecordingOwner final : public graphics::SceneNodeOwner {
public:
    // The log is kept by reference, so it has to outlive the owner.
    WalkRecordingOwner(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    ~WalkRecordingOwner() = default;
    bool IsStaticScenery() const override { return false; }
    bool IsDrawable() const override { return true; }
    std::int32_t HitTest(graphics::SceneHitList*, const math::Vector4&, std::int32_t, std::int32_t) override
    {
        return 0;
    }
    std::int8_t GetKind() const override { return 0; }
    float GetLoadWeight() const override { return 0.0f; }
    float GetLoadProgress() const override { return 1.0f; }
    void Update(graphics::Renderer*, std::uint32_t tick, const math::Matrix4& transform) override
    {
        m_log.push_back("prepare " + m_name + " " + std::to_string(tick) + " " +
                        std::to_string(static_cast<std::int32_t>(transform.m[3][0])));
    }
    void AdvanceLoadState(bool) override {}
    void ClearDrawList() override { m_log.push_back("clear " + m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(SceneWalkTest, WalksVisitOwnersDepthFirstInChildOrderAndSkipNodesWithoutOne)
{
    std::vector<std::string> log;
    WalkRecordingOwner a("a", log), b("b", log), c("c", log), d("d", log);
    graphics::SceneNode* root = graphics::SceneNode::Create(2);
    graphics::SceneNode* first = graphics::SceneNode::Create(2);
    graphics::SceneNode* bare = graphics::SceneNode::Create(1);
    graphics::SceneNode* leafB = graphics::SceneNode::Create();
    graphics::SceneNode* leafC = graphics::SceneNode::Create();
    graphics::SceneNode* leafD = graphics::SceneNode::Create();
    root->SetOwner(&a);
    leafB->SetOwner(&b);
    leafC->SetOwner(&c);
    leafD->SetOwner(&d);
    root->AddChild(first);
    root->AddChild(bare);
    first->AddChild(leafB);
    first->AddChild(leafC);
    bare->AddChild(leafD);
    // The field is written directly, so the node has to be told that its position changed; the
    // walk below expects the 700 in the transform given to c.
    leafC->localPosition = {700.0f, 0.0f, 0.0f};
    leafC->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);

    // The node without an owner is passed over, but its child d is still reached.
    SceneWalk::ClearDrawLists(root);
    EXPECT_EQ(log, (std::vector<std::string>{"clear a", "clear b", "clear c", "clear d"}));
    log.clear();
    // Starting at an inner node leaves out a and d. The null renderer does no harm here because
    // the recording owner ignores it.
    SceneWalk::PrepareModels(first, {nullptr, 42});
    EXPECT_EQ(log, (std::vector<std::string>{"prepare b 42 0", "prepare c 42 700"}));
    SceneWalk::ClearDrawLists(nullptr);
    root->Destroy();
}

TEST(SceneWalkTest, ASquareTouchingRemovedLightBoxesIsRelitOnlyWhenTouched)
{
    graphics::SceneNode* node = graphics::SceneNode::Create();
    auto square = std::make_unique<MapSquare>(node, shared_ptr<WorldServices>(), 3, 4, nullptr, nullptr);
    node->SetLocalBounds({{0.0f, 0.0f, 0.0f}, {100.0f, 50.0f, 100.0f}});
    square->GetLightSet() = std::make_unique<SquareLightSet>(3, 4);
    // This reference ends with the reset further down, so the dirty flag is read before that.
    const SquareLightSet& lights = *square->GetLightSet();
    // A gap on one axis is enough to miss: the first box starts at x 101, past 100; the second
    // overlaps fully in x and z but starts at y 51, past 50.
    const std::vector<math::AABB> apart = {{{101.0f, 0.0f, 0.0f}, {200.0f, 50.0f, 100.0f}},
                                           {{0.0f, 51.0f, 0.0f}, {100.0f, 60.0f, 100.0f}}};
    EXPECT_FALSE(RelightSquareUnderBoxes(*square, apart));
    EXPECT_FALSE(lights.IsGridDirty());
    // Closed intervals: a shared face touches.
    const std::vector<math::AABB> touching = {{{100.0f, 0.0f, 0.0f}, {200.0f, 50.0f, 100.0f}},
                                              {{50.0f, 10.0f, 50.0f}, {60.0f, 20.0f, 60.0f}}};
    EXPECT_TRUE(RelightSquareUnderBoxes(*square, touching));
    EXPECT_TRUE(lights.IsGridDirty());
    // A square without lights is touched all the same.
    square->GetLightSet().reset();
    // The result tells whether a box touched the bounds, not whether a light grid was marked.
    EXPECT_TRUE(RelightSquareUnderBoxes(*square, touching));
}

}  // namespace
}  // namespace kor::game
