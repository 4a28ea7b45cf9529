// One world text label drawn through a perspective camera on the real renderer (Mesa under Xvfb)
// and read back: its glyphs land where the label's point projects, worked out on the CPU in double
// precision (the screen's y not flipped), within one pixel.
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/FontLibrary.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/VectorFont.h"
#include "hal/render/RenderContext.h"
#include "sk2client/services/WorldTextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace kor {
namespace {

using graphics::RecordingGuiCanvas;

constexpr std::uint32_t kBackground = 0x204060FF;
constexpr float kLabelX = 60.0f, kLabelY = -40.0f, kLabelZ = 500.0f;

std::vector<std::uint8_t> ReadDejaVuSans()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A camera at the origin looking along +z, 90 degrees across, and its projection: w is the depth.
game::WorldMatrices PerspectiveCamera()
{
    game::WorldMatrices m;
    m.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.001f, 1, 0, 0, -1.0f, 0};
    return m;
}

struct Box {
    std::int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    void Add(std::int32_t ax0, std::int32_t ay0, std::int32_t ax1, std::int32_t ay1)
    {
        x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
    }
    bool Empty() const { return x1 < x0; }
};

class WorldTextPixelsGlTest : public render::GLCachesTestDevice {};

TEST_F(WorldTextPixelsGlTest, ALabelLandsWhereItsPointProjects)
{
    const std::vector<std::uint8_t> sans = ReadDejaVuSans();
    ASSERT_FALSE(sans.empty());
    m_device->m_textureQualityLevel = 0;
    graphics::FakeScalerDisplay display(kWidth, kHeight);
    graphics::InterfaceOwner owner(display, false);
    graphics::TypeTableGuiProgramSource programs(true);
    graphics::SpriteTextures_OGL textures;
    std::int64_t now = 0;
    graphics::SpriteCache sprites(textures, [&now] { return now; });
    int textureManager = 0;
    kor::shared_ptr<graphics::Font> font;
    bool created = false;
    m_context->WaitIdle([&](render::RenderContext&) {
        created = owner.CreateGui(programs);
        sprites.Init(reinterpret_cast<graphics::TextureManager*>(&textureManager), nullptr, nullptr);
        kor::shared_ptr<graphics::FontMetrics> metrics = graphics::FontDefinition::NewRecord();
        metrics->kind = 2;
        metrics->pixelSize = 12;
        graphics::FreeTypeMetricsBuilder().Build(*metrics, sans);
        const auto face = graphics::FontFace::Open(graphics::FontLibrary::Instance(), sans);
        if (face)
            font = graphics::VectorFont::CreateFont(metrics, {graphics::FontLibrary::Instance(), face->Handle(), 12, 12},
                                                    sprites, {});
    });
    ASSERT_TRUE(created);
    ASSERT_TRUE(font && font->sprite && font->sprite->PageTexture());

    game::WorldTextList list;
    game::WorldText label;
    label.text = "Hi";
    label.x = kLabelX, label.y = kLabelY, label.z = kLabelZ;
    label.colour = 0xFFFFFFFF;
    list.Add(label);
    const game::WorldMatrices camera = PerspectiveCamera();
    game::WorldTextFrame frame;
    frame.fontId = 1;
    frame.font = [&](std::int32_t) { return font.Get(); };
    frame.world = [&] { return &camera; };

    // Where the text box must start: the point projected in double precision, then the text's own
    // layout (drawn alone at the origin) moved there.
    const double w = kLabelZ;
    const auto sx = static_cast<std::int32_t>((kLabelX / w + 1.0) * 0.5 * kWidth);
    const auto sy = static_cast<std::int32_t>((kLabelY / w + 1.0) * 0.5 * kHeight);
    RecordingGuiCanvas alone(kWidth, kHeight);
    graphics::TextStyle style;
    style.font = font.Get();
    const std::int32_t width = graphics::TextRenderer(alone).DrawStyledText(label.text, 0, 0, 0, style);
    ASSERT_GT(width, 0);
    Box expected;
    for (const RecordingGuiCanvas::Entry& e : alone.entries)
        if (e.call == RecordingGuiCanvas::Call::DrawQuad)
            expected.Add(e.x0 + sx - width / 2, e.y0 + sy, e.x1 + sx - width / 2 + 1, e.y1 + sy + 1);  // + the shadow
    ASSERT_FALSE(expected.Empty());

    graphics::GUIManager& gui = *owner.GetGui();
    ASSERT_TRUE(m_context->BeginFrame(false));
    render::DrawState output;
    output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    gui.PushDrawState(output);
    gui.SetTarget(2, kWidth, kHeight);
    gui.FillRect(0, 0, kWidth, kHeight, kBackground, 1);
    graphics::TextRenderer renderer(gui);
    list.Draw(renderer, frame);
    gui.PopDrawState();
    m_context->Flush();
    render::testing::Picture actual;
    m_context->WaitIdle([&](render::RenderContext&) { actual = render::testing::ReadPicture(kWidth, kHeight); });
    m_context->EndFrame();

    Box inked;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = actual.At(x, y);
            if (std::abs(p[0] - 0x20) + std::abs(p[1] - 0x40) + std::abs(p[2] - 0x60) > 24)
                inked.Add(x, y, x + 1, y + 1);
        }
    }
    ASSERT_FALSE(inked.Empty());
    EXPECT_GE(inked.x0, expected.x0 - 1);
    EXPECT_GE(inked.y0, expected.y0 - 1);
    EXPECT_LE(inked.x1, expected.x1 + 1);
    EXPECT_LE(inked.y1, expected.y1 + 1);
    // And it is not somewhere smaller inside: the ink reaches both ends of the box within a pixel or two
    // of anti-aliased edge.
    EXPECT_LE(inked.x0, expected.x0 + 2);
    EXPECT_GE(inked.x1, expected.x1 - 2);

    m_context->WaitIdle([&](render::RenderContext&) {
        font = {};
        sprites.Clear();
        owner.ReleaseGuiResources();
    });
}

}  // namespace
}  // namespace kor
