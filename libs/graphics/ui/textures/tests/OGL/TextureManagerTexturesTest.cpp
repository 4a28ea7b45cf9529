// The texture manager's GPU textures on the test display: two-dimensional textures, colour-remap
// volumes from strips, cube maps of material definitions, and the atlas set's material sets.
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/AtlasTestPictures.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"

#include "core/testing/WaitFor.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using kor::core::testing::WaitFor;
using testing::FakeTextureStore;

class ManagerTextures : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(CreateContext(false));
        dds.id = 52;
        ktx.id = 55;
        raw.id = 54;
        sprites.id = 8;
        provider = std::make_unique<Kx5TextureDataProvider>(store, dds, ktx, raw, sprites);
        manager = std::make_unique<TextureManager>(spriteTextures, [this] { return now; });
        manager->SetReferences(&definitions, &store, provider.get());
    }
    void TearDown() override
    {
        manager.reset();
        ProgramTestFixture::TearDown();
    }

    // A strip of n slices of n x n texels; texel (column, row) holds (column, row, column / n, 255).
    static std::vector<std::uint8_t> Strip(std::uint32_t n)
    {
        std::vector<std::uint8_t> texels;
        for (std::uint32_t row = 0; row < n; ++row)
            for (std::uint32_t column = 0; column < n * n; ++column)
                texels.insert(texels.end(), {std::uint8_t(column), std::uint8_t(row), std::uint8_t(column / n), 255});
        return texels;
    }

    // The strip as an interface image: a true-colour sprite set of one opaque image.
    static std::vector<std::uint8_t> StripSet(std::uint32_t n)
    {
        const auto texels = Strip(n);
        kor::graphics::testing::TrueColourSprite sprite;
        for (std::size_t i = 0; i < texels.size(); i += 4)
            sprite.rgb.insert(sprite.rgb.end(), texels.begin() + i, texels.begin() + i + 3);
        return kor::graphics::testing::WriteTrueColourSet(0, 0, static_cast<std::uint16_t>(n * n),
                                                          static_cast<std::uint16_t>(n), {sprite});
    }

    static std::vector<std::uint8_t> ReadVolume(const render::Texture_OGL& texture)
    {
        const auto& desc = texture.GetDesc();
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(desc.width) * desc.height * desc.depth * 4);
        glBindTexture(GL_TEXTURE_3D, texture.GetGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_3D, 0);
        return texels;
    }

    void ExpectVolumeFromStrip(const render::Texture_OGL& texture, std::uint32_t n)
    {
        const auto texels = ReadVolume(texture);
        for (std::uint32_t z = 0; z < n; ++z)
            for (std::uint32_t y = 0; y < n; ++y)
                for (std::uint32_t x = 0; x < n; ++x) {
                    const std::uint8_t* t = &texels[((z * n + y) * n + x) * 4];
                    // Volume texel (x, y, z) is strip texel (z n + x, y).
                    ASSERT_EQ(t[0], z * n + x) << x << "," << y << "," << z;
                    ASSERT_EQ(t[1], y);
                    ASSERT_EQ(t[2], z);
                }
    }

    FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    std::unique_ptr<Kx5TextureDataProvider> provider;
    kor::graphics::testing::FakeSpriteTextures spriteTextures;
    MaterialDefinitionList definitions;
    float now = 5.0f;
    std::unique_ptr<TextureManager> manager;
};

TEST_F(ManagerTextures, TexturesAppearOnceTheContentArrivesAndAreCachedPerKey)
{
    store.SetGroup(54, 3, testing::MakeRawGroup(2, 4, 4, std::vector<std::uint8_t>(4 * (16 + 4), 200)));
    store.SetAnswer(54, 3, FakeTextureStore::Answer::Pending);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(manager->GetTexture(TextureKind::Texture2D, 3, 16, true, false));
    EXPECT_EQ(manager->GetTextureCache().Size(), 0u);
    EXPECT_EQ(manager->GetDataCache().Size(), 0u);

    store.SetAnswer(54, 3, FakeTextureStore::Answer::Ready);
    const auto texture = manager->GetTexture(TextureKind::Texture2D, 3, 16, true, false);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->IsValid());
    EXPECT_EQ(texture->GetDesc().format, 5);
    EXPECT_EQ(texture->GetDesc().mipLevels, 2);
    EXPECT_EQ(texture->GetOwnSamplerState().wrapS, GL_REPEAT);
    EXPECT_EQ(manager->GetTexture(TextureKind::Texture2D, 3, 16, true, false).Get(), texture.Get());

    // The sRGB twin is an entry of its own with data of its own.
    const auto srgb = manager->GetTexture(TextureKind::Texture2D, 3, 16 | 64, true, false);
    ASSERT_TRUE(srgb);
    EXPECT_NE(srgb.Get(), texture.Get());
    EXPECT_EQ(srgb->GetDesc().format, m_device->deviceCaps.m_GLTextureSRGB ? 6 : 5);
    EXPECT_EQ(manager->GetTextureCache().Size(), 2u);
    EXPECT_EQ(manager->GetDataCache().Size(), 2u);
}

TEST_F(ManagerTextures, AFailedCreationIsNotCachedAndIsTriedAgain)
{
    // DXT1 data far too short for a 256 x 256 level: the GL layer refuses it.
    store.SetGroup(52, 4, testing::MakeDdsGroup(256, 256, 1, std::vector<std::uint8_t>(32, 0)));
    EXPECT_FALSE(manager->GetTexture(TextureKind::Texture2D, 4, 1, false, false));
    EXPECT_EQ(manager->GetTextureCache().Size(), 0u);
    EXPECT_FALSE(manager->GetTexture(TextureKind::Texture2D, 4, 1, false, false));
    EXPECT_EQ(manager->GetTextureCache().Size(), 0u);
}

TEST_F(ManagerTextures, AStripBecomesAVolumeAndStaysAStripInTheDataCache)
{
    store.SetGroup(8, 9, StripSet(8));
    auto volume = manager->GetTexture(TextureKind::Interface, 9, 16, false, true);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->GetTarget(), GL_TEXTURE_3D);
    EXPECT_EQ(volume->GetDesc().width, 8);
    EXPECT_EQ(volume->GetDesc().height, 8);
    EXPECT_EQ(volume->GetDesc().depth, 8);
    ExpectVolumeFromStrip(*volume, 8);
    // A different entry than the flat texture of the same data.
    EXPECT_NE(manager->GetTexture(TextureKind::Interface, 9, 16, false, false).Get(), volume.Get());

    // The data outlive the volume (held elsewhere); a volume made again from them reads the same strip.
    const auto data = manager->GetTextureData(TextureKind::Interface, 9, 16);
    volume = {};
    manager->ExpireCaches();
    now += 31.0f;
    manager->ExpireCaches();
    ASSERT_EQ(manager->GetTextureCache().Size(), 0u);
    volume = manager->GetTexture(TextureKind::Interface, 9, 16, false, true);
    ASSERT_TRUE(volume);
    ExpectVolumeFromStrip(*volume, 8);
}

TEST_F(ManagerTextures, DataThatAreNoStripGiveNoVolume)
{
    // An empty sprite set (0 x 0), an image 48 wide and 8 high, and a raw texture of 8 x 8.
    store.SetGroup(8, 20, kor::graphics::testing::WritePaletteSet(1, 1, {}, {}));
    kor::graphics::testing::TrueColourSprite narrow;
    narrow.rgb.assign(48 * 8 * 3, 1);
    store.SetGroup(8, 21, kor::graphics::testing::WriteTrueColourSet(0, 0, 48, 8, {narrow}));
    for (std::uint32_t id : {20u, 21u}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(manager->GetTexture(TextureKind::Interface, id, 16, false, true));
        EXPECT_EQ(manager->GetTextureCache().Size(), 0u);
    }
    store.SetGroup(54, 22, testing::MakeRawGroup(1, 8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 1)));
    EXPECT_FALSE(manager->GetTexture(TextureKind::Texture2D, 22, 16, false, true));
    EXPECT_EQ(manager->GetTextureCache().Size(), 0u);
    // Fewer than 4 n^3 bytes: a KTX image whose level holds less than the strip.
    store.SetGroup(55, 30, testing::MakeKtxGroup({testing::MakeKtxFile(64, 8, {std::vector<std::uint8_t>(100, 1)})}));
    EXPECT_FALSE(manager->GetTexture(TextureKind::Texture2D, 30, 4, false, true));
    EXPECT_EQ(manager->GetTextureCache().Size(), 0u);
}

TEST_F(ManagerTextures, CubeMapsComeFromTheDefinitionsFirstTexture)
{
    // Six faces of 4 x 4, one level, face f filled with f + 1.
    std::vector<std::uint8_t> faces;
    for (int face = 0; face < 6; ++face)
        faces.insert(faces.end(), 64, static_cast<std::uint8_t>(face + 1));
    store.SetGroup(54, 40, testing::MakeRawGroup(1, 4, 4, faces));

    EXPECT_FALSE(manager->GetCubeTexture(-1, 16, false));  // empty definition list
    definitions.entries.resize(3);
    definitions.entries[2].present = 1;
    definitions.entries[2].hasTexture = 1;
    definitions.entries[2].firstTextureId = 40;
    definitions.entries[2].extended = 1;
    EXPECT_FALSE(manager->GetCubeTexture(-1, 16, false));  // no default definition
    EXPECT_FALSE(manager->GetCubeTexture(2, 16, false));   // extended
    definitions.defaultDefinition.present = 1;
    definitions.defaultDefinition.hasTexture = 1;
    definitions.defaultDefinition.firstTextureId = 40;
    const auto cube = manager->GetCubeTexture(-1, 16, false);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetTarget(), GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(cube->GetOwnSamplerState().wrapS, GL_CLAMP_TO_EDGE);
    // The key carries kind 1 and the id as an unsigned value; id 7 (absent) also takes the default.
    EXPECT_EQ(manager->GetCubeTexture(-1, 16, false).Get(), cube.Get());
    EXPECT_NE(manager->GetCubeTexture(7, 16, false).Get(), cube.Get());
    EXPECT_EQ(manager->GetCubeCache().Size(), 2u);
    EXPECT_EQ(manager->GetDataCache().Size(), 1u);

    std::uint8_t face[4 * 4 * 4];
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube->GetGLName());
    glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA, GL_UNSIGNED_BYTE, face);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    EXPECT_EQ(face[0], 6);
}

}  // namespace
}  // namespace kor::graphics
