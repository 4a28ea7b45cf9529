// The particle side's atlas source without GL: no set while the texture manager has no
// definitions; the renderer's frame step that lends its material list to the manager and runs the
// manager's atlas step. (The placement itself is drawn in OGL/ParticleAtlasSourceGlTest.cpp.)
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"
#include "graphics/view/ParticleMaterialSources.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::int32_t kFlameMaterial = 2;

class ParticleAtlasSourceTest : public ::testing::Test {
protected:
    ParticleAtlasSourceTest()
        : provider(store, dds, ktx, raw, sprites), manager(spriteTextures, [this] { return now; }),
          atlas([this] { return &manager; })
    {
        dds.id = 52;
        ktx.id = 55;
        raw.id = 54;
        sprites.id = 8;
        manager.SetReferences(nullptr, &store, &provider);
        entry.present = 1;
        entry.materialId = kFlameMaterial;
    }

    testing::FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    Kx5TextureDataProvider provider;
    testing::FakeSpriteTextures spriteTextures;
    float now = 100.0f;
    TextureManager manager;
    TextureManagerParticleAtlas atlas;
    ParticleMaterialEntry entry;
};

// The program's state before the renderer lent its list: no definition, no set, nothing drawn.
TEST_F(ParticleAtlasSourceTest, WithoutTheRenderersDefinitionsNoSetIsMade)
{
    EXPECT_FALSE(atlas.MaterialSet({entry}));
    EXPECT_EQ(store.TotalRequests(), 0);
}

TEST_F(ParticleAtlasSourceTest, TheRenderersFrameStepLendsItsMaterialsAndRunsTheAtlasStep)
{
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.registerWithDevice = false;
    Renderer renderer(std::move(setup));
    renderer.textureManager = [this] { return &manager; };
    manager.AwaitMaterials({kFlameMaterial});
    now += 11.0f;
    renderer.BeginFrame(0.02);
    EXPECT_EQ(&manager.GetMaterialDefinitions(), &renderer.m_materials.GetRenderMaterials());
    // The awaited list clears 10 s after its last addition, on the manager's frame step.
    EXPECT_TRUE(manager.GetAtlasSet().GetAwaited().empty());
    renderer.Shutdown();
    EXPECT_NE(&manager.GetMaterialDefinitions(), &renderer.m_materials.GetRenderMaterials());
}

}  // namespace
}  // namespace kor::graphics
