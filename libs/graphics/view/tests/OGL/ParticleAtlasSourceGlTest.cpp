// The texture manager's material atlases as the particle side reads them, on the test display: a
// flame material placed from the renderer's definitions, loaded from the texture store by the frame
// steps, answering its atlas slot, its atlas's two textures and the atlas's layout vector.
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"
#include "graphics/view/ParticleMaterialSources.h"

#include "core/testing/WaitFor.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::graphics {
namespace {

class ParticleAtlasSourceGlTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(CreateContext(false));
        // Uncompressed atlases: their textures come raw from archive 54.
        m_device->deviceCaps.m_GLTextureCompressionS3TC = false;
        m_device->deviceCaps.m_GLTextureCompressionETC2 = false;
    }
};

TEST_F(ParticleAtlasSourceGlTest, AMaterialIsPlacedThenLoadedByTheFrameStepsAndGivesItsSlot)
{
    constexpr std::int32_t kFlame = 2;
    constexpr std::uint32_t kFlameTexture = 7;
    testing::FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    raw.id = 54;
    Kx5TextureDataProvider provider(store, dds, ktx, raw, sprites);
    store.SetGroup(54, kFlameTexture, testing::MakeRawGroup(1, 64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200)));
    kor::graphics::testing::FakeSpriteTextures spriteTextures;
    TextureManager manager(spriteTextures, [] { return 0.0f; });
    manager.SetReferences(nullptr, &store, &provider);
    MaterialDefinitionList definitions;
    definitions.entries.resize(3);
    MaterialDefinition& flame = definitions.entries[kFlame];
    flame.present = 1;
    flame.hasTexture = 1;
    flame.firstTextureId = static_cast<std::int32_t>(kFlameTexture);
    flame.textureIds[0] = static_cast<std::int32_t>(kFlameTexture);
    flame.textureSizes[0] = 64;
    manager.SetMaterialDefinitions(&definitions);

    TextureManagerParticleAtlas atlas([&] { return &manager; });
    ParticleMaterialEntry entry;
    entry.present = 1;
    entry.materialId = kFlame;
    const kor::shared_ptr<const ParticleTextureSet> set = atlas.MaterialSet({entry});
    ASSERT_TRUE(set);
    ASSERT_NE(set->atlas, nullptr);
    ASSERT_NE(set->atlasTexture, nullptr);
    ASSERT_NE(set->settingsTexture, nullptr);
    EXPECT_NE(set->atlasTexture->GetGLName(), 0u);
    EXPECT_FALSE(atlas.IsLoaded(*set, kFlame));
    ASSERT_TRUE(core::testing::WaitFor([&] {
        manager.UpdateFrame();
        return atlas.IsLoaded(*set, kFlame);
    }));
    EXPECT_EQ(store.RequestCount(54, kFlameTexture), 1);
    // Slots 0 to 3 hold the atlas's defaults.
    const std::uint16_t slot = atlas.Slot(*set, kFlame);
    EXPECT_GE((slot >> 8) * MaterialAtlas::kSlotsPerRow + (slot & 0xFF), 4);
    const auto* placed = static_cast<const MaterialAtlas*>(set->atlas);
    const AtlasLayout& layout = placed->GetLayout();
    ASSERT_GT(layout.gridCells * layout.cellSize, 0u);
    EXPECT_EQ(set->atlasMeta[0], static_cast<float>(layout.gridCells));
    EXPECT_EQ(set->atlasMeta[1], static_cast<float>(layout.cellSize));
    EXPECT_LE(set->atlasMeta[2] * static_cast<float>(layout.gridCells * layout.cellSize), 1.0f);
    EXPECT_GT(set->atlasMeta[2] * static_cast<float>(2 * layout.gridCells * layout.cellSize), 1.0f);
    EXPECT_EQ(set->atlasMeta[3], static_cast<float>(layout.maxLevels) - 1.0f);
    // A material the definitions lack is absent from the set: slot 0, never loaded.
    EXPECT_EQ(atlas.Slot(*set, 1), 0u);
    EXPECT_FALSE(atlas.IsLoaded(*set, 1));
}

}  // namespace
}  // namespace kor::graphics
