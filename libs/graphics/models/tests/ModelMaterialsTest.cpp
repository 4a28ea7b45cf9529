/*
 * Checks how the entries of a material list become draw settings, draw classes, vertex colours and
 * atlas slots on a model's primitives and groups. Except for the first test, the cases share a
 * fixture with a fake device, a model and a partly loaded list. ResolveMaterials gives primitives
 * and groups their material records, then ApplyMaterials has an atlas place those records and
 * writes the slots into vertices, so resolving has to come first. ApplyMaterialSettings and
 * MergeRenderGroups form a second path, which sorts by draw class and joins compatible groups. A
 * fake slot provider keeps the expected slots simple enough to work out by hand.
 */
#include "graphics/models/Model.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/MaterialList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <map>
#include <span>
#include <vector>

namespace kor::graphics {
namespace {

using testing::GeometryBuilder;

// The texture id is derived from the index so that a record shows which material it came from:
// index 3 gives texture 103. Flag T is set as well, which later appears as material flag bit 9 and
// vertex batch bit 3.
RenderMaterial TexturedMaterial(std::int32_t index)
{
    RenderMaterial m;
    m.present = 1;
    m.index = index;
    m.textureSize = 128;
    m.flagsA[0] = true;
    m.textureA = 100 + index;
    m.flagT = true;
    m.valueK[1] = 1.0f;
    m.byteM = 1;
    return m;
}

// The table covers both sources of the alpha mode. With vertex alphas the result is 2 when
// valueK[0] and valueK[2] are both zero and 0 otherwise, whatever modeN says; without them modeN
// is passed through.
TEST(MaterialDrawFlagsSet, AlphaModeAndFlagBits)
{
    struct Case {
        bool vertexAlphas;
        std::uint8_t modeN;
        float k1;
        float k3;
        std::uint8_t alphaMode;
    };
    const Case cases[] = {
        {true, 0, 0.0f, 0.0f, 2}, {true, 1, 0.5f, 0.0f, 0}, {true, 0, 0.0f, 0.25f, 0},
        {false, 1, 0.0f, 0.0f, 1}, {false, 0, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        RenderMaterial m = TexturedMaterial(1);
        m.modeN = c.modeN;
        // Wider than a byte on purpose: only the low byte, 0xC8, is expected as the threshold.
        m.valueP = 0x1C8;
        m.valueK[0] = c.k1;
        m.valueK[1] = 2.0f;
        m.valueK[2] = c.k3;
        PrimitiveProgramSet set;
        // These two bits are present before the call, so the test can tell a set that is updated
        // from one that is overwritten.
        set.m_materialFlags |= (1ull << 10) | (1ull << 20);
        float refraction[4] = {9, 9, 9, 64};
        MaterialDrawFlags::Set(set, refraction, m, c.vertexAlphas);
        EXPECT_EQ(set.m_alphaMode, c.alphaMode);
        // The threshold follows the material's modeN, not the resulting alpha mode: the second
        // case ends in mode 0 and still has 0xC8.
        EXPECT_EQ(set.m_alphaThreshold, c.modeN == 1 ? 0xC8 : 0);
        // The constant is divided by valueK[1], here 2, which gives about 0.50015. The 64 in the
        // last element has to survive the call.
        EXPECT_FLOAT_EQ(refraction[1], 1.000293f / 2.0f);
        EXPECT_EQ(refraction[3], 64.0f);
        // Bit 9 (flag T) set, bits 10 and 20 kept, shadow bits 7 and 8 cleared (C2, C3 false).
        EXPECT_EQ(set.m_materialFlags, (1ull << 9) | (1ull << 10) | (1ull << 20));
    }
    RenderMaterial layered;
    layered.layout = 1;
    layered.flagsA[1] = true;  // ignored for the layered layout
    layered.flagC2 = layered.flagC3 = true;
    layered.flagC20 = true;
    PrimitiveProgramSet set;
    float refraction[4] = {};
    MaterialDrawFlags::Set(set, refraction, layered, false);
    // Layout 1 gives bit 0, C2 and C3 give bits 7 and 8, and C20 gives bit 12. Bit 5, which
    // flagsA[1] gives to a material that is not layered, stays clear.
    EXPECT_EQ(set.m_materialFlags, (1ull << 0) | (1ull << 7) | (1ull << 8) | (1ull << 12));
    // The 0xF0 passed in is kept and the two lowest bits are added to it.
    EXPECT_EQ(DerivePrimitiveDrawFlags(0xF0, set.m_materialFlags), 0xF3u);
    EXPECT_EQ(DeriveVertexBatchFlags(set.m_materialFlags, 0), (1u << 4) | (1u << 5));
    // A second argument of 2 gives bit 3 without any material flag, the same bit that flag T leads
    // to.
    EXPECT_EQ(DeriveVertexBatchFlags(0, 2), 1u << 3);
    EXPECT_EQ(DeriveVertexBatchFlags(0, 0), 0u);
}

// Common state for the material tests. The device is declared before the model and so outlives it,
// which matters because parts of a destroyed model can wait for the device's frame end before they
// are freed.
struct ModelMaterialsFixture : ::testing::Test {
    testing::FakeModelDevice device;
    std::unique_ptr<Model> owned = std::make_unique<Model>();
    // Bound once to the first model. A test that assigns a new model to owned must not use this
    // reference or AddCubePrimitive afterwards, since both would reach the destroyed one.
    Model& model = *owned;
    MaterialList list;

    void SetUp() override
    {
        // Only indices 0, 3, 6 and so on up to 297 are loaded. Id 4 is therefore inside the list
        // but not loaded, while 5000 is outside it; the tests use both.
        std::vector<RenderMaterial> entries(300);
        for (std::int32_t i = 0; i < 300; i += 3)
            entries[static_cast<std::size_t>(i)] = TexturedMaterial(i);
        RenderMaterial fallback = TexturedMaterial(-1);
        // 77 cannot come from a loaded entry, whose textures start at 100, so finding it in a
        // record proves that the default material was used.
        fallback.textureA = 77;
        list.SetRenderMaterials(std::move(entries), fallback);
    }
    // The order matters: destroying the model can leave parts pending, EndFrame then hands them
    // over as queued tasks, and running the queue frees them before the next test starts.
    void TearDown() override
    {
        owned.reset();
        device.EndFrame();
        device.RunQueuedTasks();
    }

    // Adds a decoded cube to the model's first LOD mesh, creating that mesh if needed, with one
    // draw range over all indices for each id. An empty list gives a primitive without ranges. The
    // mesh holds its primitives by pointer, so the returned reference stays usable when more are
    // added or the mesh is sorted.
    LodPrimitive& AddCubePrimitive(std::vector<std::int32_t> materialIds, std::uint32_t flags = kPrimitiveFlag_Colours)
    {
        GeometryBuilder cube;
        cube.AddCube(1.0f);
        for (std::uint32_t v = 0; v < cube.Level().size(); ++v)
            cube.SetColour(v, 0x1234, 128);
        auto data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_EQ(data->geometry->Decode(cube.PrimitiveBlock(), flags, cube.Level()), PrimitiveDecode::Ok);
        LodMesh& mesh = model.lodMeshes.empty() ? model.AddLodMesh() : *model.lodMeshes.front();
        LodPrimitive& primitive = mesh.AddPrimitive(data);
        primitive.flags = flags;
        const auto indexCount = static_cast<std::uint32_t>(data->geometry->indices.size());
        for (std::int32_t id : materialIds)
            primitive.drawRanges.push_back({0, id, -1, -1, 64, 0, indexCount, 0, 0});
        return primitive;
    }
};

TEST_F(ModelMaterialsFixture, ResolveTakesTheFirstRangesMaterialOrTheDefault)
{
    // Set by hand because the geometry was decoded outside the model's own loading, so that the
    // move to MaterialsResolved can be observed.
    model.loadState = static_cast<std::uint8_t>(ModelLoadState::Decoded);
    LodPrimitive& known = AddCubePrimitive({3});
    LodPrimitive& far = AddCubePrimitive({5000});
    LodPrimitive& none = AddCubePrimitive({});
    LodPrimitive& invalid = AddCubePrimitive({4});  // not a loaded entry
    model.ResolveMaterials(&list);
    EXPECT_EQ(model.GetLoadState(), ModelLoadState::MaterialsResolved);
    ASSERT_EQ(known.materialRecords.size(), 1u);
    EXPECT_EQ(known.materialRecords[0].materialId, 3);
    EXPECT_EQ(known.materialRecords[0].textureIds[0], 103);
    EXPECT_EQ(known.materialRecords[0].textureSizes[0], 128);
    // Three different reasons lead to the same default record: an id past the end of the list, no
    // range at all, and an entry that is not loaded.
    for (const LodPrimitive* fallbackUser : {&far, &none, &invalid}) {
        ASSERT_EQ(fallbackUser->materialRecords.size(), 1u);
        EXPECT_EQ(fallbackUser->materialRecords[0].materialId, -1);
        EXPECT_EQ(fallbackUser->materialRecords[0].textureIds[0], 77);
    }
    // Flag T gives batch-flags bit 3 on every vertex.
    for (const ModelVertex& v : known.data->geometry->vertices)
        EXPECT_EQ(v.batchFlags, 1u << 3);
    // The draw settings stay on the primitive for its submission.
    EXPECT_NE(known.programSet.m_materialFlags & (std::uint64_t{1} << 9), 0u);  // flag T
    EXPECT_EQ(known.programSet.m_materialSwitch, 1);
    EXPECT_FLOAT_EQ(known.refraction[1], 1.000293f);
}

// With an empty list every id falls back to the default, and this default has no present mark.
// Resolving must then write nothing, neither a record nor batch flags.
TEST_F(ModelMaterialsFixture, DefaultThatIsNotValidLeavesPrimitivesAlone)
{
    list.SetRenderMaterials({}, RenderMaterial{});
    LodPrimitive& primitive = AddCubePrimitive({2});
    for (ModelVertex& v : primitive.data->geometry->vertices)
        v.batchFlags = 0x40;
    model.ResolveMaterials(&list);
    EXPECT_TRUE(primitive.materialRecords.empty());
    for (const ModelVertex& v : primitive.data->geometry->vertices)
        EXPECT_EQ(v.batchFlags, 0x40);
}

// The material is valid but has neither flag T nor shadow flags, so the derived batch flags are 0.
// Resolving then skips the vertex write instead of storing the 0, and the earlier 0x40 remains.
TEST_F(ModelMaterialsFixture, ZeroBatchFlagsKeepTheVertices)
{
    RenderMaterial plain;
    plain.present = 1;
    plain.index = 0;
    // The refraction value is divided by this field, so it is given a non-zero value.
    plain.valueK[1] = 1.0f;
    list.SetRenderMaterials({plain}, plain);
    LodPrimitive& primitive = AddCubePrimitive({0});
    for (ModelVertex& v : primitive.data->geometry->vertices)
        v.batchFlags = 0x40;
    model.ResolveMaterials(&list);
    for (const ModelVertex& v : primitive.data->geometry->vertices)
        EXPECT_EQ(v.batchFlags, 0x40);
}

// Both material ids of a range are collected, and -1 counts as an id like the others. The two
// cubes name 7, 3 and -1 several times, yet the list holds each once.
TEST_F(ModelMaterialsFixture, CollectMaterialIdsSortsAndDropsDuplicates)
{
    AddCubePrimitive({7, 3});
    AddCubePrimitive({7, -1});
    MaterialIdList ids;
    model.CollectMaterialIds(ids);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], 7);
    MeshGroup& group = model.AddMeshGroup();
    // The second and third values are both material ids, so this single range adds 12 and 9.
    group.drawRanges.push_back({0, 12, 9});
    // The list from the first call is passed in again; the result must still be sorted and free of
    // repeats: -1, 3, 7, 9, 12.
    model.CollectMaterialIds(ids);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[3], 9);
    EXPECT_EQ(ids[4], 12);
}

// The draw class follows the material's modeN. Parts are added in an order that differs from the
// expected one, so a merge that did not sort would fail.
TEST_F(ModelMaterialsFixture, MaterialSettingsGiveDrawClassesAndTheBuildSortsByThem)
{
    std::vector<RenderMaterial> entries(3);
    for (std::uint8_t i = 0; i < 3; ++i) {
        entries[i] = TexturedMaterial(i);
        entries[i].modeN = static_cast<std::uint8_t>(2 - i);  // material 0 draws in class 2
    }
    RenderMaterial fallback = TexturedMaterial(-1);
    fallback.modeN = 1;
    list.SetRenderMaterials(std::move(entries), fallback);

    // (material, first range type) per primitive and per group, in decode order.
    const auto withType = [](LodPrimitive& primitive, std::uint8_t type) -> LodPrimitive& {
        primitive.drawRanges.front().type = type;
        return primitive;
    };
    LodPrimitive& class2 = withType(AddCubePrimitive({0}), 0);
    LodPrimitive& class0Type5 = withType(AddCubePrimitive({2}), 5);
    LodPrimitive& class1 = withType(AddCubePrimitive({1}), 0);
    LodPrimitive& class0Type3 = withType(AddCubePrimitive({2}), 3);
    const auto addGroup = [this](std::int32_t material, int type) -> MeshGroup& {
        MeshGroup& group = model.AddMeshGroup();
        // A negative type means a group without ranges, which has to take its class from the
        // default material.
        if (type >= 0)
            group.drawRanges.push_back({static_cast<std::uint8_t>(type), material, -1});
        return group;
    };
    MeshGroup& groupClass0 = addGroup(2, 4);
    MeshGroup& groupDefault = addGroup(-1, -1);  // no ranges: the default material's class 1
    MeshGroup& groupClass0NoType = addGroup(2, 0);

    // Sets the draw classes only from the materials; the order of primitives and groups does not
    // change until MergeRenderGroups runs, so classes have to be applied first.
    model.ApplyMaterialSettings(&list);
    EXPECT_EQ(class2.drawClass, 2);
    EXPECT_EQ(class1.drawClass, 1);
    EXPECT_EQ(class0Type5.drawClass, 0);
    EXPECT_EQ(groupDefault.drawClass, 1);

    // Settings that keep the groups apart, so that the sort shows alone.
    groupClass0.groupSettings[1] = 2;
    groupDefault.groupSettings[1] = 3;
    model.MergeRenderGroups(nullptr);
    // Class decides first, then the type of the first range: the type 3 primitive was added last
    // but comes before type 5 of the same class.
    const std::vector<const LodPrimitive*> primitives = {&class0Type3, &class0Type5, &class1, &class2};
    ASSERT_EQ(model.lodMeshes[0]->primitives.size(), primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i)
        EXPECT_EQ(model.lodMeshes[0]->primitives[i].get(), primitives[i]) << i;
    const std::vector<const MeshGroup*> groups = {&groupClass0NoType, &groupClass0, &groupDefault};
    ASSERT_EQ(model.meshGroups.size(), groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(model.meshGroups[i].get(), groups[i]) << i;

    // Groups the merge test accepts join the first of them in draw order, ranges in that order.
    groupClass0.groupSettings[1] = groupClass0NoType.groupSettings[1];
    // groupClass0 is absorbed here and leaves the model, so its reference must not be used below
    // this call. Its range of type 4 is appended behind the range that the receiving group already
    // had.
    model.MergeRenderGroups(nullptr);
    ASSERT_EQ(model.meshGroups.size(), 2u);
    EXPECT_EQ(model.meshGroups[0].get(), &groupClass0NoType);
    ASSERT_EQ(groupClass0NoType.drawRanges.size(), 2u);
    EXPECT_EQ(groupClass0NoType.drawRanges[1].type, 4);
    EXPECT_EQ(model.meshGroups[1].get(), &groupDefault);

    // Blended groups of settings a, b, a: the first takes nothing past the second, which it
    // refuses, so the third stays behind the second.
    model.meshGroups.clear();
    std::vector<MeshGroup*> blended;
    // All three groups get the same class and first type, so sorting leaves them in the order they
    // were added and only the merge rule is tested. Order counts for blended groups because the
    // result of blending depends on what was drawn before.
    for (int settings : {5, 6, 5}) {
        MeshGroup& group = addGroup(2, 1);
        group.drawClass = 0;
        group.programSet.m_alphaMode = 2;
        group.groupSettings[1] = static_cast<std::uint8_t>(settings);
        blended.push_back(&group);
    }
    model.MergeRenderGroups(nullptr);
    ASSERT_EQ(model.meshGroups.size(), 3u);
    for (std::size_t i = 0; i < blended.size(); ++i)
        EXPECT_EQ(model.meshGroups[i].get(), blended[i]) << i;
}

// Groups that share one draw must find all their textures in one atlas, so the merge has to ask
// the texture manager as well as compare settings.
TEST_F(ModelMaterialsFixture, GroupsWhoseMaterialsNeedTwoAtlasesStayApart)
{
    testing::FakeSpriteTextures sprites;
    TextureManager textures(sprites, [] { return 0.0f; });
    AtlasDeviceFacts facts;
    facts.maxTextureSize = 4096;
    textures.GetAtlasSet().SetDeviceFacts(facts);
    // The sizes below rely on this layout. If the atlas side were different, the large texture
    // might fit beside the small one and the groups would rightly merge.
    ASSERT_EQ(textures.GetAtlasSet().GetLayoutForDevice().layoutA.AtlasSide(), 1024u);
    // Groups of equal settings drawing materials 1, 2 and 1 again; 2's texture takes a whole atlas.
    const auto addGroup = [this](std::int32_t material, std::int32_t size) {
        MeshGroup& group = model.AddMeshGroup();
        group.drawRanges.push_back({0, material, -1});
        // The records are filled by hand since ResolveMaterials does not run here; the merge reads
        // texture ids and sizes from them.
        MaterialRecord record;
        record.materialId = material;
        record.textureIds[0] = 10 + material;
        record.textureSizes[0] = size;
        group.materialRecords.push_back(record);
    };
    addGroup(1, 64);
    addGroup(2, 4096);
    addGroup(1, 64);
    model.MergeRenderGroups(&textures);
    ASSERT_EQ(model.meshGroups.size(), 2u);
    // The third group joined the first although the refused second group lay between them, which
    // the blended groups of the test above may not do. Both records are kept, even though they
    // name the same material.
    EXPECT_EQ(model.meshGroups[0]->materialRecords.size(), 2u);
    EXPECT_EQ(model.meshGroups[1]->materialRecords.at(0).materialId, 2);
    // Without a texture manager nothing is asked of an atlas.
    model.MergeRenderGroups(nullptr);
    EXPECT_EQ(model.meshGroups.size(), 1u);
}

// A group turns modeN 0 into alpha mode 2, unlike a primitive without vertex alphas, where 0 stays
// 0. Other modes pass through unchanged.
TEST_F(ModelMaterialsFixture, GroupAlphaModeZeroBecomesBlended)
{
    MeshGroup& group = model.AddMeshGroup();
    group.drawRanges.push_back({0, 3, -1});
    model.ResolveMaterials(&list);
    ASSERT_EQ(group.materialRecords.size(), 1u);
    EXPECT_EQ(group.materialRecords[0].materialId, 3);
    EXPECT_EQ(group.programSet.m_alphaMode, list.Lookup(3).modeN == 0 ? 2 : list.Lookup(3).modeN);
    EXPECT_EQ(group.groupSettings[0], list.Lookup(3).fieldQ1);
    MeshGroupProgramSet set;
    // All eight low bits start set so that the one cleared bit, bit 0, stands out. Flag T of the
    // material adds no bit 9 here, as it would for a primitive.
    set.m_materialFlags = 0xFF;
    std::uint8_t settings[2] = {};
    RenderMaterial m = TexturedMaterial(3);
    m.fieldQ1 = 4;
    m.fieldQ2 = 5;
    SetGroupMaterial(set, settings, m);
    EXPECT_EQ(set.m_alphaMode, 2);
    EXPECT_EQ(settings[0], 4);
    EXPECT_EQ(settings[1], 5);
    EXPECT_EQ(set.m_materialFlags, 0xFEu);
    m.modeN = 1;
    SetGroupMaterial(set, settings, m);
    EXPECT_EQ(set.m_alphaMode, 1);
}

TEST_F(ModelMaterialsFixture, ColoursBlendByTheRangesMaterial)
{
    RenderMaterial grey = TexturedMaterial(0);
    grey.extraByte6 = 255;
    // The default is the same grey material, so the unranged primitive differs only because it has
    // no range: the default's blend weight must not be applied to it.
    list.SetRenderMaterials({grey}, grey);
    LodPrimitive& blended = AddCubePrimitive({0});
    LodPrimitive& unranged = AddCubePrimitive({});
    model.ApplyMaterialColours(list);
    // Blended 255 / 256 towards grey: the three channels of every lit colour within 1.
    for (const ModelVertex& v : blended.data->geometry->vertices) {
        EXPECT_NEAR(v.litColour[0], v.litColour[1], 1);
        EXPECT_NEAR(v.litColour[1], v.litColour[2], 1);
    }
    // Without ranges the colours come from the palette unblended: not grey.
    const ModelVertex& v = unranged.data->geometry->vertices.front();
    // More than 1 apart is the exact opposite of the tolerance used for the grey vertices above.
    EXPECT_GT(std::abs(v.litColour[0] - v.litColour[2]), 1);
}

// An atlas that places materials in arrival order: material i of the atlas takes slot
// (i / 42) << 8 | i % 42, and one set serves a model while the atlas can hold its records
// (below 1,344).
class SlotAtlasFake final : public MaterialSlotProvider {
public:
    // When false, UpdateAtlasEntries refuses a common set, and ApplyMaterials builds sets for the
    // single parts instead.
    bool shareOneSet = true;
    // Maps a material id to its arrival position, counted from 0.
    std::map<std::int32_t, std::int32_t> placed;
    std::size_t recordsSeen = 0;

    bool UpdateAtlasEntries(std::span<const MaterialRecord> records) override
    {
        recordsSeen = records.size();
        // emplace leaves a known id alone, so a material keeps its position when it is seen again
        // and positions have no gaps. The size is read before the insertion, which makes the first
        // position 0.
        for (const MaterialRecord& record : records)
            placed.emplace(record.materialId, static_cast<std::int32_t>(placed.size()));
        return shareOneSet && placed.size() < 1344;
    }
    // Keeps the ids as they are handed in, repeats included, so that a test can compare exactly
    // what ApplyMaterials passed.
    kor::shared_ptr<ModelMaterialSet> BuildSet(std::span<const std::int32_t> sortedIds) override
    {
        auto set = ModelMaterialSet::Make();
        set->materialIds.assign(sortedIds.begin(), sortedIds.end());
        return set;
    }
    // The set is ignored because positions are common to the whole atlas. Returns false for a
    // material that was never placed and leaves slot as it was.
    bool GetSlot(const ModelMaterialSet&, std::int32_t materialId, std::uint16_t& slot) override
    {
        const auto it = placed.find(materialId);
        if (it == placed.end())
            return false;
        // Column in the low byte, row in the high byte: position 50 gives 50 / 42 = 1 and 50 % 42
        // = 8, so 0x0108.
        slot = static_cast<std::uint16_t>(((it->second / 42) << 8) | (it->second % 42));
        return true;
    }
};

TEST_F(ModelMaterialsFixture, ApplyWritesAtlasSlotsIntoBillboards)
{
    for (bool shared : {true, false}) {
        // Each pass needs a model that has not been through ApplyMaterials. From here on only
        // fresh may be used, as the fixture's model reference points at the destroyed one.
        owned = std::make_unique<Model>();
        Model& fresh = *owned;
        GeometryBuilder quads;
        for (int q = 0; q < 3; ++q)
            quads.AddQuad(testing::BuilderQuad{{0.0f, 0.0f, 0.0f}});
        MeshGroup& group = fresh.AddMeshGroup();
        ASSERT_TRUE(group.geometry->DecodeQuads(quads.GroupBlock()));
        // The three quads are equal, so a third of the indices belongs to each, and quad q starts
        // at index q * perQuad.
        const auto perQuad = static_cast<std::uint32_t>(group.geometry->indices.size() / 3);
        // Quad 0: textured material 3; quad 1: 4 (no texture, not loaded); quad 2: textured 6.
        group.drawRanges.push_back({0, 3, -1, -1, 64, 0, perQuad});
        group.drawRanges.push_back({0, 4, -1, -1, 64, perQuad, 2 * perQuad});
        group.drawRanges.push_back({0, 6, -1, -1, 64, 2 * perQuad, 3 * perQuad});
        fresh.loadState = static_cast<std::uint8_t>(ModelLoadState::Decoded);
        fresh.ResolveMaterials(&list);
        EXPECT_EQ(fresh.GetLoadState(), ModelLoadState::MaterialsResolved);

        SlotAtlasFake atlas;
        atlas.shareOneSet = shared;
        // Earlier materials fill the atlas past one row, so the slots carry a row.
        for (std::int32_t i = 0; i < 50; ++i)
            atlas.placed.emplace(1000 + i, i);
        // Resolving must already have made the group's record, because the atlas is given records,
        // not ranges. Only the first range's material has one, which is why material 6 is never
        // placed.
        fresh.ApplyMaterials(list, atlas, true);
        EXPECT_EQ(fresh.GetLoadState(), ModelLoadState::MaterialsApplied);
        // One shared set of the model's sorted ids, or the group's own set of both ids per range.
        ASSERT_EQ(fresh.materialSets.size(), 1u);
        const std::vector<std::int32_t> expectedIds =
            shared ? std::vector<std::int32_t>{-1, 3, 4, 6} : std::vector<std::int32_t>{-1, -1, -1, 3, 4, 6};
        EXPECT_EQ(fresh.materialSets.front()->materialIds, expectedIds);
        // Reads the vertex under the quad's first index and joins its two slot bytes, low byte
        // first, back into the 16-bit slot.
        const auto slotOf = [&](std::uint32_t quad) {
            const BillboardVertex& v = group.geometry->vertices[group.geometry->indices[quad * perQuad]];
            return static_cast<std::uint16_t>(v.materialSlot[0] | (v.materialSlot[1] << 8));
        };
        // The group's record (material 3) is the fiftieth placed: row 1, column 8.
        EXPECT_EQ(slotOf(0), (1 << 8) | 8);
        EXPECT_EQ(slotOf(1), 0);
        EXPECT_EQ(slotOf(2), 0);  // textured but never placed: no slot
    }
}

// A primitive's material flags follow its ranges' materials (flag T sets bit 9; A3 and A1 set bits
// 4 and 5 unless the primitive is layered; stale bits cleared; a material the list lacks adds
// nothing), and each range's atlas slot goes into the vertices its indices name.
TEST_F(ModelMaterialsFixture, ApplyMaterialFlagsFollowsTheRangesAndWritesTheirSlots)
{
    struct Case {
        bool layered;
        bool a1;
        bool a3;
        bool t;
        std::uint64_t bits;  // of 4, 5 and 9
    };
    const Case cases[] = {
        {false, false, false, false, 0},
        {false, true, false, true, (1ull << 5) | (1ull << 9)},
        {false, false, true, false, 1ull << 4},
        {true, true, true, true, 1ull << 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layered << c.a1 << c.a3 << c.t);
        // Eight entries with only index 3 filled: material 4 is within the list's bounds but not
        // loaded.
        std::vector<RenderMaterial> entries(8);
        entries[3] = TexturedMaterial(3);
        entries[3].flagsA[1] = c.a1;
        entries[3].flagsA[3] = c.a3;
        entries[3].flagT = c.t;
        list.SetRenderMaterials(std::move(entries), TexturedMaterial(-1));
        LodPrimitive& primitive = AddCubePrimitive({});
        PrimitiveGeometry& geometry = *primitive.data->geometry;
        // Faces 0-2 (vertices 0-11) draw material 3, faces 3-5 material 4, which the list lacks.
        primitive.drawRanges.push_back({0, 3, -1, -1, 64, 0, 18, 0, 12});
        primitive.drawRanges.push_back({0, 4, -1, -1, 64, 18, 36, 12, 24});
        // Bits 4, 5 and 9 start set to act as stale values that must be worked out anew. Bit 7 has
        // to be left alone, and bit 0 marks the primitive as layered.
        primitive.programSet.m_materialFlags = (1ull << 4) | (1ull << 5) | (1ull << 9) | (1ull << 7) |
                                               (c.layered ? 1ull : 0ull);
        // The default material has slot 5 here, so a lookup that wrongly used the default for the
        // missing material 4 would show up as 5 instead of 0.
        const MaterialSlotEntry slots[] = {{-1, 5}, {3, (2 << 8) | 7}};
        primitive.ApplyMaterialFlags(list, slots);
        const std::uint64_t mask = (1ull << 4) | (1ull << 5) | (1ull << 9);
        EXPECT_EQ(primitive.programSet.m_materialFlags & mask, c.bits);
        EXPECT_EQ(primitive.programSet.m_materialFlags & ~mask, (1ull << 7) | (c.layered ? 1ull : 0ull));
        // Goes through the indices, since the index position tells which range a vertex belongs
        // to: positions below 18 must read slot 0x0207, the rest 0.
        for (std::size_t k = 0; k < geometry.indices.size(); ++k) {
            const ModelVertex& v = geometry.vertices[geometry.indices[k]];
            const std::uint16_t slot = static_cast<std::uint16_t>(v.materialSlot[0] | (v.materialSlot[1] << 8));
            EXPECT_EQ(slot, k < 18 ? (2 << 8) | 7 : 0) << k;
        }
    }
}

// Through a model: with the slot provider's sets, every primitive takes its textured materials'
// slots; colours are left alone unless asked for.
TEST_F(ModelMaterialsFixture, ApplyWritesAtlasSlotsIntoPrimitives)
{
    LodPrimitive& primitive = AddCubePrimitive({});
    primitive.drawRanges.push_back({0, 3, -1, -1, 64, 0, 18, 0, 12});
    primitive.drawRanges.push_back({0, 4, -1, -1, 64, 18, 36, 12, 24});
    model.loadState = static_cast<std::uint8_t>(ModelLoadState::Decoded);
    // Creates the record for material 3, the first range's material; without it the atlas would
    // not place 3 and the slot would stay 0.
    model.ResolveMaterials(&list);
    SlotAtlasFake atlas;
    for (std::int32_t i = 0; i < 50; ++i)
        atlas.placed.emplace(1000 + i, i);
    model.ApplyMaterials(list, atlas, false);
    const PrimitiveGeometry& geometry = *primitive.data->geometry;
    const ModelVertex& textured = geometry.vertices[geometry.indices[0]];
    // Index position 20 lies in the second range, 18 to 36, which draws material 4.
    const ModelVertex& plain = geometry.vertices[geometry.indices[20]];
    // Material 3's record is the fiftieth placed: row 1, column 8; material 4 has no texture.
    EXPECT_EQ(textured.materialSlot[0], 8);
    EXPECT_EQ(textured.materialSlot[1], 1);
    EXPECT_EQ(plain.materialSlot[0] | plain.materialSlot[1], 0);
    EXPECT_EQ(model.GetLoadState(), ModelLoadState::MaterialsApplied);
}

// The vertices' batch flags follow the flags the applied materials leave: a later range's material
// with flag T gives every vertex bit 3, which the first range's material alone did not.
TEST_F(ModelMaterialsFixture, ApplyRewritesTheVertexBatchFlagsFromEveryRangesMaterial)
{
    std::vector<RenderMaterial> entries(8);
    entries[3] = TexturedMaterial(3);
    entries[3].flagT = false;
    entries[6] = TexturedMaterial(6);
    list.SetRenderMaterials(std::move(entries), TexturedMaterial(-1));
    LodPrimitive& primitive = AddCubePrimitive({});
    primitive.drawRanges.push_back({0, 3, -1, -1, 64, 0, 18, 0, 12});
    primitive.drawRanges.push_back({0, 6, -1, -1, 64, 18, 36, 12, 24});
    model.loadState = static_cast<std::uint8_t>(ModelLoadState::Decoded);
    model.ResolveMaterials(&list);
    // An alpha mode of 2 could give batch bit 3 by itself, so mode 0 is required for the bit to be
    // evidence of flag T.
    ASSERT_EQ(primitive.programSet.m_alphaMode, 0);
    for (const ModelVertex& v : primitive.data->geometry->vertices)
        ASSERT_EQ(v.batchFlags & (1u << 3), 0u) << "the first range's material has no flag T";
    SlotAtlasFake atlas;
    // Material 6 of the second range brings in flag T. The flags belong to the whole primitive, so
    // the vertices of the first range get bit 3 too.
    model.ApplyMaterials(list, atlas, false);
    for (const ModelVertex& v : primitive.data->geometry->vertices)
        EXPECT_EQ(v.batchFlags, 1u << 3);
}

}  // namespace
}  // namespace kor::graphics
