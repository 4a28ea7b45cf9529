#include "graphics/models/Model.h"
#include "graphics/models/ModelLod.h"
#include "graphics/models/ModelScenePainter.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/ModelViewSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/PoseProviderDouble.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "hal/render/queries/GpuQuery.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// A pass that only names its type.
class ViewSubmitPass final : public FullscreenPass {
public:
    explicit ViewSubmitPass(std::uint32_t type) : FullscreenPass(type) {}
    void Render(Renderer&, render::DrawState&, EffectRegistry&, const RenderList&, BucketTable*) override {}
};

class ViewSubmitPrograms final : public PassProgramSource {
public:
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const render::VertexLayout&) override
    {
        ProgramHandle program = kor::MakeShared<ShaderProgram>(programType, mask, 0, 0);
        program->serial = ++asked;
        return program;
    }
    std::uint32_t asked = 0;
};

class ModelViewSubmitTest : public ::testing::Test {
protected:
    ModelViewSubmitTest()
    {
        for (std::uint32_t type : {PassType_ShadowMap, PassType_Geometry, PassType_ForwardLighting})
            m_passes.push_back(std::make_unique<ViewSubmitPass>(type));
        for (const auto& pass : m_passes)
            m_list.AddPass(pass.get());
        // Looking down +z from the origin.
        m_list.m_view.position = {0.0f, 0.0f, 0.0f};
        m_list.m_view.projection.m[1][1] = 1.0f;
        m_placement.world.m[3][2] = 1000.0f;
    }
    ~ModelViewSubmitTest() override
    {
        DrawList::ClearBuckets(m_tables);
        m_model.reset();
        m_device.EndFrame();
        m_device.RunQueuedTasks();
    }

    // A ready model of one level with one primitive over a box of half size 50.
    LodPrimitive& MakeReadyModel()
    {
        m_model = std::make_unique<Model>();
        kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        data->geometry->bounds.Grow({0.0f, 0.0f, 0.0f}, 50.0f);
        LodPrimitive& primitive = m_model->AddLodMesh().AddPrimitive(std::move(data));
        primitive.programSet.m_passMask = 0xFFFFFFFFu;
        for (int axis = 0; axis < 3; ++axis) {
            m_model->boundsMin[axis] = -50.0f;
            m_model->boundsMax[axis] = 50.0f;
        }
        m_model->loadState = Model::kReady;
        return primitive;
    }

    std::size_t Entries(std::uint32_t pass, std::uint32_t bucket) const { return m_tables[pass][bucket].entries.size(); }

    testing::FakeModelDevice m_device;
    std::vector<std::unique_ptr<ViewSubmitPass>> m_passes;
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    ViewSubmitPrograms m_programs;
    ModelViewPlacement m_placement;
    std::unique_ptr<Model> m_model;
};

// A ready opaque model goes to bucket 0 of each pass of the list, its items drawn with the
// placement's matrix and the model's draw block, which the drawn items refresh (telling the program
// that the model's vertices carry their map tiles).
TEST_F(ModelViewSubmitTest, AReadyModelFillsBucketZeroOfEveryPassOfTheList)
{
    LodPrimitive& primitive = MakeReadyModel();
    m_model->tilePositions = true;
    const ModelViewSubmitCounts counts =
        SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    EXPECT_EQ(counts.primitives, 3u);
    EXPECT_EQ(counts.entries, 3u);
    for (std::uint32_t pass : {PassType_ShadowMap, PassType_Geometry, PassType_ForwardLighting}) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(Entries(pass, 0), 1u);
        auto* item = dynamic_cast<ModelDrawItem*>(m_tables[pass][0].entries.front().item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->primitive, &primitive);
        EXPECT_EQ(item->modelMatrix.m[3][2], 1000.0f);
        ASSERT_TRUE(m_model->drawRecord);
        EXPECT_EQ(item->drawBlockUpload, &m_model->drawRecord->drawBlock);
        EXPECT_TRUE(item->tilePositions);
        EXPECT_NE(primitive.programSet.m_entries[pass].program.Get(), nullptr) << "each pass asked for its program";
    }
    EXPECT_EQ(Entries(PassType_Reflection, 0), 0u) << "a pass the list does not hold takes nothing";
    EXPECT_EQ(Entries(PassType_Query, 0), 0u);
}

// A model given its own ambient light hands it to every drawn item; one without it leaves them
// on the frame's.
TEST_F(ModelViewSubmitTest, AModelsOwnLightingGoesWithItsDrawItems)
{
    MakeReadyModel();
    for (const bool lit : {false, true}) {
        SCOPED_TRACE(lit);
        DrawList::ClearBuckets(m_tables);
        m_model->lighting.set = lit;
        m_model->lighting.rows[6] = {0.25f, 0.5f, 0.75f, 1.0f};
        SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
        for (std::uint32_t pass : {PassType_ShadowMap, PassType_Geometry, PassType_ForwardLighting}) {
            ASSERT_EQ(Entries(pass, 0), 1u);
            auto* item = dynamic_cast<ModelDrawItem*>(m_tables[pass][0].entries.front().item);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->lighting, lit ? &m_model->lighting : nullptr) << pass;
        }
    }
    // A copy does not take the source's light over.
    const Model copy(*m_model, true);
    EXPECT_FALSE(copy.lighting.set);
}

// The query pass takes parts only while the renderer holds queries for somebody: a model given
// queries then goes whole into the query bucket, each primitive measured by the query of its
// position, the set grown to the level's primitives; a model without them and without the
// occlusion material flag stays out.
TEST_F(ModelViewSubmitTest, AModelWithQueriesGoesToTheQueryBucketWhileQueriesAreHeld)
{
    LodPrimitive& first = MakeReadyModel();
    kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    data->geometry->bounds.Grow({0.0f, 0.0f, 0.0f}, 50.0f);
    LodPrimitive& second = m_model->lodMeshes[0]->AddPrimitive(std::move(data));
    second.programSet.m_passMask = 0xFFFFFFFFu;
    m_passes.push_back(std::make_unique<ViewSubmitPass>(PassType_Query));
    m_list.AddPass(m_passes.back().get());
    render::GpuQuerySet queries;
    queries.Initialise(render::GpuQuery::SamplesPassed, 0);
    m_placement.queries = &queries;

    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    EXPECT_EQ(Entries(PassType_Query, QueryPass::kQueryBucket), 0u) << "nobody holds a query: the pass idles";
    EXPECT_EQ(queries.GetCount(), 0u);

    const auto held = kor::MakeShared<OcclusionQueryBatch>();
    m_renderer.m_queryBatches.push_back(held);
    m_renderer.BeginFrame(0.0);
    ASSERT_NE(m_renderer.GetQueryMode(), 0);
    DrawList::ClearBuckets(m_tables);
    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    ASSERT_EQ(queries.GetCount(), 2u);
    const Bucket& bucket = m_tables[PassType_Query][QueryPass::kQueryBucket];
    ASSERT_EQ(bucket.entries.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        auto* item = dynamic_cast<ModelDrawItem*>(bucket.entries[i].item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->primitive, i == 0 ? &first : &second);
        EXPECT_EQ(item->query, queries.Get(i).Get());
    }

    DrawList::ClearBuckets(m_tables);
    m_placement.queries = nullptr;
    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
        EXPECT_EQ(Entries(PassType_Query, b), 0u) << b;
}

// Nothing goes in before the model is uploaded, without levels, without tables or without a
// program source; the same model submits once it is ready.
TEST_F(ModelViewSubmitTest, NothingIsSubmittedUntilTheModelIsReady)
{
    MakeReadyModel();
    m_model->loadState = Model::kUploadQueued;
    EXPECT_EQ(SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs).entries,
              0u);
    m_model->loadState = Model::kReady;
    EXPECT_EQ(SubmitModelToView(*m_model, m_placement, nullptr, m_renderer, m_list, m_registry, &m_programs).entries,
              0u);
    EXPECT_EQ(SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry).entries, 0u)
        << "the renderer has no shader manager";
    EXPECT_EQ(m_programs.asked, 0u);
    EXPECT_EQ(SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs).entries,
              3u);
    // A material set still loading holds back the whole model, its groups too.
    DrawList::ClearBuckets(m_tables);
    m_model->AddMeshGroup();
    m_model->materialSets.push_back(ModelMaterialSet::Make());
    const ModelViewSubmitCounts loading =
        SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    EXPECT_EQ(loading.entries, 0u);
    EXPECT_EQ(loading.primitives + loading.groups, 0u);
    m_model->materialSets.back()->allLoaded = true;
    EXPECT_GT(SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs).entries,
              0u);

    Model empty;
    empty.loadState = Model::kReady;
    EXPECT_EQ(SubmitModelToView(empty, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs).entries, 0u);
}

// A blended primitive goes to bucket 2 of the forward pass only among the list's colour passes;
// one whose material casts no shadow stays out of the shadow pass.
TEST_F(ModelViewSubmitTest, AlphaAndShadowFlagsChooseTheBuckets)
{
    LodPrimitive& primitive = MakeReadyModel();
    primitive.programSet.m_alphaMode = 2;
    primitive.programSet.m_materialFlags &= ~kMaterialFlag_CastsShadows;
    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    EXPECT_EQ(Entries(PassType_ForwardLighting, 2), 1u);
    EXPECT_EQ(Entries(PassType_ForwardLighting, 0), 0u);
    EXPECT_EQ(Entries(PassType_ShadowMap, 0) + Entries(PassType_ShadowMap, 2), 0u);
}

// A controller animating the model's transparency blends it (forward bucket 2, items marked
// animating); the same model under a controller that does not stays opaque.
TEST_F(ModelViewSubmitTest, AControllerAnimatingTransparencyBlendsTheModel)
{
    MakeReadyModel();
    auto controller = kor::MakeShared<testing::PoseProviderDouble>();
    m_model->SetAnimationController(controller);
    for (const std::uint8_t transparency : {0, 1}) {
        SCOPED_TRACE(int(transparency));
        DrawList::ClearBuckets(m_tables);
        controller->clipProperty0 = transparency;
        SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
        const std::uint32_t bucket = transparency != 0 ? 2 : 0;
        ASSERT_EQ(Entries(PassType_ForwardLighting, bucket), 1u);
        EXPECT_EQ(Entries(PassType_ForwardLighting, 2 - bucket), 0u);
        auto* item = dynamic_cast<ModelDrawItem*>(m_tables[PassType_ForwardLighting][bucket].entries.front().item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->animating, transparency != 0);
    }
}

// A primitive whose material names a texture asks the renderer's texture manager for it with the
// device's flags (raw RGBA without a device, so the raw archive) while the manager does not have
// it; one naming none asks nothing.
TEST_F(ModelViewSubmitTest, APrimitiveAsksTheTextureManagerForItsMaterialsTexture)
{
    testing::FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    dds.id = 52;
    ktx.id = 55;
    raw.id = 54;
    sprites.id = 8;
    Kx5TextureDataProvider provider(store, dds, ktx, raw, sprites);
    testing::FakeSpriteTextures spriteTextures;
    MaterialDefinitionList definitions;
    TextureManager textures(spriteTextures, [] { return 0.0f; });
    textures.SetReferences(&definitions, &store, &provider);
    store.SetAnswer(54, 7, testing::FakeTextureStore::Answer::Pending);
    m_renderer.textureManager = [&textures] { return &textures; };

    LodPrimitive& primitive = MakeReadyModel();
    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    EXPECT_EQ(store.TotalRequests(), 0) << "texture id -1";

    primitive.programSet.m_textureId = 7;
    DrawList::ClearBuckets(m_tables);
    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    EXPECT_GT(store.RequestCount(54, 7), 0);
    EXPECT_EQ(store.TotalRequests(), store.RequestCount(54, 7));
    EXPECT_FALSE(primitive.programSet.m_texture) << "still loading";
}

// Shadow items take the open raster preset only for a point light's shadow view standing inside
// their box (world box 950..1050 along z around the placement).
TEST_F(ModelViewSubmitTest, ShadowItemsDrawEveryFaceForALightInsideTheirBox)
{
    MakeReadyModel();
    SubmitModelToView(*m_model, m_placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
    ASSERT_EQ(Entries(PassType_ShadowMap, 0), 1u);
    ASSERT_EQ(Entries(PassType_ForwardLighting, 0), 1u);
    const auto* shadow = dynamic_cast<const ModelDrawItem*>(m_tables[PassType_ShadowMap][0].entries.front().item);
    const auto* forward =
        dynamic_cast<const ModelDrawItem*>(m_tables[PassType_ForwardLighting][0].entries.front().item);
    ASSERT_TRUE(shadow && forward);
    FeatureMask lightPass;
    lightPass.Set(Feature::POINT_LIGHT_SHADOWS_PASS);
    const math::Vector3 inside{10.0f, -20.0f, 1040.0f};
    const math::Vector3 outside{10.0f, -20.0f, 1060.0f};
    struct Case {
        const ModelDrawItem* item;
        std::uint32_t pass;
        bool lightFeature;
        math::Vector3 position;
        bool open;
    };
    const Case cases[] = {
        {shadow, PassType_ShadowMap, true, inside, true},
        {shadow, PassType_PointLightShadowMap, true, inside, true},
        {shadow, PassType_ShadowMap, true, outside, false},
        {shadow, PassType_ShadowMap, false, inside, false},
        {forward, PassType_ForwardLighting, true, inside, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pass << " " << c.lightFeature << " " << c.position.z);
        EXPECT_EQ(c.item->UsesOpenShadowRaster(c.pass, c.lightFeature ? lightPass : FeatureMask(), c.position), c.open);
    }
}

// A placement with material layers hands them and its second highlight to the highlight pass's
// outline items, which draw the layered parts alone; without layers the items carry none.
TEST_F(ModelViewSubmitTest, MaterialLayersAndTheSecondHighlightReachTheHighlightItems)
{
    LodPrimitive& primitive = MakeReadyModel();
    primitive.programSet.m_materialFlags |= kMaterialFlag_Highlight;
    m_passes.push_back(std::make_unique<ViewSubmitPass>(PassType_ObjectHighlight));
    m_list.AddPass(m_passes.back().get());
    const HiddenMaterial layers[] = {{2, 0, 1}, {3, 0, 3}, {4, 1, 0}};
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered);
        DrawList::ClearBuckets(m_tables);
        ModelViewPlacement placement = m_placement;
        placement.highlightColour[0] = 1.0f;
        placement.highlightColour[3] = 0.5f;
        placement.highlightWidth = 3.0f;
        if (layered) {
            placement.materialLayers = layers;
            placement.secondHighlightColour[1] = 1.0f;
            placement.secondHighlightColour[3] = 0.75f;
            placement.secondHighlightWidth = 4.5f;
        }
        SubmitModelToView(*m_model, placement, m_tables, m_renderer, m_list, m_registry, &m_programs);
        const ModelDrawItem* item = nullptr;
        for (const auto& entry : m_tables[PassType_ObjectHighlight][10].entries)
            if (const auto* outline = dynamic_cast<const ModelDrawItem*>(entry.item); outline && outline->highlight)
                item = outline;
        ASSERT_NE(item, nullptr) << "the outline layer";
        EXPECT_EQ(item->materialLayers.size(), layered ? 3u : 0u);
        EXPECT_EQ(item->secondHighlight, layered);
        EXPECT_EQ(item->highlightTint[3], 0.5f);
        EXPECT_EQ(item->secondHighlightTint[3], layered ? 0.75f : 0.0f);
        EXPECT_EQ(item->secondHighlightScale, layered ? 4.5f : 0.0f);
        // The colour passes leave the hidden part out through the same list.
        const auto* forward =
            dynamic_cast<const ModelDrawItem*>(m_tables[PassType_ForwardLighting][0].entries.front().item);
        ASSERT_NE(forward, nullptr);
        EXPECT_EQ(forward->materialLayers.size(), layered ? 3u : 0u);
    }
}

}  // namespace
}  // namespace kor::graphics
