// Bookkeeping of material atlases without GPU textures: a managed atlas whose textures were never
// created (its owner is a fake) and the per-thread probe atlases.
#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/ui/textures/testing/FakeAtlasOwner.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using testing::FakeAtlasOwner;

AtlasLayout Tier(int tier) { return MakeAtlasLayoutTiers()[tier]; }

MaterialRequest Request(std::int32_t material, std::int32_t t0 = -1, std::int32_t s0 = 0, std::int32_t t1 = -1,
                        std::int32_t s1 = 0, std::int32_t t2 = -1, std::int32_t s2 = 0)
{
    MaterialRequest r;
    r.materialId = material;
    r.textureIds[0] = t0;
    r.sizes[0] = s0;
    r.textureIds[1] = t1;
    r.sizes[1] = s1;
    r.textureIds[2] = t2;
    r.sizes[2] = s2;
    return r;
}

class MaterialAtlasBookkeeping : public ::testing::Test {
protected:
    MaterialAtlasRef Make(const AtlasLayout& layout = Tier(0), AtlasDeviceCaps caps = {})
    {
        return MakeShared<MaterialAtlas>(&owner, 0, &slotMutex, layout, 0, 0, caps);
    }
    void ExpectInvariants(const MaterialAtlas& atlas) { EXPECT_EQ(atlas.CheckInvariants(), ""); }

    FakeAtlasOwner owner;
    std::recursive_mutex slotMutex;
};

TEST_F(MaterialAtlasBookkeeping, ANewAtlasHoldsTheFourDefaults)
{
    const MaterialAtlasRef atlas = Make();
    for (std::int32_t i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const AtlasTextureEntry* texture = atlas->FindTexture(-i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->refCount, -1);
        EXPECT_EQ(texture->state, 2);
        EXPECT_EQ(texture->x, (i - 1) * 8);
        EXPECT_EQ(texture->y, 0);
        EXPECT_EQ(texture->size, 64);
        const AtlasMaterialEntry* material = atlas->FindMaterial(-i);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->slot, i - 1);
        EXPECT_EQ(material->state, 2);
        std::uint16_t slot = 0xFFFF;
        EXPECT_TRUE(atlas->GetSlot(-i, slot));
        EXPECT_EQ(slot, i - 1);
    }
    EXPECT_EQ(atlas->GetUsedSlots(), 4);
    EXPECT_TRUE(atlas->IsPresent(-2));
    EXPECT_EQ(atlas->GetAllocator().GetAllocations().size(), 4u);
    std::uint16_t slot = 7;
    EXPECT_FALSE(atlas->GetSlot(5, slot));
    EXPECT_EQ(slot, 0);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, SettingsSlotsPackRowAndColumnAndRunOut)
{
    const MaterialAtlasRef atlas = Make();
    std::vector<MaterialRequest> list;
    for (std::int32_t id = 0; id < 1340; ++id)
        list.push_back(Request(id));
    ASSERT_TRUE(atlas->AddMaterials(list));
    EXPECT_EQ(atlas->GetUsedSlots(), 1344);
    std::uint16_t slot = 0;
    ASSERT_TRUE(atlas->GetSlot(1339, slot));  // slot 1,343: row 31, column 41
    EXPECT_EQ(slot, 0x1F29);
    ASSERT_TRUE(atlas->GetSlot(38, slot));  // slot 42
    EXPECT_EQ(slot, 0x0100);
    EXPECT_FALSE(atlas->AddMaterials({Request(5000)}));
    EXPECT_EQ(atlas->FindMaterial(5000), nullptr);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, AListThatDoesNotFitLeavesNothingBehind)
{
    const MaterialAtlasRef atlas = Make();
    ASSERT_TRUE(atlas->AddMaterials({Request(1, 10, 512)}));
    const auto allocations = atlas->GetAllocator().GetAllocations().size();
    // The second material's texture is larger than the grid.
    EXPECT_FALSE(atlas->AddMaterials({Request(2, 20, 256, 21, 128), Request(3, 30, 8192)}));
    EXPECT_EQ(atlas->FindMaterial(2), nullptr);
    EXPECT_EQ(atlas->FindMaterial(3), nullptr);
    EXPECT_EQ(atlas->FindTexture(20), nullptr);
    EXPECT_EQ(atlas->FindTexture(21), nullptr);
    EXPECT_EQ(atlas->GetAllocator().GetAllocations().size(), allocations);
    EXPECT_EQ(atlas->GetUsedSlots(), 5);
    EXPECT_NE(atlas->FindMaterial(1), nullptr);
    // The freed cells take the next placement.
    ASSERT_TRUE(atlas->AddMaterials({Request(4, 40, 256)}));
    EXPECT_EQ(atlas->FindTexture(40)->x, atlas->FindTexture(10)->x + 512 / 16 + 4);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, ASharedTextureIsPlacedOnceAndBothBlocksPointAtIt)
{
    const MaterialAtlasRef atlas = Make();
    ASSERT_TRUE(atlas->AddMaterials({Request(1, 7, 128, 8, 64), Request(2, 7, 128)}));
    EXPECT_EQ(atlas->GetAllocator().GetAllocations().size(), 4u + 2u);
    const PendingSettingsBlock* a = atlas->FindPendingBlock(1);
    const PendingSettingsBlock* b = atlas->FindPendingBlock(2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->block.bytes[0], b->block.bytes[0]);
    EXPECT_EQ(a->block.bytes[1], b->block.bytes[1]);
    EXPECT_EQ(a->block.bytes[8], 128 / 16);
    EXPECT_EQ(a->block.bytes[0], atlas->FindTexture(7)->x + 2);
    // Material 2 has no texture 1: the interior corner and size of default -2.
    EXPECT_EQ(b->block.bytes[2], 8 + 2);
    EXPECT_EQ(b->block.bytes[3], 0 + 2);
    EXPECT_EQ(b->block.bytes[9], 4);
    EXPECT_FALSE(atlas->FindTexture(7)->isNew);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, TheNinthBitOfACellGoesToByte31)
{
    const MaterialAtlasRef atlas = Make(Tier(3));
    // 262 cells + border put the next block's corner at column 298, its interior at 300.
    ASSERT_TRUE(atlas->AddMaterials({Request(1, 10, 262 * 16), Request(2, 11, 16)}));
    ASSERT_EQ(atlas->FindTexture(11)->x, 298);
    const PendingSettingsBlock* block = atlas->FindPendingBlock(2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->block.bytes[0], 44);
    EXPECT_EQ(block->block.bytes[31] & 0x3F, 0x01);
}

TEST_F(MaterialAtlasBookkeeping, HoldersKeepMaterialsAndTexturesUntilTheLastRelease)
{
    const MaterialAtlasRef atlas = Make();
    const MaterialRequest request = Request(1, 10, 256, 11, 128);
    ASSERT_TRUE(atlas->AddMaterials({request}));
    // Placed but never retained: not present, and a release neither counts nor queues it.
    EXPECT_FALSE(atlas->IsPresent(1));
    atlas->ReleaseMaterials(&request, 1);
    atlas->ProcessReleases();
    ASSERT_NE(atlas->FindMaterial(1), nullptr);
    EXPECT_EQ(atlas->FindTexture(10)->refCount, 0);

    const std::uint16_t corner = atlas->FindTexture(10)->x;
    atlas->Retain(request);
    atlas->Retain(request);
    EXPECT_TRUE(atlas->IsPresent(1));
    EXPECT_EQ(atlas->FindTexture(10)->refCount, 2);
    atlas->ReleaseMaterials(&request, 1);
    atlas->ProcessReleases();
    EXPECT_NE(atlas->FindMaterial(1), nullptr);
    atlas->ReleaseMaterials(&request, 1);
    EXPECT_NE(atlas->FindMaterial(1), nullptr);  // only queued
    atlas->ProcessReleases();
    EXPECT_EQ(atlas->FindMaterial(1), nullptr);
    EXPECT_EQ(atlas->FindTexture(10), nullptr);
    EXPECT_EQ(atlas->FindTexture(11), nullptr);
    EXPECT_EQ(atlas->GetUsedSlots(), 4);
    EXPECT_EQ(atlas->FindPendingBlock(1), nullptr);
    EXPECT_EQ(atlas->GetAllocator().GetAllocations().size(), 4u);
    // The cells are reused.
    ASSERT_TRUE(atlas->AddMaterials({Request(2, 20, 256)}));
    EXPECT_EQ(atlas->FindTexture(20)->x, corner);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, AReleaseAfterARefreshNeverTakesACountBelowZero)
{
    // Material 1 held once with texture 10; its definition changes to texture 12. The holder's request
    // still names 10, whose count the refresh already moved to 0: releasing it again must not make it
    // -1 (never removed, its cells taken for the atlas's life).
    owner.SetDefinition(1, 10, 256);
    const MaterialAtlasRef atlas = Make();
    const MaterialRequest held = Request(1, 10, 256);
    ASSERT_TRUE(atlas->AddMaterials({held}));
    atlas->RetainAll(&held, 1);
    owner.SetDefinition(1, 12, 128);
    ASSERT_TRUE(atlas->RefreshMaterial(1));
    EXPECT_EQ(atlas->FindTexture(10)->refCount, 0);
    EXPECT_EQ(atlas->FindTexture(12)->refCount, 1);
    atlas->ReleaseMaterials(&held, 1);
    EXPECT_EQ(atlas->FindTexture(10)->refCount, 0);
    atlas->ProcessReleases();
    EXPECT_EQ(atlas->FindTexture(10), nullptr);
    EXPECT_EQ(atlas->FindTexture(-1)->refCount, -1);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, RefreshFindsRoomForEveryNewTextureBeforeMovingCounts)
{
    owner.SetDefinition(1, 10, 256, 11, 256);
    const MaterialAtlasRef atlas = Make();
    const MaterialRequest held = Request(1, 10, 256, 11, 256);
    ASSERT_TRUE(atlas->AddMaterials({held}));
    atlas->RetainAll(&held, 1);
    // Texture 0 changes to one that fits, texture 1 to one that cannot fit the grid.
    owner.SetDefinition(1, 12, 128, 13, 8192);
    EXPECT_FALSE(atlas->RefreshMaterial(1));
    EXPECT_EQ(atlas->FindTexture(10)->refCount, 1);
    EXPECT_EQ(atlas->FindTexture(11)->refCount, 1);
    EXPECT_EQ(atlas->FindTexture(12), nullptr);
    const AtlasMaterialEntry* material = atlas->FindMaterial(1);
    EXPECT_EQ(material->textureIds[0], 10);
    EXPECT_EQ(material->textureIds[1], 11);
    ExpectInvariants(*atlas);
}

TEST_F(MaterialAtlasBookkeeping, CanFitAnswersSmallListsByArithmetic)
{
    // Grid 256, cell 16, border 2, largest 512: k = 4096 / 576 = 7, so up to 45 textures (n = 48 < 49).
    MaterialAtlas& probe = MaterialAtlas::GetForThread(Tier(0), 0, 0);
    EXPECT_EQ(&MaterialAtlas::GetForThread(Tier(3), 0, 1), &probe);
    EXPECT_EQ(probe.GetAtlasIndex(), -1);
    EXPECT_EQ(probe.GetFormatFlags() & 0x40, 0u);
    std::vector<MaterialRequest> list;
    for (std::int32_t i = 0; i < 45; ++i)
        list.push_back(Request(i, 100 + i, 512));
    EXPECT_TRUE(probe.CanFit(list.data(), list.size()));
    EXPECT_EQ(probe.GetTextureCount(), 4u);  // nothing placed
    list.push_back(Request(45, 145, 512));
    EXPECT_TRUE(probe.CanFit(list.data(), list.size()));
    EXPECT_EQ(probe.GetTextureCount(), 4u + 46u);  // placed tentatively
    EXPECT_EQ(probe.GetUsedSlots(), 4 + 46);

    // A test that fails empties the probe, defaults too; the next starts from an empty grid.
    std::vector<MaterialRequest> big;
    for (std::int32_t i = 0; i < 60; ++i)
        big.push_back(Request(1000 + i, 2000 + i, 512));
    EXPECT_FALSE(probe.CanFit(big.data(), big.size()));
    EXPECT_EQ(probe.GetTextureCount(), 0u);
    EXPECT_EQ(probe.GetMaterialCount(), 0u);
    EXPECT_EQ(probe.GetUsedSlots(), 0);
    EXPECT_TRUE(probe.GetAllocator().GetAllocations().empty());
}

TEST_F(MaterialAtlasBookkeeping, CanHoldTakesFewerRecordsThanSlotsThatFit)
{
    MaterialAtlas probe(nullptr, -1, nullptr, Tier(0), 0, 0, AtlasDeviceCaps{});
    // Records of one material place once, so the placement alone would take any number of them.
    std::vector<MaterialRequest> same(1343, Request(7, 70, 64));
    EXPECT_TRUE(probe.CanHold(same));
    same.push_back(Request(7, 70, 64));
    EXPECT_TRUE(probe.CanFit(same.data(), same.size()));
    EXPECT_FALSE(probe.CanHold(same));
    // Two textures of half the atlas side (with borders) do not fit one grid of 4,096 texels.
    EXPECT_TRUE(probe.CanHold({Request(1, 10, 2048), Request(2, 20, 64)}));
    EXPECT_FALSE(probe.CanHold({Request(1, 10, 2048), Request(3, 30, 2048)}));
}

TEST_F(MaterialAtlasBookkeeping, TheNarrowGridCountsOneCellLess)
{
    // Without a border, textures of 256: k = 256 x 16 / 256 = 16 on the full grid, 255 x 16 / 256 = 15
    // on the narrow one; n = 225 passes 16 x 16 but not 15 x 15.
    AtlasLayout layout = Tier(0);
    layout.border = 0;
    layout.borderCompressed = 0;
    AtlasDeviceCaps narrow;
    narrow.narrowGrid = true;
    MaterialAtlas wide(nullptr, -1, nullptr, layout, 0, 0, AtlasDeviceCaps{});
    MaterialAtlas reserved(nullptr, -1, nullptr, layout, 0, 0, narrow);
    std::vector<MaterialRequest> list;
    for (std::int32_t i = 0; i < 15 * 15 - 3; ++i)
        list.push_back(Request(i, 100 + i, 256));
    EXPECT_TRUE(wide.CanFit(list.data(), list.size()));
    EXPECT_EQ(wide.GetTextureCount(), 4u);
    reserved.CanFit(list.data(), list.size());
    EXPECT_NE(reserved.GetTextureCount(), 4u);  // went to placement
}

}  // namespace
}  // namespace kor::graphics
