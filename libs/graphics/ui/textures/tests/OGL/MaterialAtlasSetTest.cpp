// The material atlas set on the test display: which atlas takes a list, material sets and their
// holders, the frame step that drops unused atlases, the release and rebuild of every atlas.
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/FakeAtlasOwner.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"

#include "core/testing/WaitFor.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using kor::core::testing::WaitFor;
using testing::FakeAtlasOwner;

MaterialRequest SetReq(std::int32_t material, std::int32_t t0 = -1, std::int32_t s0 = 0)
{
    MaterialRequest r;
    r.materialId = material;
    r.textureIds[0] = t0;
    r.sizes[0] = s0;
    return r;
}

class AtlasSetTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(CreateContext(false));
        m_device->deviceCaps.m_GLTextureCompressionS3TC = false;
        m_device->deviceCaps.m_GLTextureCompressionETC2 = false;
        set = std::make_unique<MaterialAtlasSet>(owner);
        AtlasDeviceFacts facts;
        facts.maxTextureSize = 16384;
        set->SetDeviceFacts(facts);
        for (std::int32_t id = 0; id < 50; ++id) {
            owner.SetDefinition(id, 100 + id, 64);
            owner.SetTextureAvailable(100 + id, 64, 3, 5);
        }
    }
    void TearDown() override
    {
        set.reset();
        ProgramTestFixture::TearDown();
    }

    MaterialSetRef Add(std::uint8_t kind, std::vector<MaterialRequest> list)
    {
        return MaterialAtlasSet::MakeSetHandle(set->AddToAtlases(kind, list));
    }

    FakeAtlasOwner owner;
    std::unique_ptr<MaterialAtlasSet> set;
};

TEST_F(AtlasSetTest, ListsFindTheAtlasThatHoldsOrTakesThem)
{
    EXPECT_FALSE(Add(0, {})->GetAtlas());
    EXPECT_EQ(set->CountAtlases(), 0);

    const MaterialSetRef first = Add(0, {SetReq(1, 101, 64), SetReq(2, 102, 64), SetReq(3, 103, 64)});
    ASSERT_TRUE(first->GetAtlas());
    EXPECT_EQ(first->GetSlotIndex(), 0);
    EXPECT_EQ(first->GetAtlas()->FindMaterial(1)->refCount, 1);
    const auto textures = first->GetAtlas()->GetTextureCount();

    // A subset: the same atlas, nothing placed, one more holder.
    const MaterialSetRef subset = Add(0, {SetReq(2, 102, 64)});
    EXPECT_EQ(subset->GetAtlas().Get(), first->GetAtlas().Get());
    EXPECT_EQ(first->GetAtlas()->GetTextureCount(), textures);
    EXPECT_EQ(first->GetAtlas()->FindMaterial(2)->refCount, 2);

    // Kind 1 never joins a kind 0 atlas, even with room.
    const MaterialSetRef other = Add(1, {SetReq(2, 102, 64)});
    ASSERT_TRUE(other->GetAtlas());
    EXPECT_NE(other->GetAtlas().Get(), first->GetAtlas().Get());
    EXPECT_EQ(other->GetAtlas()->GetLayoutKind(), 1);
    EXPECT_EQ(other->GetSlotIndex(), 1);
    EXPECT_EQ(set->CountAtlases(), 2);

    // Merge across atlases changes nothing; within one atlas it adds the missing materials.
    const std::size_t before = first->GetRequests().size();
    first->Merge(*other);
    EXPECT_EQ(first->GetRequests().size(), before);
    const MaterialSetRef more = Add(0, {SetReq(4, 104, 64), SetReq(1, 101, 64)});
    ASSERT_EQ(more->GetAtlas().Get(), first->GetAtlas().Get());
    first->Merge(*more);
    EXPECT_EQ(first->GetRequests().size(), before + 1);
    EXPECT_EQ(first->GetAtlas()->FindMaterial(4)->refCount, 2);
    EXPECT_EQ(first->GetAtlas()->FindMaterial(1)->refCount, 2);

    // An empty set takes another's contents whole.
    MaterialSetRef empty = MaterialAtlasSet::MakeSetHandle(MaterialSet());
    empty->Merge(*other);
    EXPECT_EQ(empty->GetAtlas().Get(), other->GetAtlas().Get());
    EXPECT_EQ(other->GetAtlas()->FindMaterial(2)->refCount, 2);
}

TEST_F(AtlasSetTest, SetsFromMaterialIdsTakeTheirDefinitionsLargestFirst)
{
    EXPECT_FALSE(set->CreateMaterialSet(0, {}));
    EXPECT_EQ(set->CountAtlases(), 0);

    const MaterialSetRef none = set->CreateMaterialSet(0, {-1});
    ASSERT_TRUE(none);
    ASSERT_EQ(none->GetRequests().size(), 1u);
    EXPECT_EQ(none->GetRequests()[0], MaterialRequest{});

    // Sizes (256, 256, 0) and (512, 0, 0): keys 131,072 and 262,144, the second first.
    owner.SetDefinition(60, 160, 256, 161, 256);
    owner.SetDefinition(61, 162, 512);
    const MaterialSetRef sized = set->CreateMaterialSet(0, {60, 61});
    ASSERT_TRUE(sized);
    ASSERT_EQ(sized->GetRequests().size(), 2u);
    EXPECT_EQ(sized->GetRequests()[0].materialId, 61);
    EXPECT_EQ(sized->GetRequests()[1].materialId, 60);

    // An id past the table and a negative one take the default definition's textures.
    owner.m_definitions.defaultDefinition = owner.m_definitions.entries[3];
    const MaterialRequest fallback = BuildDefaultMaterialRequest(-1, owner.m_definitions.defaultDefinition);
    for (const std::int32_t id : {5000, -5}) {
        const MaterialSetRef defaulted = set->CreateMaterialSet(0, {id});
        ASSERT_TRUE(defaulted) << id;
        ASSERT_EQ(defaulted->GetRequests().size(), 1u);
        EXPECT_EQ(defaulted->GetRequests()[0].textureIds[0], fallback.textureIds[0]) << id;
        EXPECT_EQ(defaulted->GetRequests()[0].sizes[0], fallback.sizes[0]) << id;
    }

    // Kinds 0 and 1 never share an atlas.
    const MaterialSetRef kindZero = set->CreateMaterialSet(0, {1});
    const MaterialSetRef kindOne = set->CreateMaterialSet(1, {1});
    ASSERT_TRUE(kindZero->GetAtlas());
    ASSERT_TRUE(kindOne->GetAtlas());
    EXPECT_NE(kindZero->GetAtlas().Get(), kindOne->GetAtlas().Get());
    EXPECT_EQ(kindOne->GetAtlas()->GetLayoutKind(), 1);
}

TEST_F(AtlasSetTest, LayoutBServesKindOneWhileTexturingIsOne)
{
    AtlasDeviceFacts facts;
    facts.performanceTier = 1;
    facts.vendor = render::GpuVendor::NVIDIA;
    facts.maxTextureSize = 8192;
    set->SetDeviceFacts(facts);
    owner.m_texturing = 1;
    const MaterialSetRef kindOne = Add(1, {SetReq(1, 101, 64)});
    const MaterialSetRef kindZero = Add(0, {SetReq(1, 101, 64)});
    EXPECT_EQ(kindOne->GetAtlas()->GetLayout(), MakeAtlasLayoutTiers()[2]);
    EXPECT_EQ(kindZero->GetAtlas()->GetLayout(), MakeAtlasLayoutTiers()[3]);
}

TEST_F(AtlasSetTest, SetsHoldTheirMaterialsAndUnheldAtlasesGoAtTheNextFrame)
{
    MaterialSetRef held = Add(0, {SetReq(1, 101, 64), SetReq(2, 102, 64)});
    ASSERT_TRUE(held->GetAtlas());
    weak_ptr<MaterialAtlas> atlas = held->GetAtlas();
    EXPECT_FALSE(held->AreAllLoaded());
    ASSERT_TRUE(WaitFor([&] {
        set->UpdateAtlases();
        return held->AreAllLoaded();
    }));
    EXPECT_EQ(set->GetPendingUploads(), 0u);

    // The last holder goes: at the next frame its materials leave, and the atlas, left with its
    // defaults and held by its slot alone, goes with them.
    held = {};
    EXPECT_FALSE(atlas.Expired());
    EXPECT_EQ(set->CountAtlases(), 1);
    set->UpdateAtlases();
    EXPECT_EQ(set->CountAtlases(), 0);
    EXPECT_TRUE(atlas.Expired());

    // A default set keeps an atlas of defaults only while it is held.
    MaterialSetRef defaults = set->CreateDefaultMaterialSet();
    ASSERT_TRUE(defaults->GetAtlas());
    EXPECT_TRUE(defaults->AreAllLoaded());
    set->UpdateAtlases();
    EXPECT_EQ(set->CountAtlases(), 1);
    defaults = {};
    set->UpdateAtlases();
    EXPECT_EQ(set->CountAtlases(), 0);
}

TEST_F(AtlasSetTest, UploadCountsAddUpAcrossAtlases)
{
    owner.m_budget = 0;  // nothing may start: every placed texture and block stays pending
    const MaterialSetRef a = Add(0, {SetReq(1, 101, 64), SetReq(2, 102, 64)});
    const MaterialSetRef b = Add(1, {SetReq(3, 103, 64)});
    set->UpdateAtlases();
    EXPECT_EQ(set->GetPendingUploads(), 0u + 2 + 2 + 1 + 1);
    EXPECT_EQ(set->GetPeakPendingUploads(), 6u);
}

TEST_F(AtlasSetTest, AListNoAtlasTakesStillReportsLoadedButTellsWhy)
{
    // A texture larger than any grid: no atlas of any slot takes it.
    const MaterialSetRef lost = Add(0, {SetReq(1, 101, 1 << 15)});
    EXPECT_FALSE(lost->GetAtlas());
    EXPECT_EQ(lost->GetSlotIndex(), -1);
    EXPECT_TRUE(lost->AreAllLoaded());
    EXPECT_TRUE(lost->HasPlacementFailed());
    // The new atlases it tried stay empty in their slots and go at the next frame.
    EXPECT_EQ(set->CountAtlases(), MaterialAtlasSet::kSlots);
    set->UpdateAtlases();
    EXPECT_EQ(set->CountAtlases(), 0);
    EXPECT_FALSE(Add(0, {SetReq(2, 102, 64)})->HasPlacementFailed());
}

TEST_F(AtlasSetTest, ReleasedAtlasesReportNotLoadedUntilUploadedAgain)
{
    const MaterialSetRef held = Add(0, {SetReq(1, 101, 64)});
    ASSERT_TRUE(WaitFor([&] {
        set->UpdateAtlases();
        return held->AreAllLoaded();
    }));
    set->ReleaseAtlases();
    EXPECT_EQ(held->GetAtlas()->GetAtlasTexture()->GetGLName(), 0u);
    set->RebuildAtlases();
    EXPECT_FALSE(held->AreAllLoaded());
    EXPECT_NE(held->GetAtlas()->GetAtlasTexture()->GetGLName(), 0u);
    ASSERT_TRUE(WaitFor([&] {
        set->UpdateAtlases();
        return held->AreAllLoaded();
    }));
}

TEST_F(AtlasSetTest, TheManagerReleasesAndRebuildsItsAtlasesForTheOptions)
{
    kor::graphics::testing::FakeSpriteTextures spriteTextures;
    float now = 0;
    TextureManager manager(spriteTextures, [&] { return now; });
    MaterialDefinitionList definitions = owner.m_definitions;
    manager.SetReferences(&definitions, nullptr, nullptr);
    MaterialAtlasSet& atlases = manager.GetAtlasSet();
    const MaterialSetRef held = atlases.CreateMaterialSet({{1, &definitions.entries[1]}, {2, &definitions.entries[2]}});
    ASSERT_TRUE(held && held->GetAtlas());
    EXPECT_FALSE(atlases.CreateMaterialSet({}));
    EXPECT_EQ(held->GetAtlas()->GetFormatFlags() & 0x10, 0x10u);
    manager.SetTexturing(2);
    manager.ReleaseTextureAtlases();
    manager.RebuildTextureAtlases();
    EXPECT_NE(held->GetAtlas()->GetAtlasTexture()->GetGLName(), 0u);
    // The awaited ids leave the list once their atlas reports them loaded (no data here: not yet).
    manager.AwaitMaterials({1, 2});
    manager.UpdateFrame();
    EXPECT_EQ(atlases.GetAwaited().size(), 2u);
}

TEST_F(AtlasSetTest, TheManagerLoadsMaterialsFromItsProviderAndDropsThemFromTheAwaitedList)
{
    // Raw textures of 64 texels with three levels in archive 54, for materials 1 and 2.
    testing::FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    raw.id = 54;
    Kx5TextureDataProvider provider(store, dds, ktx, raw, sprites);
    for (std::uint32_t id : {101u, 102u})
        store.SetGroup(54, id, testing::MakeRawGroup(3, 64, 64, std::vector<std::uint8_t>(4 * (4096 + 1024 + 256), 9)));
    kor::graphics::testing::FakeSpriteTextures spriteTextures;
    float now = 0;
    TextureManager manager(spriteTextures, [&] { return now; });
    MaterialDefinitionList definitions = owner.m_definitions;
    manager.SetReferences(&definitions, &store, &provider);
    MaterialAtlasSet& atlases = manager.GetAtlasSet();
    const MaterialSetRef held = atlases.CreateMaterialSet({{1, &definitions.entries[1]}, {2, &definitions.entries[2]}});
    ASSERT_TRUE(held && held->GetAtlas());
    manager.AwaitMaterials({1, 2, 3});
    EXPECT_EQ(manager.GetUploadBudget(), 128u);
    // Loaded ids leave the list one frame after their atlas reports them; 3 (never placed) stays.
    ASSERT_TRUE(WaitFor([&] {
        manager.UpdateFrame();
        return held->AreAllLoaded();
    }));
    manager.UpdateFrame();
    EXPECT_EQ(atlases.GetAwaited(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(store.RequestCount(54, 101), 1);
    EXPECT_EQ(manager.GetDataCache().Size(), 2u);
    // 10 s after the last addition the rest goes too.
    now += 10.5f;
    manager.UpdateFrame();
    EXPECT_TRUE(atlases.GetAwaited().empty());
}

}  // namespace
}  // namespace kor::graphics
