#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/scene/SceneNodeCollector.h"
#include "game/forgeline5/world/scene/tests/SceneTestSupport.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// A node owner that draws: it logs its name when the draw list asks it for entries, with whether
// the node it was handed is its own and had its world data up to date.
struct CollectedOwner final : SceneNodeOwner, RenderObject {
    CollectedOwner(std::string name, SceneNode* node, std::vector<std::string>* log)
        : name(std::move(name)), node(node), log(log)
    {
        node->SetOwner(this);
    }

    bool IsStaticScenery() const override { return false; }
    bool IsDrawable() const override { return drawable; }
    std::int32_t HitTest(SceneHitList*, const math::Vector4&, std::int32_t, std::int32_t) override { return 0; }
    std::int8_t GetKind() const override { return 0; }
    float GetLoadWeight() const override { return 0.0f; }
    float GetLoadProgress() const override { return 1.0f; }
    void Update(Renderer*, std::uint32_t, const math::Matrix4&) override {}
    void AdvanceLoadState(bool) override {}

    void CollectDrawEntries(BucketTable*, Renderer&, CollectNode* collected, const RenderList&,
                            EffectRegistry&) override
    {
        std::string entry = name;
        if (SceneNodeCollector::SceneNodeOf(collected) != node)
            entry += " (another node)";
        if (node->HasFlag(SceneNode::kWorldTransformStale) || node->HasFlag(SceneNode::kWorldBoxStale))
            entry += " (stale)";
        log->push_back(entry);
    }

    std::string name;
    SceneNode* node;
    std::vector<std::string>* log;
    bool drawable = true;
};

// The box -100..100 on every axis as six inward planes.
math::Frustum CollectorViewBox()
{
    math::Frustum view;
    view.planes[0] = {-1, 0, 0, 100};
    view.planes[1] = {1, 0, 0, 100};
    view.planes[2] = {0, -1, 0, 100};
    view.planes[3] = {0, 1, 0, 100};
    view.planes[4] = {0, 0, -1, 100};
    view.planes[5] = {0, 0, 1, 100};
    return view;
}

// root (group): a; g (drawable group): g1, g2 (out of view); far (out of view); n (not a group):
// n1; quiet (not drawable): q1.
class SceneNodeCollectorTest : public ::testing::Test {
protected:
    SceneNodeCollectorTest()
    {
        root = nodes.Make(4);
        Place(Owned("a", nodes.Make(0, root)), 0.0f);
        SceneNode* g = nodes.Make(2, root);
        Place(Owned("g", g), 10.0f);
        Place(Owned("g1", nodes.Make(0, g)), 0.0f);
        Place(Owned("g2", nodes.Make(0, g)), 500.0f);
        Place(Owned("far", nodes.Make(0, root)), -500.0f);
        SceneNode* n = nodes.Make(0, root);
        Place(Owned("n", n), 20.0f);
        Place(Owned("n1", nodes.Make(0, n)), 0.0f);
        SceneNode* quiet = nodes.Make(2, root);
        Owned("quiet", quiet)->drawable = false;
        Place(Owned("q1", nodes.Make(0, quiet)), 30.0f);
        root->MarkDirtyRecursive(SceneNode::kAllChanged);
    }

    CollectedOwner* Owned(const char* name, SceneNode* node)
    {
        owners.push_back(std::make_unique<CollectedOwner>(name, node, &log));
        return owners.back().get();
    }

    static void Place(CollectedOwner* owner, float x)
    {
        owner->node->SetLocalBounds({{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
        owner->node->localPosition = {x, 0.0f, 0.0f};
    }

    CollectedOwner* Find(const std::string& name)
    {
        for (auto& owner : owners) {
            if (owner->name == name)
                return owner.get();
        }
        return nullptr;
    }

    // The owners the node cull collected, in its order.
    std::vector<std::string> Cull(std::int32_t frame, int pass)
    {
        std::vector<DrawItem> items;
        const PassVisibilityTest keep = [](std::uint8_t*, math::Vector4*, const math::Frustum&, int,
                                           const math::AABB&, const math::OBB&) { return true; };
        root->CollectVisible(items, frame, CollectorViewBox(), pass, keep);
        std::vector<std::string> names;
        for (const DrawItem& item : items)
            names.push_back(static_cast<CollectedOwner*>(item.owner)->name);
        return names;
    }

    std::vector<std::string> Walk(std::int32_t stamp, std::uint32_t slot)
    {
        log.clear();
        drawList.CollectSceneNode(stamp, renderList, &collector, slot, registry);
        return log;
    }

    testing::NodeSet nodes;
    std::vector<std::unique_ptr<CollectedOwner>> owners;
    std::vector<std::string> log;
    SceneNode* root = nullptr;
    SceneNodeCollector collector;
    Renderer renderer;
    DrawList drawList{renderer, {}, 0, 0};
    RenderList renderList;
    EffectRegistry registry{nullptr, false};
};

// The walk takes exactly the nodes the cull of the same frame and slot stamped, in the cull's
// order, each with its own node brought up to date.
TEST_F(SceneNodeCollectorTest, WalkCollectsWhatTheCullStamped)
{
    collector.Bind(root);
    const std::vector<std::string> first = Cull(7, 1);
    ASSERT_EQ(first, (std::vector<std::string>{"a", "g", "g1", "n", "q1"}));
    // Moved after the cull: the walk brings the world data up to date before asking the owner.
    Find("g1")->node->localPosition = {1.0f, 0.0f, 0.0f};
    Find("g1")->node->MarkDirtyRecursive(SceneNode::kPositionChanged);
    EXPECT_EQ(Walk(7, 1), first);
    EXPECT_FLOAT_EQ(Find("g1")->node->GetWorldPosition().x, 11.0f);

    // Next frame "a" has left the view; the same collector walks again.
    Find("a")->node->localPosition = {300.0f, 0.0f, 0.0f};
    Find("a")->node->MarkDirtyRecursive(SceneNode::kPositionChanged);
    const std::vector<std::string> second = Cull(8, 1);
    EXPECT_EQ(second, (std::vector<std::string>{"g", "g1", "n", "q1"}));
    EXPECT_EQ(Walk(8, 1), second);
    // Other stamps, other slots and slots no node keeps collect nothing.
    EXPECT_TRUE(Walk(7, 1).empty());
    EXPECT_TRUE(Walk(8, 2).empty());
    EXPECT_TRUE(Walk(8, kScenePassCount).empty());
}

// A draw list's render with prepare walks slot 8, which the minimap stamps; a node stamped by an
// earlier frame hides its whole subtree.
TEST_F(SceneNodeCollectorTest, RenderWithPrepareSkipsSubtreesStampedEarlier)
{
    root->StampMinimapPass(9);
    Find("g")->node->SetPassStamp(kMinimapPass, 3);
    log.clear();
    SceneNodeCollector walk(root);
    drawList.RenderWithPrepare(9, renderList, &walk, registry);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "far", "n", "n1", "q1"}));
    EXPECT_EQ(SceneNodeCollector::SceneNodeOf(nullptr), nullptr);
}

}  // namespace
}  // namespace kor::graphics
