// Item icons on the real renderer (Mesa under Xvfb): the stand-in scene's flat meshes rendered into
// the icon targets, layered, and copied into the sprite atlas, read back.
#include "game/forgeline5/config/icons/ItemIconRenderer.h"
#include "game/forgeline5/config/icons/testing/FakeIconItems.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/components/models/ModelRenderParts.h"
#include "ui/components/models/testing/OGL/ModelGLTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::config {
namespace {

constexpr std::array<float, 4> kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr std::array<float, 4> kGreen{0.0f, 1.0f, 0.0f, 1.0f};

// Each test adds an item that refers to item 50, calls Render once and inspects the pixels that
// ReadIcon returns. Item 50 is added in SetUp, so a test can change its zoom before rendering.
class ItemIconPixelsTest : public testing::ModelGLTest {
protected:
    void SetUp() override
    {
        ModelGLTest::SetUp();
        if (!m_window)
            return;
        // Every model a box of 140 x 124: the item red, the linked item (50) green.
        m_scene->bounds = [](const graphics::AssetModel&) {
            return std::pair<math::Vector3, math::Vector3>{{-70.0f, -62.0f, -10.0f}, {70.0f, 62.0f, 10.0f}};
        };
        // The colour is the only thing that tells the two models apart in the read-back pixels.
        m_scene->colourOf = [](const graphics::AssetModel& model) {
            return static_cast<const testing::RecordingModel&>(model).GetName() == "item50" ? kGreen : kRed;
        };
        // The clock stays at 0, so no time passes for the cache during a test.
        m_cache = std::make_unique<graphics::SpriteCache>(m_textures, [] { return std::int64_t{0}; });
        m_cache->Init(reinterpret_cast<graphics::TextureManager*>(&m_cacheOwner), nullptr, nullptr);
        m_renderer = std::make_unique<ItemIconRenderer>(m_owner, m_cache.get());
        m_items.Add(50).zoom = 1000;
    }
    void ReleaseOnContext() override
    {
        // The renderer holds a raw pointer to the cache and the settings hold a sprite reference,
        // so both go before the cache itself.
        m_renderer.reset();
        m_settings = {};
        m_cache.reset();
    }

    const LoadResult& Render(std::int32_t itemId)
    {
        EXPECT_TRUE(m_context->BeginFrame(false));
        graphics::GUIManager& gui = *m_gui->GetGui();
        render::DrawState output;
        // The viewport covers the whole window and gives the icon render an outer draw state to
        // run within; it is popped again before the frame ends.
        output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        gui.PushDrawState(output);
        bool changed = false;
        const LoadResult& result =
            m_renderer->Render(m_main, m_link, m_settings, itemId, 1, m_items, false, 0, 0, changed);
        gui.PopDrawState();
        m_context->Flush();
        m_context->WaitIdle([](render::RenderContext&) {});
        m_context->EndFrame();
        return result;
    }

    // The atlas rectangle of the icon's sprite, rows bottom-up as the render wrote them.
    std::vector<std::uint8_t> ReadIcon()
    {
        // An empty vector means there is no sprite, no page or no OpenGL page texture. The tests
        // assert the size first, because At does no bounds check.
        std::vector<std::uint8_t> pixels;
        const graphics::SpriteRef& sprite = m_settings.sprite;
        if (!sprite || !sprite->m_page)
            return pixels;
        auto* page = dynamic_cast<graphics::SpritePageTexture_OGL*>(sprite->m_page->GetTexture().Get());
        if (!page)
            return pixels;
        const auto rect = sprite->m_page->GetSlot(sprite->m_slot).m_rect;
        // The width serves for both dimensions, so the page has to be square.
        const std::int32_t size = page->GetTexture()->GetDesc().width;
        std::vector<std::uint8_t> all(static_cast<std::size_t>(size) * size * 4);
        m_context->WaitIdle([&](render::RenderContext&) {
            glGetTextureImage(page->GetTexture()->GetGLName(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                              static_cast<GLsizei>(all.size()), all.data());
        });
        for (std::int32_t y = 0; y < ItemIconRenderer::kIconHeight; ++y) {
            // Four bytes per pixel: on a page 512 wide with the rectangle at (40, 32), row 1
            // starts at byte (33 * 512 + 40) * 4 = 67744.
            const auto* row = &all[(static_cast<std::size_t>(rect.y + y) * size + rect.x) * 4];
            pixels.insert(pixels.end(), row, row + ItemIconRenderer::kIconWidth * 4);
        }
        return pixels;
    }
    static const std::uint8_t* At(const std::vector<std::uint8_t>& icon, std::int32_t x, std::int32_t y)
    {
        // In a row of 36 pixels, (14, 12) is byte (12 * 36 + 14) * 4 = 1784; the four bytes from
        // there are red, green, blue and alpha.
        return &icon[(static_cast<std::size_t>(y) * ItemIconRenderer::kIconWidth + x) * 4];
    }

    // Declared before the cache that is built on it, so it is destroyed after it.
    graphics::SpriteTextures_OGL m_textures;
    int m_cacheOwner = 0;
    std::unique_ptr<graphics::SpriteCache> m_cache;
    std::unique_ptr<ItemIconRenderer> m_renderer;
    testing::FakeIconItems m_items;
    util::AsyncModel m_main;
    util::AsyncModel m_link;
    ItemIconSettings m_settings;
};

TEST_F(ItemIconPixelsTest, PairALinkIsDrawnSmallerOnTop)
{
    // Without a window there is nothing to render on, and the test passes without checking
    // anything.
    if (!m_window)
        return;
    ItemType& item = m_items.Add(60);
    item.zoom = 1000;
    item.templateA = 1;
    item.linkA = 50;
    ASSERT_TRUE(Render(60).IsReady());
    const std::vector<std::uint8_t> icon = ReadIcon();
    ASSERT_EQ(icon.size(), 36u * 32u * 4u);
    // The item spans x 6 to 24, the link (1.5 times farther) x 9 to 21: the link on top in the
    // middle, the item round it, nothing outside.
    EXPECT_EQ(At(icon, 14, 12)[1], 255);
    EXPECT_EQ(At(icon, 14, 12)[0], 0);
    EXPECT_EQ(At(icon, 6, 12)[0], 255);
    EXPECT_EQ(At(icon, 6, 12)[1], 0);
    // Alpha 0 shows that the background stayed transparent, not merely black.
    EXPECT_EQ(At(icon, 33, 12)[3], 0);
    // The main model slot must be empty again once the icon is ready.
    EXPECT_FALSE(m_main.resource);
}

TEST_F(ItemIconPixelsTest, PairBLinkIsDrawnUnderneath)
{
    if (!m_window)
        return;
    m_items.items[50]->zoom = 500;  // nearer: larger than the item
    ItemType& item = m_items.Add(70);
    item.zoom = 1000;
    item.templateB = 1;
    item.linkB = 50;
    ASSERT_TRUE(Render(70).IsReady());
    const std::vector<std::uint8_t> icon = ReadIcon();
    ASSERT_EQ(icon.size(), 36u * 32u * 4u);
    EXPECT_EQ(At(icon, 14, 12)[0], 255);  // the item over the link
    EXPECT_EQ(At(icon, 14, 12)[1], 0);
    // The item has the same zoom as in the pair A test, where its left edge is at x 6, so x 1 can
    // only show the larger link.
    EXPECT_EQ(At(icon, 1, 12)[1], 255);   // the link where the item is not
}

}  // namespace
}  // namespace kor::config
