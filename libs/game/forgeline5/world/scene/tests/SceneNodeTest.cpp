/*
 * Checks scene nodes against an independent glm model and against exact flag values. Local, World
 * and WorldPosition rebuild a node's transform and position from its local fields by walking up
 * the parents, so they share no cached state with the nodes under test. The random test edits
 * trees, marks the edited nodes dirty and compares each node with that model. The remaining tests
 * pin down flag words, child storage, detaching, the no-parent-rotation mode and root replacement.
 * After writing a local field directly, a test calls MarkDirtyRecursive, since a plain assignment
 * cannot tell the node that its caches are old.
 */
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <random>

namespace kor::graphics {
namespace {

using testing::FakeOwner;
using testing::NodeSet;

// Keeps each reported value in order, so a test can look at the last one.
struct Recorder final : SceneNodeListener {
    std::vector<std::uint16_t> flags;
    void OnNodeChanged(std::uint16_t value) override { flags.push_back(value); }
};

glm::mat4 Local(const SceneNode& node)
{
    // The glm constructor takes w first, while localRotation is filled in x, y, z, w order.
    const glm::quat q(node.localRotation.w, node.localRotation.x, node.localRotation.y, node.localRotation.z);
    glm::mat4 m = glm::mat4_cast(q);
    // Column vectors are multiplied from the right, so scale applies first, then rotation, then
    // translation.
    m = glm::translate(glm::mat4(1.0f), glm::vec3(node.localPosition.x, node.localPosition.y, node.localPosition.z)) *
        m * glm::scale(glm::mat4(1.0f), glm::vec3(node.localScale.x, node.localScale.y, node.localScale.z));
    return m;
}

// The oracle: world = parent world x local (column vectors); without parent rotation the parent's
// rotation is replaced by its axes' lengths.
glm::mat4 World(const SceneNode& node)
{
    if (!node.GetParent())
        return Local(node);
    glm::mat4 parent = World(*node.GetParent());
    // Column lengths keep the parent's scale and drop its turn. A parent scaled by 2 and turned
    // about Y becomes a plain diagonal of 2, 2, 2 with its translation column unchanged.
    if (node.HasFlag(SceneNode::kNoParentRotation)) {
        glm::mat4 plain(1.0f);
        for (int i = 0; i < 3; ++i)
            plain[i][i] = glm::length(glm::vec3(parent[i]));
        plain[3] = parent[3];
        parent = plain;
    }
    return parent * Local(node);
}

// Sums the local positions up to the root and ignores the parents' rotation and scale.
// GetWorldPosition is held to this sum, so it can differ from the translation in
// GetWorldTransform: under a parent at x 10 with scale 2, a child at x 1 gives 11 here but 12 in
// the matrix.
glm::vec3 WorldPosition(const SceneNode& node)
{
    const glm::vec3 own(node.localPosition.x, node.localPosition.y, node.localPosition.z);
    return node.GetParent() ? WorldPosition(*node.GetParent()) + own : own;
}

// The allowed error grows with the value, because float error does: 0.001 at zero and 0.101 at
// 1000.
float Tolerance(float value) { return 1e-3f + std::fabs(value) * 1e-4f; }

TEST(SceneNodeTest, RandomTreesAfterRandomEditsMatchTheOracle)
{
    // The fixed seed lets a failing round be run again with the same numbers.
    std::mt19937 random(86);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        NodeSet set;
        // Round 0 builds one wide tree, a root with 256 direct children. The other rounds build 40
        // nodes of mixed depth.
        const int count = round == 0 ? 0x100 + 1 : 40;
        set.Make(round == 0 ? 0x100 : 8);
        for (int i = 1; i < count; ++i) {
            // The parent comes from the nodes already made, so no cycle can form and parents
            // precede their children in the set, which its destructor relies on.
            SceneNode* parent = round == 0 ? set.nodes[0] : set.nodes[random() % set.nodes.size()];
            SceneNode* node = set.Make(0, parent);
            if (random() % 4 == 0)
                node->SetFlag(SceneNode::kNoParentRotation, true);
            math::AABB box;
            // The minimum lies between -110 and -10 and the maximum between 10 and 110, so the box
            // is never inverted.
            box.min = {unit(random) * 50 - 60, unit(random) * 50 - 60, unit(random) * 50 - 60};
            box.max = {unit(random) * 50 + 60, unit(random) * 50 + 60, unit(random) * 50 + 60};
            node->SetLocalBounds(box);
        }
        for (int edit = 0; edit < 200; ++edit) {
            SceneNode* node = set.nodes[random() % set.nodes.size()];
            switch (random() % 4) {
            case 0:
                node->localPosition = {unit(random) * 1000, unit(random) * 1000, unit(random) * 1000};
                // A move marks only the position as changed, while the rotation and scale edits
                // below need kAllChanged.
                node->MarkDirtyRecursive(SceneNode::kPositionChanged);
                break;
            case 1: {
                // Adding 1.5 keeps the last component at 0.5 or more, so normalize never divides
                // by a zero length.
                glm::quat q = glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random) + 1.5f));
                node->localRotation = {q.x, q.y, q.z, q.w};
                node->MarkDirtyRecursive(SceneNode::kAllChanged);
                break;
            }
            case 2:
                // Factors stay between 0.5 and 2.5, so no axis collapses or is mirrored.
                node->localScale = {1.5f + unit(random), 1.5f + unit(random), 1.5f + unit(random)};
                node->MarkDirtyRecursive(SceneNode::kAllChanged);
                break;
            default:
                // Reads in between leave caches that later edits must invalidate.
                node->GetWorldBounds();
                node->GetWorldPosition();
                break;
            }
        }
        for (SceneNode* node : set.nodes) {
            const glm::mat4 expected = World(*node);
            const math::Matrix4& actual = node->GetWorldTransform();
            // Both sides are indexed alike: the first index picks the glm column, so the
            // translation sits in m[3].
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    ASSERT_NEAR(actual.m[i][j], expected[i][j], Tolerance(expected[i][j])) << i << "," << j;
            const glm::vec3 position = WorldPosition(*node);
            const math::Vector3& worldPosition = node->GetWorldPosition();
            ASSERT_NEAR(worldPosition.x, position.x, Tolerance(position.x));
            ASSERT_NEAR(worldPosition.z, position.z, Tolerance(position.z));
            // The first node of each round was given no box, and a node without bounds has nothing
            // to compare.
            if (!node->HasFlag(SceneNode::kHasBounds))
                continue;
            const math::AABB& local = node->GetLocalBounds();
            glm::vec3 low(1e30f), high(-1e30f);
            // The bits of c pick min or max per axis: c = 5 takes max x, min y, max z. The world
            // box must be the tight box around all eight transformed corners, not merely one that
            // contains them.
            for (int c = 0; c < 8; ++c) {
                const glm::vec4 corner = expected * glm::vec4(c & 1 ? local.max.x : local.min.x,
                                                              c & 2 ? local.max.y : local.min.y,
                                                              c & 4 ? local.max.z : local.min.z, 1.0f);
                low = glm::min(low, glm::vec3(corner));
                high = glm::max(high, glm::vec3(corner));
            }
            const math::AABB& world = node->GetWorldBounds();
            for (int axis = 0; axis < 3; ++axis) {
                ASSERT_NEAR(world.min[axis], low[axis], Tolerance(low[axis]));
                ASSERT_NEAR(world.max[axis], high[axis], Tolerance(high[axis]));
            }
        }
    }
}

TEST(SceneNodeTest, FlagWordsFollowEachOperation)
{
    NodeSet set;
    SceneNode* leaf = set.Make(0);
    SceneNode* group = set.Make(3);
    // Asking for children at creation adds the bit 0x20; the other starting bits are the same for
    // both nodes.
    EXPECT_EQ(leaf->GetFlags(), 0xC7);
    EXPECT_EQ(group->GetFlags(), 0xE7);

    // A fresh world position leaves the transform stale (it sets 0x004 after clearing 0x002).
    leaf->GetWorldPosition();
    EXPECT_EQ(leaf->GetFlags(), 0xC5);
    // Building the transform clears 0x40 and 0x04, which takes 0xC5 to 0x81. Only the world box is
    // still stale then, and reading it clears 0x01.
    leaf->GetWorldTransform();
    EXPECT_EQ(leaf->GetFlags(), 0x81);
    leaf->GetWorldPosition();
    EXPECT_EQ(leaf->GetFlags(), 0x81);
    leaf->GetWorldBounds();
    EXPECT_EQ(leaf->GetFlags(), 0x80);
    // A position change sets 0x07 and leaves 0x40 clear; kAllChanged further down sets 0x40 as
    // well.
    leaf->MarkDirtyRecursive(SceneNode::kPositionChanged);
    EXPECT_EQ(leaf->GetFlags(), 0x87);
    leaf->GetWorldTransform();
    leaf->GetWorldBounds();
    leaf->GetWorldPosition();
    leaf->MarkDirtyRecursive(SceneNode::kAllChanged);
    EXPECT_EQ(leaf->GetFlags(), 0x87 | 0x40);

    Recorder listener;
    group->AddListener(&listener);
    // Adding the same listener again must not register it twice.
    group->AddListener(&listener);
    EXPECT_EQ(group->GetListenerCount(), 1u);
    group->AddChild(leaf);
    EXPECT_TRUE(group->HasFlag(SceneNode::kHasChildren));
    ASSERT_FALSE(listener.flags.empty());
    // The mask asks for the dirty bits 0x47 and for 0x10, and leaves the other bits open.
    EXPECT_EQ(listener.flags.back() & 0x57, 0x57);
    group->RemoveChild(leaf);
    EXPECT_FALSE(group->HasFlag(SceneNode::kHasChildren));
    EXPECT_EQ(leaf->GetParent(), nullptr);
}

// Eight children fit inside the list itself. The ninth moves it to the heap with room for 16,
// which the sixteenth child fills without growth, while an expected count of 20 is reserved
// exactly.
TEST(SceneNodeTest, ChildListMovesToTheHeapAtTheNinthChild)
{
    NodeSet set;
    SceneNode* parent = set.Make(8);
    for (int i = 0; i < 8; ++i)
        set.Make(0, parent);
    EXPECT_FALSE(parent->GetChildren().IsOnHeap());
    set.Make(0, parent);
    EXPECT_TRUE(parent->GetChildren().IsOnHeap());
    EXPECT_EQ(parent->GetChildren().Capacity(), 16u);
    for (int i = 0; i < 7; ++i)
        set.Make(0, parent);
    EXPECT_EQ(parent->GetChildren().Capacity(), 16u);
    EXPECT_EQ(parent->GetChildren().Size(), 16u);
    SceneNode* wide = set.Make(20);
    EXPECT_EQ(wide->GetChildren().Capacity(), 20u);
}

TEST(SceneNodeTest, RemovingAnAbsentChildStillClearsTheLinks)
{
    NodeSet set;
    SceneNode* parent = set.Make(1);
    SceneNode* stranger = set.Make(0);
    SceneNode* other = set.Make(0);
    other->AddChild(stranger);
    // The stranger is not in this parent's list, yet its parent link is cleared while the other
    // node still lists it.
    parent->RemoveChild(stranger);
    EXPECT_EQ(stranger->GetParent(), nullptr);
    EXPECT_FALSE(parent->HasFlag(SceneNode::kHasChildren));
    EXPECT_EQ(other->GetChildren().Size(), 1u);
    // With the parent link gone, NodeSet would no longer remove the stranger from this list, so
    // the test does it before the nodes are destroyed.
    other->RemoveChild(stranger);
}

TEST(SceneNodeTest, DestroyDetachesEveryChildOnce)
{
    SceneNode* parent = SceneNode::Create(0);
    std::vector<SceneNode*> children;
    // Eleven children exceed the eight inline places, so detaching runs over a heap list.
    for (int i = 0; i < 11; ++i) {
        children.push_back(SceneNode::Create(0));
        parent->AddChild(children.back());
    }
    parent->Destroy();
    // Destroying the parent leaves the children alive, detached and marked dirty, so each still
    // has to be destroyed here.
    for (SceneNode* child : children) {
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(child->GetFlags() & 0x47, 0x47);
        child->Destroy();
    }
}

TEST(SceneNodeTest, NoParentRotationKeepsOwnOrientation)
{
    NodeSet set;
    SceneNode* parent = set.Make(1);
    SceneNode* child = set.Make(0, parent);
    const glm::quat turn = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
    parent->localRotation = {turn.x, turn.y, turn.z, turn.w};
    parent->localScale = {2.0f, 2.0f, 2.0f};
    parent->localPosition = {10.0f, 20.0f, 30.0f};
    parent->MarkDirtyRecursive(SceneNode::kAllChanged);
    child->SetFlag(SceneNode::kNoParentRotation, true);
    child->localPosition = {1.0f, 0.0f, 0.0f};
    child->MarkDirtyRecursive(SceneNode::kPositionChanged);
    // The parent's scale still applies: x is 10 + 2 * 1 = 12 and the diagonal is 2. With the turn
    // of one radian kept, m[0][0] would be about 1.08.
    const math::Matrix4& world = child->GetWorldTransform();
    EXPECT_NEAR(world.m[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(world.m[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(world.m[3][0], 12.0f, 1e-4f);
}

TEST(SceneRootTest, ResetReplacesTheRootAndDetachesItsSubtree)
{
    SceneRoot root;
    root.Reset();
    SceneNode* first = root.GetRoot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetFlags() & SceneNode::kGroup, SceneNode::kGroup);
    SceneNode* child = SceneNode::Create(0);
    SceneNode* grandchild = SceneNode::Create(0);
    first->AddChild(child);
    child->AddChild(grandchild);
    // The whole subtree is taken apart, not just the first level: the grandchild loses its parent
    // too. Both nodes survive the reset and are destroyed one by one below.
    root.Reset();
    EXPECT_NE(root.GetRoot(), nullptr);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    EXPECT_TRUE(child->GetChildren().IsEmpty());
    child->Destroy();
    grandchild->Destroy();
}

}  // namespace
}  // namespace kor::graphics
