// Managed material atlases on the test display: format choice, texture sizes, default images and
// settings blocks read back, mip chains placed level by level, uploads within their budget and the
// rebuild. Runs with resource jobs on the calling thread and on worker contexts.
#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/ui/textures/testing/AtlasTestPictures.h"
#include "graphics/ui/textures/testing/FakeAtlasOwner.h"

#include "core/testing/WaitFor.h"
#include "graphics/ui/sprites/DecodePng.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <squish.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace kor::graphics {
namespace {

using kor::core::testing::WaitFor;
using testing::FakeAtlasOwner;

MaterialRequest GLReq(std::int32_t material, std::int32_t t0 = -1, std::int32_t s0 = 0, std::int32_t t1 = -1,
                    std::int32_t s1 = 0)
{
    MaterialRequest r;
    r.materialId = material;
    r.textureIds[0] = t0;
    r.sizes[0] = s0;
    r.textureIds[1] = t1;
    r.sizes[1] = s1;
    return r;
}

class MaterialAtlasTextures : public render::ProgramTestFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(CreateContext(GetParam()));
        ASSERT_EQ(m_device->deviceCaps.m_multithreadedBufferManagement && m_device->HasWorkerContexts(), GetParam());
    }

    // A managed atlas of the layout with its textures made (on an RGBA8 or compressed device).
    MaterialAtlasRef Make(const AtlasLayout& layout, std::uint8_t kind = 0)
    {
        auto atlas = MakeShared<MaterialAtlas>(&owner, 0, &slotMutex, layout, kind, 0);
        atlas->Rebuild();
        return atlas;
    }

    void SetCaps(bool s3tc, bool etc2, bool srgb)
    {
        m_device->deviceCaps.m_GLTextureCompressionS3TC = s3tc;
        m_device->deviceCaps.m_GLTextureCompressionETC2 = etc2;
        m_device->deviceCaps.m_GLTextureSRGB = srgb;
    }

    std::uint32_t StateOf(const MaterialAtlas& atlas, std::int32_t texture)
    {
        std::lock_guard lock(atlas.GetMutex());
        const AtlasTextureEntry* entry = atlas.FindTexture(texture);
        return entry ? entry->state : 99;
    }

    bool AllUploaded(const MaterialAtlas& atlas, std::initializer_list<std::int32_t> textures)
    {
        for (std::int32_t id : textures)
            if (StateOf(atlas, id) != 2)
                return false;
        return true;
    }

    void ExpectTexel(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t x, std::int32_t y,
                     std::array<std::uint8_t, 4> rgba, int tolerance = 0)
    {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p[c], rgba[c], tolerance) << "texel (" << x << ", " << y << ") channel " << c;
    }

    // The texel of level 0 (source level 2 of tier 0: 4 texels a cell) where a texture's interior
    // begins: its block corner plus the border, where its settings block addresses it.
    static std::array<std::int32_t, 2> InteriorCorner(const MaterialAtlas& atlas, const AtlasTextureEntry& texture)
    {
        return {static_cast<std::int32_t>(texture.x + atlas.GetBorder()) * 4,
                static_cast<std::int32_t>(texture.y + atlas.GetBorder()) * 4};
    }

    FakeAtlasOwner owner;
    std::recursive_mutex slotMutex;
};

AtlasLayout GLTier(int tier) { return MakeAtlasLayoutTiers()[tier]; }

TEST_P(MaterialAtlasTextures, FormatAndSizesFollowTheDeviceAndTheLayout)
{
    SetCaps(false, false, true);
    MaterialAtlasRef atlas = Make(GLTier(0));
    EXPECT_EQ(atlas->GetFormatFlags(), 0x50u);
    EXPECT_EQ(atlas->GetTextureSide(), 1024);
    EXPECT_EQ(atlas->GetLevelCount(), 11);
    EXPECT_EQ(atlas->GetLevelsInUse(), 3);
    ASSERT_TRUE(atlas->GetAtlasTexture());
    const render::TextureDesc& desc = atlas->GetAtlasTexture()->GetDesc();
    EXPECT_EQ(desc.format, 6);
    EXPECT_EQ(desc.width, 1024);
    EXPECT_EQ(desc.mipLevels, 11);
    EXPECT_EQ(desc.maxLevelCount, 3);
    EXPECT_EQ(atlas->GetSettingsTexture()->GetDesc().format, 5);
    EXPECT_EQ(atlas->GetSettingsTexture()->GetDesc().width, 128);

    // A DXT-capable device compresses kind 0, never kind 1, and nothing while "Texturing" is 2.
    SetCaps(true, false, false);
    EXPECT_EQ(Make(GLTier(0))->GetFormatFlags(), 2u);
    EXPECT_EQ(Make(GLTier(0), 1)->GetFormatFlags(), 0x10u);
    owner.m_texturing = 2;
    EXPECT_EQ(Make(GLTier(0))->GetFormatFlags(), 0x10u);
    owner.m_texturing = 0;
    SetCaps(false, true, true);
    EXPECT_EQ(Make(GLTier(0))->GetFormatFlags(), 0x44u);
    // Probe atlases never take sRGB; compressed probes on a device without compression get 0.
    MaterialAtlas probe(nullptr, -1, nullptr, GLTier(0), 0, 1);
    EXPECT_EQ(probe.GetFormatFlags(), 4u);
    SetCaps(false, false, true);
    MaterialAtlas plainProbe(nullptr, -1, nullptr, GLTier(0), 0, 1);
    EXPECT_EQ(plainProbe.GetFormatFlags(), 0u);
    MaterialAtlas rgbaProbe(nullptr, -1, nullptr, GLTier(0), 0, 0);
    EXPECT_EQ(rgbaProbe.GetFormatFlags(), 0x10u);
}

TEST_P(MaterialAtlasTextures, DefaultImagesAndSettingsBlocksReadBack)
{
    std::uint32_t levels = 0;
    EXPECT_EQ(MaterialAtlas::DefaultImageBytes(0x10, 128, levels), 87380u);
    EXPECT_EQ(levels, 8u);
    EXPECT_EQ(MaterialAtlas::DefaultImageBytes(0x02, 128, levels), 21872u);
    EXPECT_EQ(levels, 8u);

    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(2));  // nothing dropped: level 0 holds the full images
    std::int32_t w = 0, h = 0;
    const auto level0 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 0, w, h);
    ASSERT_EQ(w, 4096);
    const std::array<std::uint8_t, 4> expected[4] = {
        {0xff, 0xff, 0xff, 0xff}, {0x00, 0x80, 0xff, 0x80}, {0x00, 0xff, 0x00, 0x00}, {0xff, 0xff, 0xff, 0x00}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectTexel(level0, w, i * 128, 0, expected[i]);
        ExpectTexel(level0, w, i * 128 + 127, 127, expected[i]);
    }
    if (HasFailure()) {
        std::vector<std::uint8_t> strip(512 * 128 * 4);
        for (int y = 0; y < 128; ++y)
            std::memcpy(&strip[y * 512 * 4], &level0[static_cast<std::size_t>(y) * w * 4], 512 * 4);
        testing::WriteFailurePicture("atlas-defaults-level0", 512, 128, strip);
    }

    // The default blocks, with the placement bytes of their textures; material -3 at texel (6, 0).
    const auto settings = testing::ReadTextureLevel(*atlas->GetSettingsTexture(), 0, w, h);
    ASSERT_EQ(w, 128);
    const std::uint8_t start[12] = {0x02, 0x02, 0x0a, 0x02, 0x12, 0x02, 0x07, 0xff, 0x04, 0x04, 0x04, 0x03};
    EXPECT_EQ(0, std::memcmp(&settings[6 * 4], start, 12));
    // Material -1 is basic: no third texture in bytes 4, 5 and 10.
    const std::uint8_t basic[12] = {0x02, 0x02, 0x0a, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x03};
    EXPECT_EQ(0, std::memcmp(&settings[0], basic, 12));
    // Row 1 of material -3's block: words 3..5.
    const std::uint8_t row1[12] = {0x7f, 0xff, 0x7f, 0xff, 0x00, 0x07, 0x59, 0xa6, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&settings[(128 + 6) * 4], row1, 12));
    if (HasFailure()) {
        std::vector<std::uint8_t> large(128 * 4 * 128 * 4 * 4);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                std::memcpy(&large[(y * 512 + x) * 4], &settings[((y / 4) * 128 + x / 4) * 4], 4);
        testing::WriteFailurePicture("atlas-settings-x4", 512, 512, large);
    }
}

TEST_P(MaterialAtlasTextures, TheDefaultImagesMatchTheirReferencePicture)
{
    // tests/data/atlas-defaults.png: the four default images side by side at level 2 (32 x 32 each).
    std::ifstream file(KOR_TEXTURES_TEST_DATA "/atlas-defaults.png", std::ios::binary);
    ASSERT_TRUE(file);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ByteBufferView view = ByteBufferView::Of(MakeKx5Buffer(std::span<const std::uint8_t>(bytes)));
    Image reference;
    ASSERT_TRUE(DecodePng(reference, view));
    ASSERT_EQ(reference.Width(), 128);
    ASSERT_EQ(reference.Height(), 32);

    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(2));
    std::int32_t w = 0, h = 0;
    const auto level2 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 2, w, h);
    std::vector<std::uint8_t> strip(128 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        std::memcpy(&strip[y * 128 * 4], &level2[static_cast<std::size_t>(y) * w * 4], 128 * 4);
    EXPECT_EQ(0, std::memcmp(strip.data(), reference.Pixels(), strip.size()));
    if (HasFailure())
        testing::WriteFailurePicture("atlas-defaults-level2", 128, 32, strip);
}

TEST_P(MaterialAtlasTextures, CompressedDefaultImagesDecodeToTheStatedColours)
{
    SetCaps(true, false, false);
    if (!GLEW_EXT_texture_compression_s3tc)
        GTEST_SKIP() << "no S3TC";
    MaterialAtlasRef atlas = Make(GLTier(2));
    ASSERT_EQ(atlas->GetFormatFlags(), 2u);
    std::int32_t w = 0, h = 0;
    const auto level0 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 0, w, h);
    ASSERT_EQ(w, 4096);
    // The reference decoder on the stored blocks, the driver on the atlas, and the stated colours.
    const std::uint8_t blocks[4][16] = {
        {0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa},
        {0x80, 0x81, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0xe0, 0x03, 0xaa, 0xaa, 0xaa, 0xaa},
        {0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x07, 0xe0, 0x07, 0xaa, 0xaa, 0xaa, 0xaa},
        {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa}};
    const std::array<std::uint8_t, 4> stated[4] = {
        {255, 255, 255, 255}, {0, 128, 0, 128}, {0, 255, 0, 0}, {255, 255, 255, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::uint8_t decoded[64];
        squish::Decompress(decoded, blocks[i], squish::kDxt5);
        const std::array<std::uint8_t, 4> reference = {decoded[0], decoded[1], decoded[2], decoded[3]};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(reference[c], stated[i][c], 2) << c;
        ExpectTexel(level0, w, i * 128 + 5, 9, reference, 1);
    }
}

TEST_P(MaterialAtlasTextures, EtcDefaultImagesDrawAsTheStatedColours)
{
    // Read-back refuses compressed formats: the atlas is drawn texel for texel into an RGBA8 target.
    SetCaps(false, true, false);
    MaterialAtlasRef atlas = Make(GLTier(2));
    ASSERT_EQ(atlas->GetFormatFlags(), 4u);
    ASSERT_NE(atlas->GetAtlasTexture()->GetGLName(), 0u);
    glFinish();

    render::testing::RawGLProgram program;
    program.Build(render::testing::kCoveringTriangleVertexText,
                  "#version 330 core\n"
                  "uniform sampler2D uAtlas;\n"
                  "out vec4 colour;\n"
                  "void main() { colour = texelFetch(uAtlas, ivec2(gl_FragCoord.xy), 0); }\n");
    GLuint target = 0, framebuffer = 0, vertexArray = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 512, 16);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(0, 0, 512, 16);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program.GetGLName());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas->GetAtlasTexture()->GetGLName());
    glUniform1i(glGetUniformLocation(program.GetGLName(), "uAtlas"), 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<std::uint8_t> pixels(512 * 16 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 512, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    program.Delete();

    // Opaque white, flat normal (128, 128, 0) with alpha 0, opaque black, white with alpha 0.
    const std::array<std::uint8_t, 4> stated[4] = {
        {255, 255, 255, 255}, {128, 128, 0, 0}, {0, 0, 0, 255}, {255, 255, 255, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectTexel(pixels, 512, i * 128 + 5, 9, stated[i], 2);
        ExpectTexel(pixels, 512, i * 128 + 122, 2, stated[i], 2);
    }
    if (HasFailure())
        testing::WriteFailurePicture("atlas-etc2-defaults", 512, 16, pixels);
}

TEST_P(MaterialAtlasTextures, MipChainsLandLevelByLevelWithoutTheDroppedOnes)
{
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));  // dropped 2, U = 3
    // A 192 x 192 image of 8 levels, level i filled with 10 + i.
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 8; ++i)
        image.insert(image.end(), static_cast<std::size_t>(192 >> i) * (192 >> i) * 4, static_cast<std::uint8_t>(10 + i));
    atlas->UploadMipChain(*atlas->GetAtlasTexture(), false, 64, 32, 192, 192, image.data(), image.size(), 8);
    const struct {
        int level, x, y, side, value;
    } expected[] = {{0, 16, 8, 48, 12}, {1, 8, 4, 24, 13}, {2, 4, 2, 12, 14}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.level);
        std::int32_t w = 0, h = 0;
        const auto pixels = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), e.level, w, h);
        ExpectTexel(pixels, w, e.x, e.y, {std::uint8_t(e.value), std::uint8_t(e.value), std::uint8_t(e.value),
                                          std::uint8_t(e.value)});
        const int last = e.x + e.side - 1;
        ExpectTexel(pixels, w, last, e.y + e.side - 1,
                    {std::uint8_t(e.value), std::uint8_t(e.value), std::uint8_t(e.value), std::uint8_t(e.value)});
        // Nothing beyond the block.
        EXPECT_NE(pixels[(static_cast<std::size_t>(e.y) * w + last + 1) * 4], e.value);
    }
    std::int32_t w = 0, h = 0;
    const auto level3 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 3, w, h);
    EXPECT_NE(level3[(1 * static_cast<std::size_t>(w) + 2) * 4], 15);

    // Data shorter than their levels announce: only the levels they hold go in (at (256, 0) now).
    std::vector<std::uint8_t> shortImage(image.begin(), image.begin() + (192 * 192 + 96 * 96 + 48 * 48) * 4);
    const std::size_t held = shortImage.size();
    shortImage.resize(image.size(), 99);  // what lies past the data
    atlas->UploadMipChain(*atlas->GetAtlasTexture(), false, 256, 0, 192, 192, shortImage.data(), held, 8);
    const auto level0 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 0, w, h);
    ExpectTexel(level0, w, 64, 0, {12, 12, 12, 12});
    const auto level1 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 1, w, h);
    EXPECT_NE(level1[32 * 4], 99);
}

TEST_P(MaterialAtlasTextures, ABlockCompressedLevelOffTheGridEndsTheChain)
{
    SetCaps(true, false, false);
    if (!GLEW_EXT_texture_compression_s3tc)
        GTEST_SKIP() << "no S3TC";
    MaterialAtlasRef atlas = Make(GLTier(2));
    ASSERT_EQ(atlas->GetFormatFlags(), 2u);
    // At x = 1,032 texels: levels 0 (1,032), 1 (516) and 2 (258, not a multiple of 4) - only two go in.
    std::vector<std::uint8_t> image;
    const std::uint8_t red[16] = {0xff, 0xff, 0, 0, 0, 0, 0, 0, 0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < (64 >> i) * (64 >> i) / 16; ++b)
            image.insert(image.end(), red, red + 16);
    atlas->UploadMipChain(*atlas->GetAtlasTexture(), true, 1032, 0, 64, 64, image.data(), image.size(), 4);
    std::int32_t w = 0, h = 0;
    const int written[] = {1032, 516};
    for (int level = 0; level < 2; ++level) {
        const auto pixels = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), level, w, h);
        ExpectTexel(pixels, w, written[level] + 1, 1, {255, 0, 0, 255}, 1);
    }
    const auto level2 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 2, w, h);
    EXPECT_NE(level2[(1 * static_cast<std::size_t>(w) + 260) * 4], 255);
}

TEST_P(MaterialAtlasTextures, UploadsRunWithinTheBudgetAndBlocksWaitForTheirTextures)
{
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));
    atlas->Update();
    std::vector<MaterialRequest> list;
    for (std::int32_t i = 0; i < 10; ++i) {
        owner.SetDefinition(i, 100 + i, 64);
        owner.SetTextureAvailable(100 + i, 64, 3, static_cast<std::uint8_t>(i + 1));
        list.push_back(GLReq(i, 100 + i, 64));
    }
    {
        // Jobs cannot finish while this thread holds the atlas mutex: the requests made at placement
        // stop at the budget when jobs run elsewhere; on this thread each one finishes at once.
        std::lock_guard hold(atlas->GetMutex());
        ASSERT_TRUE(atlas->AddMaterials(list));
        std::int32_t requested = 0;
        for (std::int32_t i = 0; i < 10; ++i)
            requested += StateOf(*atlas, 100 + i) != 0 ? 1 : 0;
        EXPECT_EQ(requested, GetParam() ? 4 : 10);
        EXPECT_EQ(atlas->GetInFlightCount(), GetParam() ? 4u : 0u);
        EXPECT_TRUE(atlas->IsChanged() || !GetParam());
        // A block waits while one of its textures is in state 1.
        atlas->Update();
        for (std::int32_t i = 0; i < 10; ++i)
            if (StateOf(*atlas, 100 + i) != 2) {
                EXPECT_EQ(atlas->FindMaterial(i)->state, 0) << i;
            }
    }
    // On this thread the update above uploaded everything; elsewhere the jobs were still held up.
    EXPECT_EQ(atlas->IsLoaded(0), !GetParam());
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        for (std::int32_t i = 0; i < 10; ++i)
            if (!atlas->IsLoaded(i))
                return false;
        // A job's future turns ready just after its texels land; the next update drops it.
        return atlas->GetInFlightCount() == 0;
    }));
    EXPECT_FALSE(atlas->IsChanged());
    EXPECT_EQ(atlas->FindPendingBlock(3), nullptr);
    // The texels of material 3's texture landed in its block's interior, where its settings block
    // addresses it: from the block corner plus the border to the interior's last texel (level 0 is
    // source level 2: 16 x 16 of 4 texels a cell).
    std::int32_t w = 0, h = 0;
    const auto level0 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 0, w, h);
    const auto [interiorX, interiorY] = InteriorCorner(*atlas, *atlas->FindTexture(103));
    ExpectTexel(level0, w, interiorX, interiorY, {4, 4, 4, 4});
    ExpectTexel(level0, w, interiorX + 15, interiorY + 15, {4, 4, 4, 4});

    // The large budget lets all go at once.
    owner.m_budget = 128;
    std::vector<MaterialRequest> more;
    for (std::int32_t i = 10; i < 20; ++i) {
        owner.SetDefinition(i, 100 + i, 64);
        owner.SetTextureAvailable(100 + i, 64, 3, 1);
        more.push_back(GLReq(i, 100 + i, 64));
    }
    {
        std::lock_guard hold(atlas->GetMutex());
        ASSERT_TRUE(atlas->AddMaterials(more));
        for (std::int32_t i = 10; i < 20; ++i)
            EXPECT_NE(StateOf(*atlas, 100 + i), 0u) << i;
    }
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        return atlas->IsLoaded(19);
    }));
}

TEST_P(MaterialAtlasTextures, AfterARebuildNothingIsLoadedUntilUploadedAgain)
{
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));
    owner.SetDefinition(1, 11, 64);
    owner.SetTextureAvailable(11, 64, 3, 7);
    ASSERT_TRUE(atlas->AddMaterials({GLReq(1, 11, 64)}));
    EXPECT_FALSE(atlas->IsLoaded(1));  // placed this frame
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        return atlas->IsLoaded(1);
    }));
    EXPECT_TRUE(atlas->IsLoaded(-3));

    atlas->WaitIdle();
    atlas->Rebuild();
    EXPECT_FALSE(atlas->IsLoaded(1));
    EXPECT_TRUE(atlas->IsLoaded(-1));
    EXPECT_EQ(StateOf(*atlas, 11), 0u);
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        return atlas->IsLoaded(1);
    }));
    std::int32_t w = 0, h = 0;
    const auto level0 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 0, w, h);
    const auto [x, y] = InteriorCorner(*atlas, *atlas->FindTexture(11));
    ExpectTexel(level0, w, x, y, {7, 7, 7, 7});
}

TEST_P(MaterialAtlasTextures, DataNotYetThereIsAskedForAgainEachUpdate)
{
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));
    owner.SetDefinition(1, 11, 64);
    ASSERT_TRUE(atlas->AddMaterials({GLReq(1, 11, 64)}));
    const std::int32_t asked = owner.m_dataRequests;
    atlas->Update();
    atlas->Update();
    EXPECT_EQ(owner.m_dataRequests, asked + 2);
    EXPECT_EQ(StateOf(*atlas, 11), 0u);
    EXPECT_TRUE(atlas->IsChanged());
    EXPECT_EQ(owner.m_lastFlags, 0x10u);
    owner.SetTextureAvailable(11, 64, 3, 7);
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        return atlas->IsLoaded(1);
    }));
}

TEST_P(MaterialAtlasTextures, UploadJobsKeepTheirAtlasAlive)
{
    if (!GetParam())
        GTEST_SKIP() << "jobs run at once without worker contexts";
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));
    for (std::int32_t i = 0; i < 4; ++i) {
        owner.SetDefinition(i, 100 + i, 64);
        owner.SetTextureAvailable(100 + i, 64, 3, 1);
    }
    weak_ptr<MaterialAtlas> watch = atlas;
    {
        std::lock_guard hold(slotMutex);
        ASSERT_TRUE(atlas->AddMaterials({GLReq(0, 100, 64), GLReq(1, 101, 64), GLReq(2, 102, 64), GLReq(3, 103, 64)}));
        ASSERT_GT(atlas->GetInFlightCount(), 0u);
        // The last outside handle goes on another thread, where nothing waits for the jobs.
        std::thread([moved = std::move(atlas)]() mutable { moved = {}; }).join();
        EXPECT_FALSE(watch.Expired());
    }
    EXPECT_TRUE(WaitFor([&] { return watch.Expired(); }));
}

TEST_P(MaterialAtlasTextures, ABlockStoredWhileTheOldOneIsOnItsWayGoesOutToo)
{
    if (!GetParam())
        GTEST_SKIP() << "jobs run at once without worker contexts";
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));
    owner.SetDefinition(1, 11, 64);
    owner.SetTextureAvailable(11, 64, 3, 7);
    ASSERT_TRUE(atlas->AddMaterials({GLReq(1, 11, 64)}));
    ASSERT_TRUE(WaitFor([&] { return AllUploaded(*atlas, {11}); }));
    {
        // The old block's job is started and cannot finish; meanwhile the definition changes.
        std::lock_guard hold(atlas->GetMutex());
        atlas->Update();
        ASSERT_EQ(atlas->FindMaterial(1)->state, 1);
        owner.m_definitions.entries[1].refraction = 1.5f;
        ASSERT_TRUE(atlas->RefreshMaterial(1));
    }
    // The old job finishes before the next update looks at the new block.
    ASSERT_TRUE(WaitFor([&] { return atlas->CountRunningJobs() == 0; }));
    EXPECT_NE(atlas->FindPendingBlock(1), nullptr);
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        return atlas->IsLoaded(1) && atlas->GetInFlightCount() == 0;
    }));
    EXPECT_EQ(atlas->FindPendingBlock(1), nullptr);
    // Slot 4 (the first after the defaults): word 6 is texel (0, 2) of the block at (12, 0).
    std::int32_t w = 0, h = 0;
    const auto settings = testing::ReadTextureLevel(*atlas->GetSettingsTexture(), 0, w, h);
    EXPECT_EQ(settings[(2 * 128 + 12) * 4], 255);
}

TEST_P(MaterialAtlasTextures, AnUploadForAnEarlierTextureMarksNothing)
{
    if (!GetParam())
        GTEST_SKIP() << "jobs run at once without worker contexts";
    SetCaps(false, false, false);
    MaterialAtlasRef atlas = Make(GLTier(0));
    owner.SetDefinition(1, 11, 64);
    owner.SetTextureAvailable(11, 64, 3, 7);
    {
        // The upload into the first texture cannot finish before the atlas makes new textures.
        std::lock_guard hold(atlas->GetMutex());
        ASSERT_TRUE(atlas->AddMaterials({GLReq(1, 11, 64)}));
        ASSERT_EQ(StateOf(*atlas, 11), 1u);
        atlas->Rebuild();
    }
    ASSERT_TRUE(WaitFor([&] {
        atlas->Update();
        return atlas->IsLoaded(1) && atlas->GetInFlightCount() == 0;
    }));
    std::int32_t w = 0, h = 0;
    const auto level0 = testing::ReadTextureLevel(*atlas->GetAtlasTexture(), 0, w, h);
    const auto [x, y] = InteriorCorner(*atlas, *atlas->FindTexture(11));
    ExpectTexel(level0, w, x, y, {7, 7, 7, 7});
}

INSTANTIATE_TEST_SUITE_P(Jobs, MaterialAtlasTextures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Async" : "Inline"; });

}  // namespace
}  // namespace kor::graphics
