/*
 * Tests the walks over a scene tree: the visibility cull, the minimap stamp, the sphere query,
 * load progress, bounds roll-up and static overlap, and also the corner points of box hulls. The
 * cull is compared with Expected, a plain recursive filter that decides the same question by
 * testing all eight corners of each box. Random trees cover the mix of groups, owners and bounds,
 * and small hand-built trees pin down stamps, call counts and sums. Nodes hold the owners a test
 * supplies, and results are compared by owner address.
 */
#include "game/forgeline5/world/scene/BoxHull.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <random>
#include <set>

namespace kor::graphics {
namespace {

using testing::FakeOwner;
using testing::NodeSet;

// An axis-aligned view box -100..100 on every axis as six inward planes, with a perspective-like
// matrix (w = z + 200) for the size test.
math::Frustum ViewBox()
{
    math::Frustum view;
    // The distance to this plane is 100 - x, so it is zero or more for points with x up to 100.
    view.planes[0] = {-1, 0, 0, 100};
    view.planes[1] = {1, 0, 0, 100};
    view.planes[2] = {0, -1, 0, 100};
    view.planes[3] = {0, 1, 0, 100};
    view.planes[4] = {0, 0, -1, 100};
    view.planes[5] = {0, 0, 1, 100};
    view.matrix = math::Matrix4{};
    // This feeds z into w and the next line adds 200, so w runs from 100 to 300 across the box and
    // never reaches zero in the division.
    view.matrix.m[2][3] = 1.0f;
    view.matrix.m[3][3] = 200.0f;
    return view;
}

// Keeps the nodes and owners of one round together. The owners are held by pointer, so their
// addresses stay the same while the vector grows.
struct Tree {
    NodeSet set;
    std::vector<std::unique_ptr<FakeOwner>> owners;
};

// The brute-force filter: walks reach a node when its parent is a group with children that was kept
// (or it is the root); a reached node outside the planes (and, with one, the extra box) ends there.
void Expected(SceneNode* node, const math::Frustum& view, int pass, const math::AABB* extra,
              std::set<SceneNodeOwner*>& out, const std::set<SceneNodeOwner*>& rejected)
{
    SceneNodeOwner* owner = node->GetOwner();
    const bool drawable = owner && owner->IsDrawable();
    const bool hasChildren = !node->GetChildren().IsEmpty();
    // A node with neither children nor a drawable owner has nothing to give, whatever its bounds
    // are.
    if (!hasChildren && !drawable)
        return;
    // A node without bounds is never culled by position.
    if (node->HasFlag(SceneNode::kHasBounds)) {
        const math::AABB& box = node->GetWorldBounds();
        bool inside = true;
        for (const math::Plane& plane : view.planes) {
            // A box is outside a plane only when its best corner is behind it. For x from 90 to
            // 110, the first plane gives 10 and -10, so the best is 10 and the box stays.
            float best = -FLT_MAX;
            for (int c = 0; c < 8; ++c) {
                const math::Vector3 corner{c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y,
                                           c & 4 ? box.max.z : box.min.z};
                best = std::max(best, plane.Distance(corner));
            }
            inside = inside && best >= 0.0f;
        }
        // The extra box is an alternative to the planes, not a further limit: overlapping it keeps
        // a node that the planes reject. Strict comparisons let boxes that only touch count as
        // overlapping.
        const bool overlaps = extra && !(box.min.x > extra->max.x || extra->min.x > box.max.x ||
                                         box.min.y > extra->max.y || extra->min.y > box.max.y ||
                                         box.min.z > extra->max.z || extra->min.z > box.max.z);
        if (!inside && !overlaps)
            return;
    }
    // A drawable group is taken without the pass test or the size test; those apply only to nodes
    // where the walk ends.
    if (hasChildren && node->HasFlag(SceneNode::kGroup)) {
        if (drawable)
            out.insert(owner);
        for (SceneNode* child : node->GetChildren())
            Expected(child, view, pass, extra, out, rejected);
        return;
    }
    // This point is reached by leaves and also by non-group nodes with children, which count as
    // one item.
    if (!drawable || rejected.count(owner))
        return;
    // A projected size equal to the minimum is kept; only smaller ones are dropped.
    if (node->HasFlag(SceneNode::kSmallObjectCulling) &&
        ProjectedSize(view.matrix, node->GetWorldOrientedBounds()) < kPassMinimumSize[pass])
        return;
    out.insert(owner);
}

TEST(SceneTraversalTest, CollectVisibleMatchesABruteForceFilter)
{
    std::mt19937 random(1086);
    std::uniform_real_distribution<float> coordinate(-400.0f, 400.0f);
    std::uniform_real_distribution<float> extent(0.0f, 60.0f);
    const math::Frustum view = ViewBox();
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Tree tree;
        std::set<SceneNodeOwner*> rejected;
        for (int i = 0; i < 120; ++i) {
            const bool group = random() % 3 == 0;
            // Any earlier node can become the parent, so children also end up under non-group
            // nodes, where the cull must not find them. The first node has no parent and is the
            // root of all the others.
            SceneNode* parent = tree.set.nodes.empty() ? nullptr : tree.set.nodes[random() % tree.set.nodes.size()];
            SceneNode* node = tree.set.Make(group ? 4 : 0, parent);
            // About one node in five has no owner, one owner in four is not drawable and one in
            // seven is on the reject list.
            if (random() % 5 != 0) {
                auto owner = std::make_unique<FakeOwner>();
                owner->drawable = random() % 4 != 0;
                node->SetOwner(owner.get());
                if (random() % 7 == 0)
                    rejected.insert(owner.get());
                tree.owners.push_back(std::move(owner));
            }
            if (random() % 4 != 0) {
                const float half = extent(random);
                math::AABB box;
                box.min = {-half, -half, -half};
                box.max = {half, half, half};
                node->SetLocalBounds(box);
            }
            node->SetFlag(SceneNode::kSmallObjectCulling, random() % 2 == 0);
            // Only the root spreads over the full 400 units in x. Offsets of other nodes stay
            // within 100 per axis, so that many boxes fall near the edges of the view.
            node->localPosition = {coordinate(random) / (parent ? 4.0f : 1.0f), coordinate(random) / 4.0f,
                                   coordinate(random) / 4.0f};
            node->MarkDirtyRecursive(SceneNode::kPositionChanged);
        }
        // The pass's own test rejects owners by what the node stands for.
        std::vector<SceneNode*> order(tree.set.nodes);
        PassVisibilityTest rejecting = [&](std::uint8_t* classification, math::Vector4* parameters,
                                           const math::Frustum&, int, const math::AABB&, const math::OBB&) {
            // These hold on every call, whichever pass is running.
            EXPECT_EQ(parameters[0].y, 1.0f);
            EXPECT_EQ(parameters[9].y, 0.0f);
            // The pass test is not handed the node, so the node is found by comparing the address
            // of its classification data.
            for (SceneNode* node : order)
                if (node->GetPassClassification() == classification)
                    return rejected.count(node->GetOwner()) == 0;
            return true;
        };
        math::AABB extra;
        // This box starts at x 150, beyond the view's limit of 100, so nodes reaching it can be
        // kept by the overlap alone.
        extra.min = {150, -50, -50};
        extra.max = {300, 50, 50};
        for (int pass : {0, 1, 9}) {
            const math::AABB* boxes[] = {nullptr, &extra};
            for (const math::AABB* box : boxes) {
                std::vector<DrawItem> items;
                // The round's first cull meets nodes that are still marked dirty, so it also has
                // to bring their bounds up to date itself. Expected runs afterwards.
                tree.set.nodes[0]->CollectVisible(items, 7 + pass, view, pass, rejecting, box);
                std::set<SceneNodeOwner*> actual;
                for (const DrawItem& item : items) {
                    // Each owner belongs to one node, so a failed insert means that a node was
                    // collected twice.
                    EXPECT_TRUE(actual.insert(item.owner).second);
                    EXPECT_NE(item.transform, nullptr);
                }
                std::set<SceneNodeOwner*> expected;
                Expected(tree.set.nodes[0], view, pass, box, expected, rejected);
                EXPECT_EQ(actual, expected) << "pass " << pass << (box ? " with extra box" : "");
            }
        }
    }
}

TEST(SceneTraversalTest, GroupsAndNonGroupParentsAndSizeStamps)
{
    NodeSet set;
    FakeOwner groupOwner, parentOwner, childOwner, tinyOwner;
    groupOwner.drawable = false;
    SceneNode* group = set.Make(4);
    group->SetOwner(&groupOwner);
    // A non-group node with children is one item; its children are not walked.
    SceneNode* parent = set.Make(0, group);
    parent->SetOwner(&parentOwner);
    parent->SetFlag(SceneNode::kSmallObjectCulling, false);
    SceneNode* child = set.Make(0, parent);
    child->SetOwner(&childOwner);
    SceneNode* tiny = set.Make(0, group);
    tiny->SetOwner(&tinyOwner);
    math::AABB box;
    // The box is 0.002 units wide, too small for the minimum size of pass 1.
    box.min = {-0.001f, -0.001f, -0.001f};
    box.max = {0.001f, 0.001f, 0.001f};
    tiny->SetLocalBounds(box);
    tiny->SetFlag(SceneNode::kSmallObjectCulling, true);
    const PassVisibilityTest keep = [](std::uint8_t*, math::Vector4*, const math::Frustum&, int, const math::AABB&,
                                       const math::OBB&) { return true; };
    std::vector<DrawItem> items;
    group->CollectVisible(items, 5, ViewBox(), 1, keep);
    // Only the non-group parent is collected: the group's owner is not drawable, the child lies
    // below a non-group node and the tiny node fails the size test.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].owner, &parentOwner);
    // The group is stamped although it gave no item, while the dropped node keeps -1.
    EXPECT_EQ(group->GetPassStamp(1), 5);
    EXPECT_EQ(tiny->GetPassStamp(1), -1);
    // Pass 0 drops nothing for its size.
    items.clear();
    // The parent and the tiny node both pass now, which makes two items, and the child is still
    // not visited.
    group->CollectVisible(items, 6, ViewBox(), 0, keep);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(tiny->GetPassStamp(0), 6);
    // Unlike the cull, the minimap stamp also goes down through a non-group parent.
    group->StampMinimapPass(11);
    EXPECT_EQ(child->GetPassStamp(kMinimapPass), 11);
}

TEST(SceneTraversalTest, QuerySphereStopsAtTheFirstHitWithoutResults)
{
    NodeSet set;
    FakeOwner rootOwner, first, second, other;
    rootOwner.hitStatus = 0;
    first.hitStatus = second.hitStatus = SceneNodeOwner::kHitStatus;
    first.kind = second.kind = 1;
    other.kind = 2;
    other.hitStatus = SceneNodeOwner::kHitStatus;
    SceneNode* root = set.Make(3);
    root->SetOwner(&rootOwner);
    set.Make(0, root)->SetOwner(&other);
    set.Make(0, root)->SetOwner(&first);
    set.Make(0, root)->SetOwner(&second);
    const math::Vector4 sphere{0, 0, 0, 10};
    // Only kind 1 is asked for, so the owner of kind 2 is never tested. With no list to fill, the
    // first hit settles the answer and the second owner is left alone.
    EXPECT_TRUE(root->QuerySphere(nullptr, sphere, {1}, 0));
    EXPECT_EQ(other.hitTests, 0);
    EXPECT_EQ(first.hitTests, 1);
    EXPECT_EQ(second.hitTests, 0);
    SceneHitList hits;
    // An empty kind list accepts every kind, and with a list the walk goes on past the first hit.
    // The root's owner has status 0 and adds nothing, which leaves three.
    EXPECT_TRUE(root->QuerySphere(&hits, sphere, {}, 0));
    EXPECT_EQ(hits.size(), 3u);
    // A sphere away from a bounded node skips its subtree.
    math::AABB box;
    box.min = {-1, -1, -1};
    box.max = {1, 1, 1};
    root->SetLocalBounds(box);
    // The sphere covers x from 40 to 60 and the root's box ends at 1, so the owners below that
    // would hit are not reached.
    EXPECT_FALSE(root->QuerySphere(nullptr, math::Vector4{50, 0, 0, 10}, {}, 0));
}

TEST(SceneTraversalTest, LoadProgressBoundsRollUpAndStaticOverlap)
{
    NodeSet set;
    FakeOwner heavy, light, ignored;
    heavy.weight = 10.0f;
    heavy.progress = 0.5f;
    light.weight = 1.0f;
    light.progress = 1.0f;
    // A negative weight is left out of both sums, yet the children below that node still count.
    ignored.weight = -1.0f;
    SceneNode* root = set.Make(2);
    root->SetOwner(&ignored);
    SceneNode* a = set.Make(0, root);
    a->SetOwner(&heavy);
    SceneNode* b = set.Make(0, root);
    b->SetOwner(&light);
    float weights = 0.0f, progress = 0.0f;
    root->AccumulateLoadProgress(weights, progress);
    // The weights give 10 + 1 = 11 and the weighted progress gives 10 * 0.5 + 1 * 1 = 6.
    EXPECT_FLOAT_EQ(weights, 11.0f);
    EXPECT_FLOAT_EQ(progress, 6.0f);

    math::AABB box;
    box.min = {0, 0, 0};
    box.max = {1, 1, 1};
    b->SetLocalBounds(box);
    b->localPosition = {100, 0, 0};
    root->ExtendBoundsFromChildren(true);
    // The child's box ends at 1 and is moved by 100, so the root's box reaches 101. Its changed
    // bounds must also leave the root's own world data marked dirty.
    EXPECT_FLOAT_EQ(root->GetLocalBounds().max.x, 101.0f);
    EXPECT_EQ(root->GetFlags() & 0x47, 0x47);

    light.staticScenery = true;
    b->MarkDirtyRecursive(SceneNode::kPositionChanged);
    math::AABB probe;
    // The static box spans x from 100 to 101, so a probe starting at 100.5 overlaps it and one
    // starting at 101.5 does not.
    probe.min = {100.5f, 0.5f, 0.5f};
    probe.max = {200, 2, 2};
    EXPECT_TRUE(root->AnyStaticSceneryOverlaps(probe));
    probe.min.x = 101.5f;
    EXPECT_FALSE(root->AnyStaticSceneryOverlaps(probe));
}

TEST(BoxHullTest, EntryCornersFollowTheCornerNumbering)
{
    math::OBB box;
    box.centre = {10, 20, 30};
    box.halfExtents = {1, 2, 3};
    BoxHullEntry entry(nullptr, 5, box);
    ASSERT_EQ(entry.hull.points.size(), 8u);
    EXPECT_EQ(entry.hull.kind, BoxHull::kOrientedBoxKind);
    EXPECT_EQ(entry.hull.fromOrientedBox, 1);
    // Corner 0 is the centre plus (-1, 2, -3), corner 5 adds (1, 2, 3) and corner 2 adds (-1, -2,
    // -3). Code that indexes hull points depends on this order.
    EXPECT_EQ(entry.hull.points[0], (math::Vector3{9, 22, 27}));
    EXPECT_EQ(entry.hull.points[5], (math::Vector3{11, 22, 33}));
    EXPECT_EQ(entry.hull.points[2], (math::Vector3{9, 18, 27}));
    EXPECT_EQ(entry.hull.box.min, (math::Vector3{9, 18, 27}));
    EXPECT_EQ(entry.hull.box.max, (math::Vector3{11, 22, 33}));
    EXPECT_TRUE(entry.points.empty());
    // The copy takes the kind it is given and keeps the box, but no longer counts as made from an
    // oriented box.
    BoxHull copy(7, entry.hull);
    EXPECT_EQ(copy.kind, 7);
    EXPECT_EQ(copy.fromOrientedBox, 0);
    EXPECT_EQ(copy.box.max, entry.hull.box.max);
}

}  // namespace
}  // namespace kor::graphics
