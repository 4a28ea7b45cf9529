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
#include "game/forgeline5/entities/moving/OverheadTextDraw.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ProgramWorldHud.h"
#include "sk2client/services/WorldTextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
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

// DejaVu Sans at 12 pixels on the sprite cache's pages (render thread).
kor::shared_ptr<graphics::Font> MakeSansFont(const std::vector<std::uint8_t>& sans, graphics::SpriteCache& sprites)
{
    kor::shared_ptr<graphics::FontMetrics> metrics = graphics::FontDefinition::NewRecord();
    metrics->kind = 2;
    metrics->pixelSize = 12;
    graphics::FreeTypeMetricsBuilder().Build(*metrics, sans);
    const auto face = graphics::FontFace::Open(graphics::FontLibrary::Instance(), sans);
    if (!face)
        return {};
    return graphics::VectorFont::CreateFont(metrics, {graphics::FontLibrary::Instance(), face->Handle(), 12, 12},
                                            sprites, {});
}

// The 2-D renderer of the test window with DejaVu Sans at 12 pixels on its sprite pages, made and
// released on the render thread.
struct SansGui {
    SansGui(std::int32_t width, std::int32_t height) : display(width, height) {}

    bool Make(render::RenderContext& context)
    {
        const std::vector<std::uint8_t> sans = ReadDejaVuSans();
        bool created = false;
        context.WaitIdle([&](render::RenderContext&) {
            created = owner.CreateGui(programs);
            sprites.Init(reinterpret_cast<graphics::TextureManager*>(&textureManager), nullptr, nullptr);
            font = sans.empty() ? kor::shared_ptr<graphics::Font>() : MakeSansFont(sans, sprites);
        });
        return created && font && font->sprite && font->sprite->PageTexture();
    }
    void Release(render::RenderContext& context)
    {
        context.WaitIdle([&](render::RenderContext&) {
            font = {};
            sprites.Clear();
            owner.ReleaseGuiResources();
        });
    }

    graphics::FakeScalerDisplay display;
    graphics::InterfaceOwner owner{display, false};
    graphics::TypeTableGuiProgramSource programs{true};
    graphics::SpriteTextures_OGL textures;
    std::int64_t now = 0;
    graphics::SpriteCache sprites{textures, [this] { return now; }};
    int textureManager = 0;
    kor::shared_ptr<graphics::Font> font;
};

struct Box {
    std::int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    void Add(std::int32_t ax0, std::int32_t ay0, std::int32_t ax1, std::int32_t ay1)
    {
        x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
    }
    bool Empty() const { return x1 < x0; }
};

class WorldTextPixelsGlTest : public render::GLCachesTestDevice {
protected:
    // One frame of the GUI over the background with what draw adds, the pixels read back.
    render::testing::Picture DrawPicture(graphics::GUIManager& gui, const std::function<void()>& draw)
    {
        EXPECT_TRUE(m_context->BeginFrame(false));
        render::DrawState output;
        output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        gui.PushDrawState(output);
        gui.SetTarget(2, kWidth, kHeight);
        gui.FillRect(0, 0, kWidth, kHeight, kBackground, 1);
        draw();
        gui.PopDrawState();
        m_context->Flush();
        render::testing::Picture picture;
        m_context->WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
        m_context->EndFrame();
        return picture;
    }
};

TEST_F(WorldTextPixelsGlTest, ALabelLandsWhereItsPointProjects)
{
    m_device->m_textureQualityLevel = 0;
    SansGui sansGui(kWidth, kHeight);
    ASSERT_TRUE(sansGui.Make(*m_context));
    const kor::shared_ptr<graphics::Font>& font = sansGui.font;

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

    graphics::GUIManager& gui = *sansGui.owner.GetGui();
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

    sansGui.Release(*m_context);
}

// An NPC's overhead text of colour code 9 goes through the HUD's text drawing (the colour and
// motion drawer, the program's canvas) to the real renderer and is read back: its glyphs take the
// colour the code gives at the text's age, yellow when fresh and another colour a sixth of its time
// later, and none of the other.
TEST_F(WorldTextPixelsGlTest, AnOverheadTextOfColourCodeNineShowsTheColourOfItsAge)
{
    m_device->m_textureQualityLevel = 0;
    SansGui sansGui(kWidth, kHeight);
    ASSERT_TRUE(sansGui.Make(*m_context));
    const kor::shared_ptr<graphics::Font>& font = sansGui.font;

    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    npc.ShowOverheadText("HHH", 9, 0);
    game::OverheadTextDrawer drawer;
    PathingHudIcons icons;
    icons.texts = &drawer;
    PathingHudEntity entity(npc, nullptr);
    entity.SetIcons(&icons);
    graphics::GUIManager& gui = *sansGui.owner.GetGui();
    ProgramHudCanvas canvas(gui, font);
    const std::int32_t width = canvas.TextWidth(0, "HHH");
    ASSERT_GT(width, 0);

    // One frame at nowMs: the colour the code gives at the text's age, and the pixels read back.
    const auto drawAt = [&](std::uint64_t nowMs, std::int32_t frame) {
        icons.textNowMs = nowMs;
        icons.frame = frame;
        const render::testing::Picture picture =
            DrawPicture(gui, [&] { entity.DrawOverheadText(canvas, "HHH", kWidth / 2, 16, width, 0, 0); });
        const game::OverheadText* record = npc.GetOverheadTextRecord();
        const std::uint32_t colour =
            record ? game::OverheadTextColour(9, record->animationStep, game::AgeOverheadText(*record, nowMs).n) >> 8 : 0;
        return std::pair{colour, picture};
    };
    const auto count = [](const render::testing::Picture& picture, std::uint32_t rgb) {
        std::int32_t n = 0;
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = picture.At(x, y);
                n += std::abs(p[0] - static_cast<std::int32_t>(rgb >> 16 & 0xFF)) <= 12 &&
                     std::abs(p[1] - static_cast<std::int32_t>(rgb >> 8 & 0xFF)) <= 12 &&
                     std::abs(p[2] - static_cast<std::int32_t>(rgb & 0xFF)) <= 12;
            }
        return n;
    };

    const auto [fresh, freshPicture] = drawAt(1000, 1);
    const game::OverheadText* record = npc.GetOverheadTextRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->expiry, record->startTime);
    EXPECT_EQ(fresh, 0xFFFF00u);
    const std::uint64_t sixth = record->startTime + (record->expiry - record->startTime) / 6 + 1;
    const auto [aged, agedPicture] = drawAt(sixth, 2);
    EXPECT_NE(aged, fresh);
    EXPECT_GE(count(freshPicture, fresh), 6);
    EXPECT_EQ(count(freshPicture, aged), 0);
    EXPECT_GE(count(agedPicture, aged), 6) << std::hex << aged;
    EXPECT_EQ(count(agedPicture, fresh), 0);

    sansGui.Release(*m_context);
}

// An NPC's overhead text of colour code 9 and motion 1 drawn through the HUD's text drawing on the
// real renderer equals, pixel for pixel, its characters drawn one by one as plain shadowed text
// where the motion's offsets put them, in the colour of the text's age; and the moves show (the
// characters drawn in a row differ from it).
TEST_F(WorldTextPixelsGlTest, AMovingOverheadTextEqualsItsCharactersDrawnAtTheirOffsets)
{
    m_device->m_textureQualityLevel = 0;
    SansGui sansGui(kWidth, kHeight);
    ASSERT_TRUE(sansGui.Make(*m_context));
    const kor::shared_ptr<graphics::Font>& font = sansGui.font;

    const std::string text = "HHHH";
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    npc.ShowOverheadText(text, 9, 1);
    game::OverheadTextDrawer drawer;
    PathingHudIcons icons;
    icons.texts = &drawer;
    PathingHudEntity entity(npc, nullptr);
    entity.SetIcons(&icons);
    graphics::GUIManager& gui = *sansGui.owner.GetGui();
    ProgramHudCanvas canvas(gui, font);
    const std::int32_t width = canvas.TextWidth(0, text);
    ASSERT_GT(width, 0);
    constexpr std::int32_t kTop = 28;

    const auto picture = [&](const std::function<void()>& draw) { return DrawPicture(gui, draw); };
    // A few frames on, so that the wave has moved the characters apart.
    std::uint64_t now = 1000;
    for (std::int32_t frame = 1; frame <= 4; ++frame, now += 20) {
        icons.textNowMs = now;
        icons.frame = frame;
        picture([&] { entity.DrawOverheadText(canvas, text, kWidth / 2, kTop, width, 0, 0); });
    }
    game::OverheadText* record = npc.GetOverheadTextRecord();
    ASSERT_NE(record, nullptr);
    const std::int32_t step = record->animationStep;
    const game::OverheadTextAge age = game::AgeOverheadText(*record, now);
    icons.textNowMs = now;
    icons.frame = 5;
    const render::testing::Picture moving =
        picture([&] { entity.DrawOverheadText(canvas, text, kWidth / 2, kTop, width, 0, 0); });

    std::vector<game::OverheadCharOffset> offsets;
    game::OverheadTextOffsets(1, step, age.t, text.size(), offsets);
    ASSERT_EQ(offsets.size(), text.size());
    ASSERT_TRUE(std::any_of(offsets.begin(), offsets.end(), [&](const auto& o) { return o != offsets[0]; }));
    const std::uint32_t colour = game::OverheadTextColour(9, step, age.n);
    const std::int32_t left = kWidth / 2 - width / 2;
    const render::testing::Picture oneByOne = picture([&] {
        for (std::size_t i = 0; i < text.size(); ++i)
            canvas.DrawShadowedText(0, text.substr(i, 1),
                                    left + canvas.TextWidth(0, text.substr(0, i)) + offsets[i].dx, kTop + offsets[i].dy,
                                    colour, {});
    });
    const render::testing::Picture inARow =
        picture([&] { canvas.DrawShadowedText(0, text, left, kTop, colour, {}); });

    const auto differences = [](const render::testing::Picture& a, const render::testing::Picture& b) {
        std::int32_t n = 0;
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x)
                n += !std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y));
        return n;
    };
    EXPECT_EQ(differences(moving, oneByOne), 0);
    EXPECT_GT(differences(moving, inARow), 10);

    sansGui.Release(*m_context);
}

}  // namespace
}  // namespace kor
