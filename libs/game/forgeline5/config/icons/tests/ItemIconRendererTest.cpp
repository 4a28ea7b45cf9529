/*
 * Checks the icon renderer against fakes for the device side, the atlas storage and the item
 * source. The fixture wires a real sprite cache and renderer to a rig that records each draw,
 * post-process and target call, so the tests read the order of work from those records. Renders in
 * the fixture tests go through one helper that also compares the shared state before and after.
 * The key and camera functions are pure and are tested without the fixture. Slots and settings
 * persist between calls within a test, so later steps depend on earlier ones.
 */
#include "game/forgeline5/config/icons/ItemIconRenderer.h"

#include "game/forgeline5/config/icons/testing/FakeIconItems.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "ui/components/models/testing/ModelFakes.h"

#include <gtest/gtest.h>


namespace kor::config {
namespace {

using testing::ModelRenderRig;

using testing::FakeIconItems;

ArchiveDescriptor MakeArchive()
{
    ArchiveDescriptor archive;
    archive.id = 8;
    return archive;
}

class ItemIconRendererTest : public ::testing::Test {
protected:
    ItemIconRendererTest()
    {
        // The pointer is only the address of an int; nothing in these tests may read a
        // TextureManager through it.
        cache.Init(reinterpret_cast<graphics::TextureManager*>(&cacheOwner), &store, &archive);
        items.Add(50).zoom = 1000;
        // In the fake source 1050 is what item 50 becomes at an amount of 100 or more.
        items.Add(1050).zoom = 1000;
        // These values differ from the 36 x 32 and mode 2 that Render sets on the canvas, so a
        // missing restore shows in the snapshot.
        rig.canvas.mode = 1;
        rig.canvas.width = 800;
        rig.canvas.height = 600;
    }

    // Renders and checks that everything the render changed is back.
    const LoadResult& RenderAndCheckRestored(std::int32_t itemId, std::int64_t amount, std::int32_t w = 0,
                                             std::int32_t h = 0)
    {
        const testing::RestoredState before = rig.Snapshot();
        const LoadResult& result =
            renderer.Render(mainSlot, linkSlot, settings, itemId, amount, items, false, w, h, changed);
        // Checked for Pending and Failed answers as well, since Render must put the state back
        // however it ends.
        EXPECT_EQ(rig.Snapshot(), before);
        return result;
    }

    // The order of the members matters: the cache is built on textures and the renderer on rig and
    // cache, so those must come first and be destroyed last.
    ModelRenderRig rig;
    graphics::testing::FakeSpriteTextures textures;
    graphics::testing::FakeSpriteStore store;
    ArchiveDescriptor archive = MakeArchive();
    int cacheOwner = 0;
    graphics::SpriteCache cache{textures, [] { return std::int64_t{0}; }};
    ItemIconRenderer renderer{rig.owner, &cache};
    FakeIconItems items;
    util::AsyncModel mainSlot;
    util::AsyncModel linkSlot;
    ItemIconSettings settings;
    bool changed = false;
};

TEST(ItemIconKeyTest, FieldsTakeTheirBits)
{
    EXPECT_EQ(ItemIconKey(50, 0, false, false, 0), 50u | 0x20000u);
    EXPECT_EQ(ItemIconKey(50, 2, false, false, 0), 50u | 0x20000u | 2u << 18);
    EXPECT_EQ(ItemIconKey(50, 0, true, false, 0), 50u | 0x20000u | 0x100000u);
    EXPECT_EQ(ItemIconKey(50, 0, false, true, 0), 50u | 0x20000u | 0x200000u);
    EXPECT_EQ(ItemIconKey(50, 0, false, false, 0x333333), 50u | 0x20000u | 0x333333ull << 22);
    // The sign-extended -1 sets every bit already, so no field can be told apart in this key.
    EXPECT_EQ(ItemIconKey(-1, 0, false, false, 0), ~0ull);
    // Wider values keep to their own bits.
    EXPECT_EQ(ItemIconKey(50, 7, false, false, 0), ItemIconKey(50, 3, false, false, 0));
    EXPECT_EQ(ItemIconKey(50, 0, false, false, 0xFF123456u), ItemIconKey(50, 0, false, false, 0x123456u));
    // The colour takes 24 bits from bit 22, so bit 45 is the highest a key of a non-negative id
    // uses.
    EXPECT_EQ(ItemIconKey(50, 0, false, false, 0xFFFFFFu) >> 46, 0u);
}

TEST(ItemIconCameraTest, ProjectionFactorsAndDistances)
{
    // Near and far enter only the depth terms, so the factors checked here hold for other
    // distances too.
    const math::Matrix4 p = ItemIconRenderer::IconProjection(10.0f, 100.0f);
    EXPECT_NEAR(p.m[0][0], 28.444444f, 1e-5f);
    EXPECT_NEAR(p.m[2][0], -0.111111f, 1e-6f);
    EXPECT_EQ(p.m[1][1], 32.0f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    ItemType item(nullptr, 1);
    item.zoom = 1000;
    EXPECT_EQ(ItemIconRenderer::IconView(item, 0.0f, 0, false).m[3][2], 4000.0f);
    EXPECT_EQ(ItemIconRenderer::IconView(item, 0.0f, 2, false).m[3][2], 4320.0f);
    // Mode 2 is passed as well to show that scaling down replaces its 1.08 rather than adding to
    // it: 4 x 1500, not 4 x 1620.
    EXPECT_EQ(ItemIconRenderer::IconView(item, 0.0f, 2, true).m[3][2], 6000.0f);
    item.offsetX = 2;
    item.offsetY = 3;
    // Without turns the offsets come through unchanged: x is 4 x 2 - 6 = 2 and y is -(40 / 2 + 4 x
    // 3) = -32.
    const math::Matrix4 v = ItemIconRenderer::IconView(item, 40.0f, 0, false);
    EXPECT_EQ(v.m[3][0], 2.0f);
    EXPECT_EQ(v.m[3][1], -32.0f);
}

TEST_F(ItemIconRendererTest, RendersOnceAndServesTheKeyFromTheAtlas)
{
    settings.shadowColour = 0x102030;
    settings.outlineMode = 1;
    ASSERT_TRUE(RenderAndCheckRestored(50, 1).IsReady());
    EXPECT_TRUE(changed);
    const std::uint64_t key = ItemIconKey(50, 1, false, false, 0x102030);
    EXPECT_EQ(settings.lastKey, key);
    ASSERT_TRUE(settings.sprite);
    EXPECT_EQ(settings.sprite->m_key, key);
    EXPECT_FALSE(mainSlot.resource);  // the slots are reset once the sprite exists
    // The icon area from (1, 1) of target 0 into the atlas.
    EXPECT_EQ(rig.seam.targetCalls.back(), "copy ObjectSprite0 1 1 36 32");
    // Item 50 has no template, so there is a single layer.
    ASSERT_EQ(rig.seam.itemRenders.size(), 1u);
    EXPECT_EQ(rig.seam.itemRenders[0].draw.width, 36);
    EXPECT_FLOAT_EQ(rig.seam.itemRenders[0].sun.colourB.x, 1.25f);
    ASSERT_EQ(rig.seam.postProcesses.size(), 1u);
    EXPECT_TRUE(rig.seam.postProcesses[0].outlineEnabled);
    // The colour 0x102030 with the top byte filled and the lowest bit set.
    EXPECT_EQ(rig.seam.postProcesses[0].outlineColour, 0xFF102031u);
    EXPECT_FALSE(rig.seam.postProcesses[0].fxaa);
    // 36 + 2 and 32 + 2 both round up to 64.
    EXPECT_EQ(rig.pool.acquired.at(0).width, 64);
    EXPECT_EQ(rig.pool.acquired.at(0).height, 64);

    // The same key again: Ready at the atlas lookup, nothing rendered or built.
    const auto builds = items.builds.size();
    ASSERT_TRUE(RenderAndCheckRestored(50, 1).IsReady());
    EXPECT_FALSE(changed);
    EXPECT_EQ(items.builds.size(), builds);
    EXPECT_EQ(rig.seam.itemRenders.size(), 1u);

    // Another stack variant: another key, a new icon, changed.
    ASSERT_TRUE(RenderAndCheckRestored(50, 500).IsReady());
    EXPECT_TRUE(changed);
    // Amount 500 resolves to item 1050, and the key is built from that id, not from the 50 asked
    // for.
    EXPECT_EQ(settings.lastKey, ItemIconKey(1050, 1, false, false, 0x102030));
    EXPECT_EQ(rig.seam.itemRenders.size(), 2u);

    // Once the atlas has let the held icon go, the same key is rendered again.
    cache.Clear();
    cache.Init(reinterpret_cast<graphics::TextureManager*>(&cacheOwner), &store, &archive);
    ASSERT_TRUE(RenderAndCheckRestored(50, 500).IsReady());
    // The settings still hold the old sprite and the matching lastKey, so this shows that a
    // matching key alone is not enough: the record must also stand in its slot.
    EXPECT_EQ(rig.seam.itemRenders.size(), 3u);
    ASSERT_TRUE(settings.sprite);
    EXPECT_TRUE(settings.sprite->IsReady());
}

// The icon's model outlives its slot until the recorded frame has drawn it.
TEST_F(ItemIconRendererTest, TheDrawnModelIsKeptForTheRecordedFrame)
{
    // The device has to exist before the render, because it is what keeps the model once the slot
    // is reset.
    graphics::testing::FakeModelDevice device;
    ASSERT_TRUE(RenderAndCheckRestored(50, 1).IsReady());
    EXPECT_FALSE(mainSlot.resource);
    EXPECT_EQ(device.KeptCount(), 1u);
    device.ExecuteFrame();
    EXPECT_EQ(device.KeptCount(), 0u);
}

TEST_F(ItemIconRendererTest, TemplatePairsDrawTheirLinkOnTopOrUnderneath)
{
    ItemType& onTop = items.Add(60);
    // The template's value does not matter as long as it is not kNone; only the link's id is
    // looked up.
    onTop.templateA = 1;
    onTop.linkA = 50;
    // A zoom other than the link's 1000 makes the two draws tell apart by distance: 3200 for the
    // item, 6000 for the link.
    onTop.zoom = 800;
    ASSERT_TRUE(RenderAndCheckRestored(60, 1).IsReady());
    ASSERT_EQ(rig.seam.itemRenders.size(), 2u);
    EXPECT_EQ(static_cast<const testing::FakeModelTarget*>(rig.seam.itemRenders[0].target)->GetDesc().name,
              "ObjectSprite0");
    EXPECT_EQ(static_cast<const testing::FakeModelTarget*>(rig.seam.itemRenders[1].target)->GetDesc().name,
              "ObjectSprite1");
    // The link (zoom 1000) 1.5 times farther: 4 x 1500.
    EXPECT_EQ(rig.seam.itemRenders[1].draw.view.m[3][2], 6000.0f);
    EXPECT_EQ(rig.seam.targetCalls,
              (std::vector<std::string>{"clear ObjectSprite0", "clear ObjectSprite1", "over ObjectSprite1 ObjectSprite0",
                                        "copy ObjectSprite0 1 1 36 32"}));

    // The records are emptied so that the counts and the first target call below belong to the
    // second icon alone.
    rig.seam.itemRenders.clear();
    rig.seam.targetCalls.clear();
    rig.seam.postProcesses.clear();
    ItemType& underneath = items.Add(70);
    underneath.templateB = 2;
    underneath.linkB = 50;
    ASSERT_TRUE(RenderAndCheckRestored(70, 1).IsReady());
    ASSERT_EQ(rig.seam.itemRenders.size(), 2u);
    // The link first into the same target, without post-process; then the item.
    EXPECT_EQ(rig.seam.itemRenders[0].draw.view.m[3][2], 4000.0f);
    // Sharing one target is what puts the link underneath; a composited link would have gone to
    // ObjectSprite1.
    EXPECT_EQ(rig.seam.itemRenders[0].target, rig.seam.itemRenders[1].target);
    // Two draws but one pass: it belongs to the item and covers the link with it.
    EXPECT_EQ(rig.seam.postProcesses.size(), 1u);
    EXPECT_EQ(rig.seam.targetCalls.front(), "clear ObjectSprite0");
}

TEST_F(ItemIconRendererTest, DirectRenderingUsesItsOwnTargetsAndMakesNoSprite)
{
    settings.flags = ItemIconSettings::kDirect;
    settings.outlineMode = 2;
    ASSERT_TRUE(RenderAndCheckRestored(50, 1, 64, 64).IsReady());
    EXPECT_FALSE(settings.sprite);
    EXPECT_TRUE(mainSlot.resource);  // direct rendering keeps its models
    ASSERT_TRUE(rig.owner.iconTargets[2]);
    // 64 + 2 = 66 rounds up to 128. The atlas pair, targets 0 and 1, is not made for a direct
    // icon.
    EXPECT_EQ(rig.owner.iconTargets[2]->GetWidth(), 128);
    EXPECT_EQ(rig.owner.iconTargets[3]->GetHeight(), 128);
    EXPECT_FALSE(rig.owner.iconTargets[0]);
    EXPECT_EQ(rig.seam.postProcesses.at(0).outlineMode, 0);  // no outline in direct rendering
    // A search backwards from position 0 can match only at the start, so npos means that the call
    // is not a copy.
    for (const std::string& call : rig.seam.targetCalls)
        EXPECT_EQ(call.rfind("copy", 0), std::string::npos);

    // No area: Failed, nothing touched.
    rig.seam.itemRenders.clear();
    // The key equals lastKey by now, but a direct icon takes no shortcut and still reaches the
    // area check.
    EXPECT_TRUE(RenderAndCheckRestored(50, 1, 0, 64).IsFailed());
    EXPECT_TRUE(RenderAndCheckRestored(50, 1, 64, -1).IsFailed());
    EXPECT_TRUE(rig.seam.itemRenders.empty());
}

TEST_F(ItemIconRendererTest, PendingAndFailedAnswersKeepWhatTheyHave)
{
    // Textures of the model's groups not ready: Pending, the slots keep their models.
    rig.seam.groupTexturesReady = false;
    // The draw itself has happened here; only the copy into the atlas is held back.
    EXPECT_TRUE(RenderAndCheckRestored(50, 1).IsPending());
    EXPECT_TRUE(mainSlot.resource);
    EXPECT_FALSE(settings.sprite);
    rig.seam.groupTexturesReady = true;
    // The same slots are drawn again, now with their textures, and are reset because the sprite
    // was made.
    EXPECT_TRUE(RenderAndCheckRestored(50, 1).IsReady());
    EXPECT_FALSE(mainSlot.resource);

    // An item that is not available fails; a build still loading answers Pending.
    EXPECT_TRUE(RenderAndCheckRestored(99, 1).IsFailed());
    items.Add(80);
    // The fake returns this answer without filling the slot, so Render stops at the build.
    items.buildResult = &LoadResult::Pending();
    EXPECT_TRUE(RenderAndCheckRestored(80, 1).IsPending());
    items.buildResult = &LoadResult::Failed();
    EXPECT_TRUE(RenderAndCheckRestored(80, 1).IsFailed());
    // Targets that cannot be made: Pending.
    items.buildResult = &LoadResult::Ready();
    rig.pool.refuse = true;
    // The targets of the earlier render would be large enough for this icon, so they are dropped
    // to make the renderer ask the refusing pool.
    rig.owner.iconTargets = {};
    EXPECT_TRUE(RenderAndCheckRestored(80, 1).IsPending());
}

TEST_F(ItemIconRendererTest, TargetsGrowToTheLargerOfOldAndAsked)
{
    // 66 rounds up to 128 and 20 to 32.
    ASSERT_TRUE(renderer.EnsureTarget(2, 66, 20));
    EXPECT_EQ(rig.owner.iconTargets[2]->GetWidth(), 128);
    EXPECT_EQ(rig.owner.iconTargets[2]->GetHeight(), 32);
    // Only the height falls short. The width stays 128 although 10 alone would need 16, and 40
    // rounds up to 64.
    ASSERT_TRUE(renderer.EnsureTarget(2, 10, 40));
    EXPECT_EQ(rig.owner.iconTargets[2]->GetWidth(), 128);
    EXPECT_EQ(rig.owner.iconTargets[2]->GetHeight(), 64);
    EXPECT_EQ(rig.pool.released, std::vector<std::string>{"ObjectSprite2"});
    ASSERT_TRUE(renderer.EnsureTarget(2, 100, 60));
    // 100 x 60 fits into 128 x 64, so the pool is not asked a third time.
    EXPECT_EQ(rig.pool.acquired.size(), 2u);
}

}  // namespace
}  // namespace kor::config
