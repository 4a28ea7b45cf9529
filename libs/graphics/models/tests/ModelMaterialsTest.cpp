#include "graphics/models/Model.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/view/MaterialList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using testing::GeometryBuilder;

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
        m.valueP = 0x1C8;
        m.valueK[0] = c.k1;
        m.valueK[1] = 2.0f;
        m.valueK[2] = c.k3;
        PrimitiveProgramSet set;
        set.m_materialFlags |= (1ull << 10) | (1ull << 20);
        float refraction[4] = {9, 9, 9, 64};
        MaterialDrawFlags::Set(set, refraction, m, c.vertexAlphas);
        EXPECT_EQ(set.m_alphaMode, c.alphaMode);
        EXPECT_EQ(set.m_alphaThreshold, c.modeN == 1 ? 0xC8 : 0);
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
    EXPECT_EQ(set.m_materialFlags, (1ull << 0) | (1ull << 7) | (1ull << 8) | (1ull << 12));
    EXPECT_EQ(DerivePrimitiveDrawFlags(0xF0, set.m_materialFlags), 0xF3u);
    EXPECT_EQ(DeriveVertexBatchFlags(set.m_materialFlags, 0), (1u << 4) | (1u << 5));
    EXPECT_EQ(DeriveVertexBatchFlags(0, 2), 1u << 3);
    EXPECT_EQ(DeriveVertexBatchFlags(0, 0), 0u);
}

struct ModelMaterialsFixture : ::testing::Test {
    testing::FakeModelDevice device;
    std::unique_ptr<Model> owned = std::make_unique<Model>();
    Model& model = *owned;
    MaterialList list;

    void SetUp() override
    {
        std::vector<RenderMaterial> entries(300);
        for (std::int32_t i = 0; i < 300; i += 3)
            entries[static_cast<std::size_t>(i)] = TexturedMaterial(i);
        RenderMaterial fallback = TexturedMaterial(-1);
        fallback.textureA = 77;
        list.SetRenderMaterials(std::move(entries), fallback);
    }
    void TearDown() override
    {
        owned.reset();
        device.EndFrame();
        device.RunQueuedTasks();
    }

    LodPrimitive& AddCubePrimitive(std::vector<std::int32_t> materialIds, std::uint32_t flags = kPrimitiveFlag_Colours)
    {
        GeometryBuilder cube;
        cube.AddCube(1.0f);
        for (std::uint32_t v = 0; v < cube.Level().size(); ++v)
            cube.SetColour(v, 0x1234, 128);
        auto data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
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
    for (const LodPrimitive* fallbackUser : {&far, &none, &invalid}) {
        ASSERT_EQ(fallbackUser->materialRecords.size(), 1u);
        EXPECT_EQ(fallbackUser->materialRecords[0].materialId, -1);
        EXPECT_EQ(fallbackUser->materialRecords[0].textureIds[0], 77);
    }
    // Flag T gives batch-flags bit 3 on every vertex.
    for (const ModelVertex& v : known.data->geometry->vertices)
        EXPECT_EQ(v.batchFlags, 1u << 3);
}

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

TEST_F(ModelMaterialsFixture, ZeroBatchFlagsKeepTheVertices)
{
    RenderMaterial plain;
    plain.present = 1;
    plain.index = 0;
    plain.valueK[1] = 1.0f;
    list.SetRenderMaterials({plain}, plain);
    LodPrimitive& primitive = AddCubePrimitive({0});
    for (ModelVertex& v : primitive.data->geometry->vertices)
        v.batchFlags = 0x40;
    model.ResolveMaterials(&list);
    for (const ModelVertex& v : primitive.data->geometry->vertices)
        EXPECT_EQ(v.batchFlags, 0x40);
}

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
    group.drawRanges.push_back({0, 12, 9});
    model.CollectMaterialIds(ids);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[3], 9);
    EXPECT_EQ(ids[4], 12);
}

TEST_F(ModelMaterialsFixture, GroupAlphaModeZeroBecomesBlended)
{
    MeshGroup& group = model.AddMeshGroup();
    group.drawRanges.push_back({0, 3, -1});
    model.ResolveMaterials(&list);
    ASSERT_EQ(group.materialRecords.size(), 1u);
    EXPECT_EQ(group.materialRecords[0].materialId, 3);
    MeshGroupProgramSet set;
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
    EXPECT_GT(std::abs(v.litColour[0] - v.litColour[2]), 1);
}

}  // namespace
}  // namespace kor::graphics
