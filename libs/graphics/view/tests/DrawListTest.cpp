/*
 * Drives a draw list through its two ways of rendering and reads the outcome from the bucket
 * tables and a shared log. Render is given the visible objects with their nodes, and collects them
 * after the list's own objects and updaters. RenderWithPrepare walks a node tree itself and runs
 * the view's passes around the collecting. Recording objects and passes append to the log as they
 * are called, so its order is the order of the work.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::FakeNode;
using testing::RecordingDrawItem;
using testing::RecordingObject;
using testing::RecordingPass;

class DrawListTest : public ::testing::Test {
protected:
    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    std::vector<std::string> m_log;
};

TEST_F(DrawListTest, AddObjectAndAddUpdaterKeepOneOfEach)
{
    DrawList list(m_renderer, {}, 2, 2);
    RecordingObject a("a"), b("b");
    list.AddObject(&a);
    list.AddObject(&a);
    list.AddObject(&b);
    list.AddUpdater(&a);
    list.AddUpdater(&a);
    EXPECT_EQ(list.GetObjects(), (std::vector<RenderObject*>{&a, &b}));
    EXPECT_EQ(list.GetUpdaters(), (std::vector<RenderObject*>{&a}));
}

TEST_F(DrawListTest, RenderEmptiesBucketsSetsForwardKindsAndCollectsInOrder)
{
    // Starts the forward table with kind 1, so that the 2 expected later must come from Render.
    DrawList list(m_renderer, {{PassType_ForwardLighting, 4, 1}}, 1, 1);
    BucketTable* tables = list.GetTables();
    EXPECT_EQ(tables[PassType_ForwardLighting][0].sortKind, 1);
    RecordingDrawItem stale("stale");
    // Plays the part of a leftover from an earlier frame: Render has to release it and reset the
    // flag before it collects.
    tables[PassType_Geometry][2].Add(1, &stale, nullptr);
    tables[PassType_Geometry][2].flags = kBucketFlag_ProgramDepthSorted;

    RecordingObject object("object", &m_log), updater("updater", &m_log), culled("culled", &m_log);
    RecordingDrawItem item("item");
    object.m_entries.push_back({PassType_Geometry, 2, 9, &item});
    list.AddObject(&object);
    list.AddUpdater(&updater);
    FakeNode node(0, &culled);
    RenderList view;
    list.Render({{&culled, &node}}, view, m_registry, 0);

    EXPECT_EQ(stale.m_releases, 1);
    EXPECT_EQ(tables[PassType_Geometry][2].flags, 0u);
    ASSERT_EQ(tables[PassType_Geometry][2].entries.size(), 1u);
    EXPECT_EQ(tables[PassType_Geometry][2].entries[0].item, &item);
    EXPECT_EQ(tables[PassType_Geometry][2].entries[0].source, &object);
    EXPECT_EQ(tables[PassType_ForwardLighting][0].sortKind, 2);
    EXPECT_EQ(tables[PassType_ForwardLighting][1].sortKind, 2);
    EXPECT_EQ(m_log, (std::vector<std::string>{"collect object", "collect updater", "collect culled"}));
    // Both items are declared after the list and die before it, so the remaining entry is removed
    // while its item still exists.
    DrawList::ClearBuckets(tables);
}

TEST_F(DrawListTest, RenderWithPrepareWalksMatchingStampsAndSkipsOtherSubtrees)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    RenderList view;
    view.AddPass(&pass);
    DrawList list(m_renderer, {}, 0, 0);
    RecordingObject rootObject("root", &m_log), left("left", &m_log), hidden("hidden", &m_log),
        underHidden("underHidden", &m_log), right("right", &m_log);
    // The number is the stamp compared with the 4 passed below. hiddenNode has 3 and ends the walk
    // there, so underHidden is not collected although its own stamp matches. emptyNode matches
    // without an object, and its child is still visited.
    FakeNode root(4, &rootObject), leftNode(4, &left), hiddenNode(3, &hidden), underHiddenNode(4, &underHidden),
        rightNode(4, &right), emptyNode(4, nullptr);
    hiddenNode.m_children = {&underHiddenNode};
    leftNode.m_children = {&hiddenNode};
    emptyNode.m_children = {&rightNode};
    root.m_children = {&leftNode, &emptyNode};
    list.RenderWithPrepare(4, view, &root, m_registry);
    EXPECT_EQ(m_log, (std::vector<std::string>{"g.Prepare", "collect root", "collect left", "collect right",
                                               "g.Begin", "g.Render", "g.End"}));
    EXPECT_EQ(root.m_boundsUpdates, 1);
    EXPECT_EQ(hiddenNode.m_boundsUpdates, 0);
    // The empty node is walked through, but with no object to collect its bounds are not updated.
    EXPECT_EQ(emptyNode.m_boundsUpdates, 0);
}

}  // namespace
}  // namespace kor::graphics
