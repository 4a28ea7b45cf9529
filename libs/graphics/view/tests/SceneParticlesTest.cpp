// The particle systems' part of a view's collection: which buckets of which passes get an item,
// the items' keys, and the particle renderer's flush at the end of each whole-bucket draw.
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/testing/MemoryParticleTypes.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/MaterialList.h"
#include "graphics/view/ParticleMaterialSources.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneParticles.h"
#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor::graphics {
namespace {

TEST(ParticleDrawKeyTest, DistancesRoundHalfUpAndNegativesCountAsZero)
{
    EXPECT_EQ(ParticleDrawKey(0, 0.49f), 0x0200000000FF0000ull);
    EXPECT_EQ(ParticleDrawKey(0, 0.5f), (1ull << 24) | 0x0200000000FF0000ull);
    EXPECT_EQ(ParticleDrawKey(0, -3.0f), 0x0200000000FF0000ull);
    EXPECT_EQ(ParticleDrawKey(0, std::numeric_limits<float>::quiet_NaN()), 0x0200000000FF0000ull);
    EXPECT_EQ(ParticleDrawKey(1, 0.0f), 0x2FFFFFFFFull << 24);
    EXPECT_EQ(ParticleDrawKey(2, 2.6f), (3ull << 8) | 0x02000000000000FFull);
    EXPECT_EQ(ParticleDrawKey(3, 2.6f), ((0xFFFFFFFFull - 3) << 8) | 0x0200000000000000ull);
    EXPECT_EQ(ParticleDrawKey(4, 7.0f), (7ull << 32) | 0x2FF0000ull);
    EXPECT_EQ(ParticleDrawKey(5, 7.0f), ((~7ull) << 32) | 0x2000000ull);
    EXPECT_EQ(ParticleDrawKey(6, 7.0f), 0u);
    // Near first for modes 0, 2, 4; far first for 1, 3, 5.
    for (int mode = 0; mode < 6; ++mode)
        EXPECT_EQ(ParticleDrawKey(mode, 10.0f) < ParticleDrawKey(mode, 20.0f), mode % 2 == 0) << mode;
}

class SceneParticlesTest : public ::testing::Test {
protected:
    SceneParticlesTest()
        : m_shadow(PassType_ShadowMap, "shadow", nullptr), m_reflection(PassType_Reflection, "reflection", nullptr),
          m_forward(PassType_ForwardLighting, "forward", nullptr), m_geometry(PassType_Geometry, "geometry", nullptr)
    {
        m_list.AddPass(&m_shadow);
        m_list.AddPass(&m_geometry);
        m_list.AddPass(&m_reflection);
        m_list.AddPass(&m_forward);
        ViewRecord view;
        view.position = {0.0f, 0.0f, 0.0f};
        m_list.SetView(view);
    }

    // A system with particles inside the box from (0, 0, 10) to (1, 1, 11), its definition's summary
    // flags and emitter flags as given.
    kor::shared_ptr<ParticleSystem> MakeSystem(std::uint8_t summary, std::uint32_t emitterFlags = 1)
    {
        auto definition = kor::MakeShared<ParticleSystemDefinition>();
        definition->m_summaryFlags = summary;
        definition->m_emitterFlags = emitterFlags;
        m_definitions.push_back(definition);
        auto system = kor::MakeShared<ParticleSystem>(definition, ParticleAttachmentState());
        system->m_particleCount = 3;
        system->m_bounds.min = {0.0f, 0.0f, 10.0f};
        system->m_bounds.max = {1.0f, 1.0f, 11.0f};
        return system;
    }

    std::size_t Entries(std::uint32_t pass, std::uint32_t bucket) const { return m_tables[pass][bucket].entries.size(); }

    testing::RecordingPass m_shadow;
    testing::RecordingPass m_reflection;
    testing::RecordingPass m_forward;
    testing::RecordingPass m_geometry;
    RenderList m_list;
    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    BucketTable m_tables[kBucketTableCount];
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> m_definitions;
};

TEST_F(SceneParticlesTest, ItemsPerPassAndList)
{
    m_registry.SetFeature(static_cast<std::uint32_t>(Feature::DISTORTION_PARTICLES), true);
    ParticleSystemDrawable drawable(MakeSystem(7));
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    // Forward: one distortion item and one in each list; reflection: one per list.
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketDistortion), 1u);
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketFirst), 1u);
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketSecond), 1u);
    EXPECT_EQ(Entries(PassType_Reflection, kParticleBucketFirst), 1u);
    EXPECT_EQ(Entries(PassType_Reflection, kParticleBucketSecond), 1u);
    EXPECT_EQ(Entries(PassType_Reflection, kParticleBucketDistortion), 0u);
    // No translucent shadows: nothing in the shadow pass; other pass types take nothing.
    EXPECT_EQ(m_tables[PassType_ShadowMap].CountEntries(), 0u);
    EXPECT_EQ(m_tables[PassType_Geometry].CountEntries(), 0u);
    // The key from the distance (10) by the bucket's sort kind.
    const Bucket& first = m_tables[PassType_ForwardLighting][kParticleBucketFirst];
    EXPECT_EQ(first.entries[0].key, ParticleDrawKey(first.sortKind, 10.0f));
    EXPECT_EQ(CountParticleDrawItems(), 5u);
    for (BucketTable& table : m_tables) {
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
            table[b].ReleaseAll();
    }
    EXPECT_EQ(CountParticleDrawItems(), 0u);
}

TEST_F(SceneParticlesTest, ShadowItemsNeedTranslucentShadowsAndDrawFlagBitZero)
{
    m_registry.SetFeature(static_cast<std::uint32_t>(Feature::TRANSLUCENT_SHADOWS), true);
    auto system = MakeSystem(3);
    ParticleSystemDrawable drawable(system);
    system->m_drawFlags = 8;
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    EXPECT_EQ(m_tables[PassType_ShadowMap].CountEntries(), 0u);
    system->m_drawFlags = 9;
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    ASSERT_EQ(Entries(PassType_ShadowMap, kParticleBucketFirst), 1u);
    EXPECT_EQ(Entries(PassType_ShadowMap, kParticleBucketSecond), 1u);
    // The shadow key is always by mode 1.
    EXPECT_EQ(m_tables[PassType_ShadowMap][kParticleBucketFirst].entries[0].key, ParticleDrawKey(1, 10.0f));
}

// An atlas that makes an empty set for every list and records the lists.
class SceneParticleTestAtlas final : public ParticleAtlasSource {
public:
    kor::shared_ptr<const ParticleTextureSet> MaterialSet(const std::vector<ParticleMaterialEntry>& list) override
    {
        lists.push_back(list);
        return kor::MakeShared<ParticleTextureSet>();
    }
    kor::shared_ptr<const ParticleTextureSet> DefaultSet() override { return kor::MakeShared<ParticleTextureSet>(); }
    bool IsLoaded(const ParticleTextureSet&, std::int32_t) override { return true; }
    std::uint16_t Slot(const ParticleTextureSet&, std::int32_t id) override { return static_cast<std::uint16_t>(id + 1); }

    std::vector<std::vector<ParticleMaterialEntry>> lists;
};

// The renderer's material list as a particle table: an entry per render material, present as the
// list has it, and the list's default for the ids it lacks.
TEST(MaterialListParticleTableTest, EntriesFollowTheRenderMaterials)
{
    MaterialList list;
    MaterialListParticleTable table(list);
    EXPECT_EQ(table.Count(), 0u);
    RenderMaterial present;
    present.present = 1;
    list.SetRenderMaterials({present, RenderMaterial(), present}, present);
    ASSERT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.At(0).present, 1);
    EXPECT_EQ(table.At(1).present, 0);
    EXPECT_EQ(table.At(2).materialId, 2);
    EXPECT_EQ(table.Default().materialId, -1);
    EXPECT_EQ(table.Default().present, 1);
    ASSERT_NE(FindPresentParticleMaterial(table, 2), nullptr);
    EXPECT_EQ(FindPresentParticleMaterial(table, 1), nullptr);
}

// A system's draw source without material sources of its own resolves through the renderer's
// particle side's, once every material has loaded.
TEST_F(SceneParticlesTest, DrawSourcesResolveThroughTheRenderersMaterialSources)
{
    MaterialList materials;
    MaterialListParticleTable table(materials);
    SceneParticleTestAtlas atlas;
    m_renderer.m_particles = std::make_unique<SceneParticles>(nullptr);
    m_renderer.m_particles->SetMaterialSources(&table, &atlas);
    ParticleSystemDrawable drawable(MakeSystem(1));
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    EXPECT_EQ(atlas.lists.size(), 1u);
    EXPECT_FALSE(drawable.m_source.texturesPending);
    // One source alone is none.
    m_renderer.m_particles->SetMaterialSources(&table, nullptr);
    EXPECT_EQ(m_renderer.m_particles->GetMaterialTable(), nullptr);
    for (BucketTable& tables : m_tables)
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
            tables[b].ReleaseAll();
    m_renderer.m_particles.reset();
}

TEST_F(SceneParticlesTest, NothingToShowAddsNothing)
{
    auto masked = MakeSystem(3, 2);
    ParticleSystemDrawable maskedDrawable(masked);
    maskedDrawable.m_viewMask = 1;
    maskedDrawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    auto empty = MakeSystem(3);
    empty->m_particleCount = 0;
    ParticleSystemDrawable(empty).CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    auto hidden = MakeSystem(3);
    hidden->m_hidden = 1;
    ParticleSystemDrawable(hidden).CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    auto noBox = MakeSystem(3);
    noBox->m_bounds = math::AABB::Empty();
    ParticleSystemDrawable(noBox).CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    std::size_t total = 0;
    for (const BucketTable& table : m_tables)
        total += table.CountEntries();
    EXPECT_EQ(total, 0u);
}

TEST_F(SceneParticlesTest, AttachedSetsGoToTheSameBuckets)
{
    // One emitter type (second list) in the manager's tables.
    testing::MemoryParticleTypes content;
    content.files[0][0] = testing::EmitterTypeFile().Bytes();
    content.files[1][0] = testing::EffectorFile().Bytes();
    ParticleSystemManager manager(nullptr);
    manager.GetTypeLoader().SetContent(&content);
    manager.SetMaterialCount([] { return 1u; });
    manager.Update(0.0f);
    ASSERT_EQ(manager.EmitterTypes().size(), 1u);
    auto set = kor::MakeShared<AttachedEffectSet>(&manager, 3u);
    auto attachment = kor::MakeShared<ParticleEmitterAttachment>();
    attachment->emitterType = 0;
    set->AddOrUpdateEmitter(attachment, {0.0f, 0.0f, 20.0f}, {1.0f, 0.0f, 20.0f}, {0.0f, 1.0f, 20.0f}, false);
    ASSERT_EQ(set->Emitters().size(), 1u);
    AttachedParticle particle;
    particle.position = {0.0f, 0.0f, 20.0f};
    particle.lifetime = 10.0f;
    set->Emitters().back().Particles().push_back(particle);
    set->Update(0.01f);
    ASSERT_GT(set->ParticleCount(), 0);
    ASSERT_FALSE(set->Bounds().IsEmpty());
    AttachedEffectSetDrawable drawable(set);
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    // An emitter without a type belongs to the second list: one item in the reflection and forward
    // passes each, none in the shadow pass (no translucent shadows).
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketSecond), 1u);
    EXPECT_EQ(Entries(PassType_Reflection, kParticleBucketSecond), 1u);
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketFirst), 0u);
    EXPECT_EQ(m_tables[PassType_ShadowMap].CountEntries(), 0u);
    // Masks that share no bit: nothing more.
    drawable.m_viewMask = 0x2;
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketSecond), 1u);
    // In the renderer's overdraw view: one more item, in the forward pass's second list only.
    drawable.m_viewMask = 0xFFFFFFFFu;
    m_renderer.m_particles = std::make_unique<SceneParticles>(nullptr);
    m_renderer.m_particles->GetRenderer().SetOverdrawView(true);
    drawable.CollectDrawEntries(m_tables, m_renderer, nullptr, m_list, m_registry);
    EXPECT_EQ(Entries(PassType_ForwardLighting, kParticleBucketSecond), 2u);
    EXPECT_EQ(Entries(PassType_Reflection, kParticleBucketSecond), 1u);
    m_renderer.m_particles.reset();
}

// The process-wide overdraw switch reaches the particle renderer at its frame end, not before.
TEST(SceneParticlesOverdrawTest, TheDeveloperSwitchTakesEffectAtTheFrameEnd)
{
    SceneParticles particles(nullptr);
    SetParticleOverdrawView(true);
    EXPECT_FALSE(particles.GetRenderer().IsOverdrawView());
    particles.OnFrameEnd();
    EXPECT_TRUE(particles.GetRenderer().IsOverdrawView());
    SetParticleOverdrawView(false);
    particles.OnFrameEnd();
    EXPECT_FALSE(particles.GetRenderer().IsOverdrawView());
}

}  // namespace
}  // namespace kor::graphics
