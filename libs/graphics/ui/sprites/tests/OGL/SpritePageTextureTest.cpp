// Sprite pages on the test display's GL context: a sprite placed by the cache is read back from its
// page texture pixel for pixel.
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

namespace kor::graphics {
namespace {

// Adds nothing to the fixture; its own type gives these tests their suite name.
class SpritePageTextureTest : public render::ProgramTestFixture {};

// Returns the base level as tightly packed RGBA, with pixel (x, y) at (y * width + x) * 4. It
// needs a current GL context and leaves texture 0 bound and the pack alignment at 1.
std::vector<std::uint8_t> ReadLevel0(const render::Texture_OGL& texture)
{
    const auto& desc = texture.GetDesc();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(desc.width) * desc.height * 4);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

TEST_F(SpritePageTextureTest, PlacedSpriteReadsBackFromItsPage)
{
    ASSERT_TRUE(CreateContext(false));
    m_device->m_textureQualityLevel = 0;  // 2048 pages keep the read-back small
    SpriteTextures_OGL textures;
    ASSERT_TRUE(textures.IsContextReady());
    // The cache's clock reads this variable, which stays 0, so no time passes for the cache during
    // the test.
    std::int64_t now = 0;
    SpriteCache cache(textures, [&now] { return now; });
    int owner = 0;
    // The address of a local int serves only as a non-null owner identity; nothing may be read
    // through it as a TextureManager.
    cache.Init(reinterpret_cast<TextureManager*>(&owner), nullptr, nullptr);

    // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    std::vector<std::uint8_t> source(10 * 6 * 4);
    for (auto& byte : source)
        byte = static_cast<std::uint8_t>(random());
    const std::uint8_t filler[3 * 3 * 4] = {};
    // Goes in first so that the sprite under test is not the cache's first placement: a wrong
    // offset is easily missed at a page's origin.
    ASSERT_TRUE(cache.CreateFromImage(filler, 3, 3, 0, {}, {}));
    const SpriteRef sprite = cache.CreateFromImage(source.data(), 10, 6, 1, {}, {});
    ASSERT_TRUE(sprite && sprite->IsReady());
    const auto* page = static_cast<const SpritePageTexture_OGL*>(sprite->m_page->GetTexture().Get());
    ASSERT_NE(page, nullptr);
    const render::Texture_OGL& texture = *page->GetTexture();
    ASSERT_NE(texture.GetGLName(), 0u);
    EXPECT_EQ(texture.GetDesc().width, 2048);
    {
        // Pages sample with the device's sprite preset.
        std::lock_guard lock(render::RenderStateLibrary::GetMutex());
        // The lock stays held for as long as the library pointer and the preset reference are in
        // use.
        const render::RenderStateLibrary* states = render::RenderStateLibrary::Get();
        ASSERT_NE(states, nullptr);
        const render::SamplerState own = texture.GetOwnSamplerState();
        const render::SamplerState& preset = states->m_samplers[3];
        EXPECT_EQ(own.filter, preset.filter);
        EXPECT_EQ(own.wrapS, preset.wrapS);
        EXPECT_EQ(own.wrapT, preset.wrapT);
        EXPECT_EQ(own.maxAnisotropy, preset.maxAnisotropy);
    }

    const auto pixels = ReadLevel0(texture);
    const SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
    // The slot includes a border of one pixel on each side: 10 + 2 = 12.
    ASSERT_EQ(slot.m_rect.width, 12);
    // Inside the border the page holds the source; the border repeats its edge.
    for (int y = -1; y <= 6; ++y) {
        for (int x = -1; x <= 10; ++x) {
            // x and y count from the sprite's own corner, so -1 and 10 are border columns, which
            // clamp to source columns 0 and 9.
            const int sx = std::clamp(x, 0, 9);
            const int sy = std::clamp(y, 0, 5);
            // The + 1 steps over the border: x = -1 lands on the slot's first column and x = 0 on
            // the one after it.
            const std::size_t at = (static_cast<std::size_t>(slot.m_rect.y + 1 + y) * 2048 + slot.m_rect.x + 1 + x) * 4;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(pixels[at + c], source[(static_cast<std::size_t>(sy) * 10 + sx) * 4 + c]) << x << "," << y;
        }
    }
    // Empties the cache while the textures object and the GL context its pages need still exist.
    cache.Clear();
}

}  // namespace
}  // namespace kor::graphics
