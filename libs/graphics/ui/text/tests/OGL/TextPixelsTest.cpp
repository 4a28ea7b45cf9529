// A marked-up line drawn on the real renderer (Mesa under Xvfb): DejaVu Sans 16 px rasterised through
// FreeType into a sprite page, an inline sprite from the same cache, drawn by the 2-D renderer and
// read back. The expected picture composes the same draw calls, recorded, in software from the page
// textures read back: positions are the recording tests' business, this one checks that the glyph
// rectangles, colours and blending reach the screen.
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/VectorFont.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace kor::graphics {
namespace {

using render::testing::Picture;

constexpr std::uint32_t kScreen = 0x204060FF;
constexpr const char* kLine = "<u><str>A<col=ff4000>V</col>\tb<sprite=3>";

struct PageImage {
    std::int32_t size = 0;
    std::vector<std::uint8_t> rgba;
};

// GL thread: level 0 of a square RGBA page.
PageImage ReadPage(const render::Texture_OGL& texture)
{
    PageImage page;
    page.size = texture.GetDesc().width;
    page.rgba.resize(static_cast<std::size_t>(page.size) * page.size * 4);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, page.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return page;
}

// Source-over blend of a colour (0-1 floats, alpha included) into one 8-bit pixel.
void BlendInto(std::uint8_t* pixel, const float (&src)[4])
{
    for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<std::uint8_t>(std::lround((src[c] * src[3] + pixel[c] / 255.0f * (1 - src[3])) * 255));
    pixel[3] = static_cast<std::uint8_t>(std::lround((src[3] + pixel[3] / 255.0f * (1 - src[3])) * 255));
}

// The recorded calls composed over the screen colour: textured quads sample their page at the
// pixel centres, tinted by the vertex colour; fills are flat; everything blends with alpha (mode 1).
Picture Compose(const std::vector<RecordingGuiCanvas::Entry>& entries,
                const std::map<const render::Texture_OGL*, PageImage>& pages, std::int32_t width,
                std::int32_t height)
{
    Picture picture(width, height, kScreen);
    for (const auto& e : entries) {
        std::int32_t x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1;
        if (e.call != RecordingGuiCanvas::Call::DrawQuad) {
            x1 = x0 + e.x1;
            y1 = y0 + e.y1;
        }
        const float tint[4] = {(e.colour >> 24) / 255.0f, ((e.colour >> 16) & 0xFF) / 255.0f,
                               ((e.colour >> 8) & 0xFF) / 255.0f, (e.colour & 0xFF) / 255.0f};
        const PageImage* page = e.texture ? &pages.at(e.texture) : nullptr;
        for (std::int32_t y = std::max(y0, 0); y < std::min(y1, height); ++y) {
            for (std::int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                float src[4] = {tint[0], tint[1], tint[2], tint[3]};
                if (page && e.call != RecordingGuiCanvas::Call::FillRect) {
                    const float s = e.s0 + (x + 0.5f - x0) / static_cast<float>(x1 - x0) * (e.s1 - e.s0);
                    const float t = e.t0 + (y + 0.5f - y0) / static_cast<float>(y1 - y0) * (e.t1 - e.t0);
                    const auto tx = static_cast<std::size_t>(std::floor(s * page->size));
                    const auto ty = static_cast<std::size_t>(std::floor(t * page->size));
                    const std::uint8_t* texel = &page->rgba[(ty * page->size + tx) * 4];
                    for (int c = 0; c < 4; ++c)
                        src[c] *= texel[c] / 255.0f;
                }
                BlendInto(picture.At(x, y), src);
            }
        }
    }
    return picture;
}

std::vector<std::uint8_t> ReadSans()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TextPixelsTest : public render::GLCachesTestDevice {};

TEST_F(TextPixelsTest, MarkedUpLineReachesTheScreen)
{
    const std::vector<std::uint8_t> sans = ReadSans();
    ASSERT_FALSE(sans.empty());
    m_device->m_textureQualityLevel = 0;  // 2048 pages keep the read-back small

    FakeScalerDisplay display(kWidth, kHeight);
    InterfaceOwner owner(display, false);
    TypeTableGuiProgramSource programs(true);
    SpriteTextures_OGL textures;
    std::int64_t now = 0;
    SpriteCache sprites(textures, [&now] { return now; });
    int textureManager = 0;
    Font* font = nullptr;
    kor::shared_ptr<Font> held;
    SpriteRef badge;
    std::vector<std::uint8_t> badgePixels;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool edge = x == 0 || y == 0 || x == 11 || y == 11;
            const std::uint8_t rgba[4] = {edge ? std::uint8_t{255} : std::uint8_t{0}, 200, edge ? std::uint8_t{0} : std::uint8_t{255}, 255};
            badgePixels.insert(badgePixels.end(), rgba, rgba + 4);
        }
    }
    bool created = false;
    m_context->WaitIdle([&](render::RenderContext&) {
        created = owner.CreateGui(programs);
        sprites.Init(reinterpret_cast<TextureManager*>(&textureManager), nullptr, nullptr);
        kor::shared_ptr<FontMetrics> metrics = FontDefinition::NewRecord();
        metrics->kind = 2;
        metrics->pixelSize = 16;
        FreeTypeMetricsBuilder().Build(*metrics, sans);
        const auto face = FontFace::Open(FontLibrary::Instance(), sans);
        if (face)
            held = VectorFont::CreateFont(metrics, {FontLibrary::Instance(), face->Handle(), 16, 16}, sprites, {});
        badge = sprites.CreateFromImage(badgePixels.data(), 12, 12, 1, {}, {});
    });
    ASSERT_TRUE(created);
    ASSERT_TRUE(held && held->sprite && held->sprite->PageTexture());
    ASSERT_TRUE(badge && badge->IsReady());
    font = held.Get();
    const TextSpriteRef badgeSprite = kor::MakeShared<SpriteTextSprite>(badge);
    InstallSpriteProvider([&](const std::int32_t& group, const std::int32_t&, ProvidedSprite& out) {
        out = {0, 0, badgeSprite};
        return group == 3;
    });

    TextStyle style;
    style.font = font;
    style.colour = 0xFFFFFFFF;
    style.hasShadow = 1;
    style.shadowColour = 0x000000FF;

    // The recorded calls first: the expected picture is made from them.
    RecordingGuiCanvas recording(kWidth, kHeight);
    TextRenderer recorder(recording);
    const std::int32_t recordedWidth = recorder.DrawStyledText(kLine, 1, 10, 0, style);
    EXPECT_GT(recordedWidth, 40);

    GUIManager& gui = *owner.GetGui();
    ASSERT_TRUE(m_context->BeginFrame(false));
    render::DrawState output;
    output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    gui.PushDrawState(output);
    gui.SetTarget(2, kWidth, kHeight);  // one unit a pixel
    gui.FillRect(0, 0, kWidth, kHeight, kScreen, 1);
    TextRenderer renderer(gui);
    EXPECT_EQ(renderer.DrawStyledText(kLine, 1, 10, 0, style), recordedWidth);
    gui.PopDrawState();
    m_context->Flush();

    Picture actual;
    std::map<const render::Texture_OGL*, PageImage> pages;
    m_context->WaitIdle([&](render::RenderContext&) {
        actual = render::testing::ReadPicture(kWidth, kHeight);
        for (const auto& e : recording.entries) {
            if (e.texture && !pages.count(e.texture))
                pages[e.texture] = ReadPage(*e.texture);
        }
    });
    m_context->EndFrame();
    InstallSpriteProvider({});

    // Glyphs, shadows, both lines and the badge: quads of two kinds and fills.
    std::size_t quads = 0, images = 0, fills = 0;
    for (const auto& e : recording.entries) {
        quads += e.call == RecordingGuiCanvas::Call::DrawQuad;
        images += e.call == RecordingGuiCanvas::Call::DrawImage;
        fills += e.call == RecordingGuiCanvas::Call::FillRect;
    }
    EXPECT_EQ(quads, 6u);
    EXPECT_EQ(images, 1u);
    EXPECT_EQ(fills, 6u);
    const Picture expected = Compose(recording.entries, pages, kWidth, kHeight);
    EXPECT_TRUE(render::testing::PicturesMatch(actual, expected, 3));

    // The badge, drawn at its own size, shows its source pixels as they are.
    const auto image = std::find_if(recording.entries.begin(), recording.entries.end(),
                                    [](const auto& e) { return e.call == RecordingGuiCanvas::Call::DrawImage; });
    ASSERT_NE(image, recording.entries.end());
    ASSERT_EQ(image->x1, 12);
    ASSERT_EQ(image->y1, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const std::uint8_t* shown = actual.At(image->x0 + x, image->y0 + y);
            const std::uint8_t* source = &badgePixels[(static_cast<std::size_t>(y) * 12 + x) * 4];
            ASSERT_EQ(std::vector<int>(shown, shown + 3), std::vector<int>(source, source + 3)) << x << "," << y;
        }
    }

    m_context->WaitIdle([&](render::RenderContext&) {
        held = {};
        badge = {};
        sprites.Clear();
        owner.ReleaseGuiResources();
    });
}

}  // namespace
}  // namespace kor::graphics
