// A client NPC's health bar, as its update block gives it, drawn by the world-space HUD through the
// program's canvas on the real 2-D renderer (Mesa under Xvfb) and read back: the background and the
// fill's share of it over the NPC's head.
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/entities/OverheadMarkers.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "hal/render/RenderContext.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ProgramWorldHud.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace kor {
namespace {

// Red, green, blue, then alpha in the lowest byte; the pixel checks compare it as 0x204060,
// without the alpha.
constexpr std::uint32_t kHudBackground = 0x204060FF;
constexpr std::int32_t kBarWidth = 30, kBarHeight = 5;
constexpr std::int32_t kFillSet = 6, kBackSet = 7;

// The bar type of the test: style 0's fill and background, stretched.
class PixelTestBarTypes final : public game::OverheadTypeLookup {
public:
    PixelTestBarTypes() : bar(MakeShared<config::OverheadBarType>(nullptr, 0))
    {
        // The fill's set comes first and the background's second; swapping them would exchange the
        // green and red parts that the test reads back.
        bar->variants[0] = {kFillSet, kBackSet};
        bar->stretched = true;
    }
    shared_ptr<config::OverheadMarkType> FindMarkerType(std::int32_t) override { return {}; }
    shared_ptr<config::OverheadBarType> FindBarType(std::int32_t id) override
    {
        // Id 0 is the one bar type known here; another id gives an empty pointer.
        return id == 0 ? bar : shared_ptr<config::OverheadBarType>();
    }

    shared_ptr<config::OverheadBarType> bar;
};

// Expands one 0xRRGGBB colour to opaque four-byte pixels: 0x20E020 becomes 0x20, 0xE0, 0x20, 255,
// repeated for 30 x 5 = 150 pixels.
std::vector<std::uint8_t> SolidPicture(std::uint32_t rgb)
{
    std::vector<std::uint8_t> pixels;
    for (std::int32_t i = 0; i < kBarWidth * kBarHeight; ++i)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb), 255});
    return pixels;
}

class WorldHudPixelsGlTest : public render::GLCachesTestDevice {};

TEST_F(WorldHudPixelsGlTest, AnNpcsHealthBarShowsItsFillOverItsHead)
{
    m_device->m_textureQualityLevel = 0;
    graphics::FakeScalerDisplay display(kWidth, kHeight);
    graphics::InterfaceOwner owner(display, false);
    graphics::TypeTableGuiProgramSource programs(true);
    graphics::SpriteTextures_OGL textures;
    std::int64_t now = 0;
    graphics::SpriteCache sprites(textures, [&now] { return now; });
    int textureManager = 0;
    std::map<std::int32_t, game::SpriteSetEntry> sets;
    bool created = false;
    // The GUI and the sprite textures are made inside the render context's callback. It writes to
    // locals by reference, and the asserts below read them once the call has returned.
    m_context->WaitIdle([&](render::RenderContext&) {
        created = owner.CreateGui(programs);
        sprites.Init(reinterpret_cast<graphics::TextureManager*>(&textureManager), nullptr, nullptr);
        for (const auto& [id, rgb] : {std::pair{kFillSet, 0x20E020u}, std::pair{kBackSet, 0xE02020u}}) {
            const std::vector<std::uint8_t> pixels = SolidPicture(rgb);
            sets[id] = {kBarWidth, kBarHeight, sprites.CreateFromImage(pixels.data(), kBarWidth, kBarHeight, 0, {}, {})};
        }
    });
    ASSERT_TRUE(created);
    // A missing id would be inserted here as an entry with a null sprite, which fails the assert
    // just as a failed texture does.
    ASSERT_TRUE(sets[kFillSet].sprite && sets[kBackSet].sprite);

    // The NPC's update: its bar moved from full to 153 of 255 over 10 ticks from tick 100.
    PixelTestBarTypes types;
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    npc.GetOverheadMarks().UseTypes(&types);
    npc.Teleport(0, {0, 5120.0f, 0.0f, 6144.0f}, true);
    game::HealthBarUpdate update;
    update.type = 0;
    update.startCycle = 100;
    update.start = 255;
    update.end = 153;
    update.duration = 10;
    npc.SetHealthBar(update);

    // A camera 1,000 units behind the NPC at its head's height: the head projects to the centre.
    const math::Vector3 position = npc.GetPosition();
    render::CameraTransform camera;
    camera.aspect = static_cast<float>(kWidth) / kHeight;
    camera.position = {position.x, position.y + PathingHudEntity::kHeight, position.z - 1000.0f};
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    const ProgramHudView view(transforms);

    graphics::GUIManager& gui = *owner.GetGui();
    ASSERT_TRUE(m_context->BeginFrame(false));
    render::DrawState output;
    // The viewport covers the whole target, so GUI coordinates and the pixels read back match one
    // to one.
    output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    gui.PushDrawState(output);
    gui.SetTarget(2, kWidth, kHeight);
    // Paints every pixel a known colour first, so that the samples around the bar can show that
    // nothing else was drawn there.
    gui.FillRect(0, 0, kWidth, kHeight, kHudBackground, 1);
    {
        // The move that began at tick 100 ended at 110, so at tick 120 the bar rests at its end
        // value of 153.
        WorldSpaceHudPart part([] { return std::uint32_t{120}; });
        ProgramHudCanvas canvas(gui, nullptr, [&sets](std::int32_t id, std::int32_t frame) -> std::optional<game::SpriteSetEntry> {
            // Each set has a single picture, so a frame other than 0 is answered as not found.
            const auto found = frame == 0 ? sets.find(id) : sets.end();
            return found == sets.end() ? std::nullopt : std::optional<game::SpriteSetEntry>(found->second);
        });
        ProgramHudDefinitions definitions;
        definitions.SetSources(&types, nullptr);
        part.UseFrameCanvas(&canvas);
        part.UseFrameMarks(&definitions);
        // With no extra line height the bar's bottom lies on the projected head row itself, which
        // the pixel positions below count from.
        part.GetHud().m_lineHeight = 0;
        part.GetHud().BeginPass({0, 0, kWidth, kHeight});
        PathingHudEntity entity(npc, &view, npc.GetOverheadMarks().Get(), &definitions, part.GetTick());
        part.GetHud().DrawNpc(entity);
        part.GetHud().FinishPass();
        // The part was declared first and so outlives the canvas and the definitions; its pointers
        // to them are cleared before they go.
        part.UseFrameMarks(nullptr);
        part.UseFrameCanvas(nullptr);
    }
    gui.PopDrawState();
    m_context->Flush();
    render::testing::Picture actual;
    // The pixels are read after the flush but before EndFrame, while the drawn frame is still the
    // one being worked on.
    m_context->WaitIdle([&](render::RenderContext&) { actual = render::testing::ReadPicture(kWidth, kHeight); });
    m_context->EndFrame();

    // The bar: 30 x 5 centred on the head (32, 24) with its bottom on it; 153 x 30 / 255 = 18 of it
    // filled from the left.
    const auto colourAt = [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* p = actual.At(x, y);
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    };
    // Compares channel by channel and allows a difference of 8 in each, so that small rounding in
    // the renderer does not fail the test.
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        for (const std::uint32_t shift : {0u, 8u, 16u}) {
            if (std::abs(static_cast<std::int32_t>((a >> shift) & 0xFF) - static_cast<std::int32_t>((b >> shift) & 0xFF)) > 8)
                return false;
        }
        return true;
    };
    // On the 64 x 48 target this gives left = 32 - 15 = 17 and top = 24 - 5 = 19.
    const std::int32_t left = kWidth / 2 - kBarWidth / 2, top = kHeight / 2 - kBarHeight;
    // The outermost pixels of the bar and the two columns at the fill's edge are left out. The
    // fill ends at 17 + 18 = 35, so columns 18 to 33 must be green and 36 to 45 red, in rows 20 to
    // 22.
    for (std::int32_t y = top + 1; y < top + kBarHeight - 1; ++y) {
        for (std::int32_t x = left + 1; x < left + 17; ++x)
            EXPECT_TRUE(near(colourAt(x, y), 0x20E020)) << x << ", " << y << ": " << std::hex << colourAt(x, y);
        for (std::int32_t x = left + 19; x < left + kBarWidth - 1; ++x)
            EXPECT_TRUE(near(colourAt(x, y), 0xE02020)) << x << ", " << y << ": " << std::hex << colourAt(x, y);
    }
    // One sample each to the left of, above and below the bar must still show the background.
    EXPECT_TRUE(near(colourAt(left - 2, top + 2), 0x204060));
    EXPECT_TRUE(near(colourAt(left + 10, top - 2), 0x204060));
    EXPECT_TRUE(near(colourAt(left + 10, top + kBarHeight + 1), 0x204060));

    m_context->WaitIdle([&](render::RenderContext&) {
        // The entries' sprites are dropped before the cache is cleared and the GUI's resources go,
        // all while the render context still exists.
        sets.clear();
        sprites.Clear();
        owner.ReleaseGuiResources();
    });
}

}  // namespace
}  // namespace kor
