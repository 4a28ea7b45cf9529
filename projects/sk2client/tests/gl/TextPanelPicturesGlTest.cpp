// The status box (the script-configured text panel) drawn by the interface manager's status layer on
// the real renderer (Mesa under Xvfb) and read back: the corner picture turned into each corner, the
// edge picture along each side at its turn, the tiled background inside and two lines of text
// centred in it.
#include "game/forgeline5/entities/TextPanel.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/InterfaceDrawing.h"
#include "ui/components/testing/InterfaceRecords.h"
#include "ui/drawing/CacheSpriteRequester.h"
#include "ui/drawing/RendererLabelFonts.h"
#include "ui/drawing/tests/DrawingWorld.h"
#include "ui/drawing/tests/GlManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kor {
namespace {

using render::testing::Picture;

constexpr std::int32_t kPanelCorner = 31;      // 8 x 8: its outer 4 x 4 quarter kOuterQuarter
constexpr std::int32_t kPanelEdge = 32;        // 4 x 16: columns 0-1 kEdgeOut, 2-3 kEdgeIn
constexpr std::int32_t kPanelBackground = 33;  // 16 x 16 of kInside
constexpr std::int32_t kPanelFontId = 4;
constexpr std::uint32_t kOuterQuarter = 0xE02020;
constexpr std::uint32_t kCornerRest = 0x20E020;
constexpr std::uint32_t kEdgeOut = 0xF0C000;
constexpr std::uint32_t kEdgeIn = 0x8000F0;
constexpr std::uint32_t kInside = 0x205060;
// The panel's place and size: the script's minimum size holds over the text's.
constexpr std::int32_t kPanelX = 40, kPanelY = 30, kPanelWidth = 220, kPanelHeight = 90;

// The status layer's client side: the panel drawn with the drawing's sprites and fonts, as the
// program's overlay side does; nothing else over the interfaces.
class PanelOverlays final : public ui::InterfaceOverlaySide {
public:
    explicit PanelOverlays(game::TextPanel& panel) : m_panel(panel) {}
    bool HidesInterfaces() const override { return false; }
    bool IsTextOverlayEnabled() const override { return false; }
    void StepCutscene(float) override {}
    void DrawTextOverlay() override {}
    void DrawStatusBox(const ui::DrawContext& context, const ui::ContentMargins& insets) override
    {
        m_panel.SetSources({context.sprites, context.fonts, {}});
        m_panel.Draw(context, insets);
    }
    void DrawClickCross() override {}
    bool IsMenuOpen() const override { return false; }
    bool IsMenuScripted() const override { return false; }
    void DrawMenu() override {}
    std::int32_t GetMenuCursor() const override { return -1; }
    bool IsConsoleOpen() const override { return false; }
    void DrawConsole() override {}
    bool IsCustomCursorOn() const override { return false; }
    std::int32_t GetVsyncInterval() const override { return 1; }

private:
    game::TextPanel& m_panel;
};

class TextPanelPicturesGlTest : public ui::testing::GlManagerFixture {
protected:
    TextPanelPicturesGlTest()
    {
        std::vector<std::uint8_t> corner(64), edge(64), background(256, 1);
        for (std::size_t i = 0; i < corner.size(); ++i)
            corner[i] = i % 8 < 4 && i / 8 < 4 ? 1 : 2;
        for (std::size_t i = 0; i < edge.size(); ++i)
            edge[i] = i % 4 < 2 ? 1 : 2;
        using graphics::testing::WritePaletteSet;
        m_world.AddSprites({{kPanelCorner, WritePaletteSet(8, 8, {kOuterQuarter, kCornerRest}, {{0, 0, 8, 8, 0, corner, {}}})},
                            {kPanelEdge, WritePaletteSet(4, 16, {kEdgeOut, kEdgeIn}, {{0, 0, 4, 16, 0, edge, {}}})},
                            {kPanelBackground, WritePaletteSet(16, 16, {kInside}, {{0, 0, 16, 16, 0, background, {}}})}});
        m_world.AddSans(kPanelFontId, 2, 16);
    }

    void ReleaseOnRenderThread() override { m_world.Release(); }

    // Frames of the status layer until the panel has loaded (at most eight); the last one read back.
    // The panel lets go of the drawing's sources afterwards.
    Picture DrawPanel(game::TextPanel& panel)
    {
        graphics::FakeScalerDisplay display(kWidth, kHeight);
        graphics::InterfaceOwner owner(display, false);
        graphics::TypeTableGuiProgramSource programs(true);
        render::RenderTargetPool pool("interface", 2, -1, false);
        ui::GuiInterfaceFrame frame(owner, pool, programs);
        ui::GuiInterfaceCanvas canvas(owner);
        bool created = false;
        m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
        EXPECT_TRUE(created);
        AddInterface(70, {ui::testing::LayerRecord()});
        OpenRoot(70);
        ui::CacheSpriteRequester sprites(m_world.m_textures.GetSpriteCache());
        ui::RendererLabelFonts fonts(*owner.GetGui(), [this](std::int32_t id) { return m_world.GetFont(id); });
        PanelOverlays overlays(panel);
        ui::InterfaceDrawing& drawing = m_manager->GetDrawing();
        drawing.frame = &frame;
        drawing.overlays = &overlays;
        drawing.context.canvas = &canvas;
        drawing.context.sprites = &sprites;
        drawing.context.fonts = &fonts;

        Picture picture;
        for (int i = 0; i < 8; ++i) {
            m_loaded = panel.Prepare();
            const bool last = i == 7 || m_loaded;
            EXPECT_TRUE(m_context->BeginFrame(false));
            m_manager->Draw(0.05f);
            m_manager->DrawStatusLayer();
            m_context->Flush();
            if (last)
                m_context->WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
            m_context->EndFrame();
            m_world.m_textures.GetSpriteCache().RetryPendingLoads();
            if (last)
                break;
        }
        drawing = {};
        panel.SetSources({});
        ReleaseFrame(frame, pool, owner);
        return picture;
    }

    static constexpr std::int32_t kWidth = 1280;
    static constexpr std::int32_t kHeight = 720;
    ui::testing::DrawingWorld m_world;
    // The panel had its sprites and font for the picture read back.
    bool m_loaded = false;
};

bool Near(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff)) > 6)
            return false;
    return true;
}

// The text panel's frame, background and lines as the status layer draws them.
TEST_F(TextPanelPicturesGlTest, AFramedTwoLinePanelShowsItsFrameBackgroundAndCentredLines)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    game::TextPanel panel;
    panel.SetText("Loading world<br>please wait");
    panel.Configure(game::TextPanel::kAtPosition, game::TextPanel::kAtPosition, kPanelX, kPanelY, kPanelWidth,
                    kPanelHeight, kPanelCorner, kPanelEdge, kPanelBackground, 0xFFFFFF, kPanelFontId);
    const Picture picture = DrawPanel(panel);
    ASSERT_TRUE(m_loaded) << "the sprites and the font load";

    const std::int32_t x0 = kPanelX, y0 = kPanelY, x1 = kPanelX + kPanelWidth - 1, y1 = kPanelY + kPanelHeight - 1;
    const auto at = [&](std::int32_t x, std::int32_t y) { return RgbAt(picture, x, y); };
    struct Expected {
        const char* where;
        std::int32_t x, y;
        std::uint32_t rgb;
    };
    const std::int32_t midY = (y0 + y1) / 2;
    for (const Expected& e : {
             // Each corner turns the corner picture's outer quarter into its own corner.
             Expected{"top-left corner", x0 + 1, y0 + 1, kOuterQuarter},
             Expected{"top-left corner, inner", x0 + 6, y0 + 6, kCornerRest},
             Expected{"top-right corner", x1 - 1, y0 + 1, kOuterQuarter},
             Expected{"top-right corner, inner", x1 - 6, y0 + 6, kCornerRest},
             Expected{"bottom-left corner", x0 + 1, y1 - 1, kOuterQuarter},
             Expected{"bottom-left corner, inner", x0 + 6, y1 - 6, kCornerRest},
             Expected{"bottom-right corner", x1 - 1, y1 - 1, kOuterQuarter},
             Expected{"bottom-right corner, inner", x1 - 6, y1 - 6, kCornerRest},
             // The left edge shows the edge picture as it is, the right edge turned half round: the
             // picture's first columns outside. The top and bottom edges, turned a quarter either way
             // on the screen (y down), show them inside.
             Expected{"left edge", x0, midY, kEdgeOut},
             Expected{"left edge, inner", x0 + 3, midY, kEdgeIn},
             Expected{"right edge", x1, midY, kEdgeOut},
             Expected{"right edge, inner", x1 - 3, midY, kEdgeIn},
             Expected{"top edge", x0 + 20, y0, kEdgeIn},
             Expected{"top edge, inner", x0 + 20, y0 + 3, kEdgeOut},
             Expected{"bottom edge", x0 + 20, y1, kEdgeIn},
             Expected{"bottom edge, inner", x0 + 20, y1 - 3, kEdgeOut},
             Expected{"background", x0 + 10, y0 + 10, kInside},
             Expected{"background, bottom right", x1 - 10, y1 - 10, kInside},
         })
        EXPECT_TRUE(Near(at(e.x, e.y), e.rgb)) << e.where << ": " << std::hex << at(e.x, e.y) << " for " << e.rgb;
    EXPECT_FALSE(Near(at(x0 - 2, y0 - 2), kEdgeOut));

    // The text: light pixels inside the frame in two bands of rows, each centred across the panel.
    std::vector<std::int32_t> rowLeft(kHeight, kWidth), rowRight(kHeight, -1);
    for (std::int32_t y = y0 + 4; y <= y1 - 4; ++y)
        for (std::int32_t x = x0 + 4; x <= x1 - 4; ++x)
            if (const std::uint32_t p = at(x, y); (p >> 16 & 0xff) > 0xC0 && (p >> 8 & 0xff) > 0xC0 && (p & 0xff) > 0xC0) {
                rowLeft[static_cast<std::size_t>(y)] = std::min(rowLeft[static_cast<std::size_t>(y)], x);
                rowRight[static_cast<std::size_t>(y)] = std::max(rowRight[static_cast<std::size_t>(y)], x);
            }
    struct Band {
        std::int32_t top, bottom, left, right;
    };
    std::vector<Band> bands;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        if (rowRight[static_cast<std::size_t>(y)] < 0)
            continue;
        if (bands.empty() || bands.back().bottom + 1 < y)
            bands.push_back({y, y, kWidth, -1});
        Band& band = bands.back();
        band.bottom = y;
        band.left = std::min(band.left, rowLeft[static_cast<std::size_t>(y)]);
        band.right = std::max(band.right, rowRight[static_cast<std::size_t>(y)]);
    }
    ASSERT_EQ(bands.size(), 2u);
    for (const Band& band : bands)
        EXPECT_NEAR((band.left + band.right) / 2.0, (x0 + x1) / 2.0, 3.0) << band.left << ".." << band.right;
    EXPECT_NEAR((bands[0].top + bands[1].bottom) / 2.0, (y0 + y1) / 2.0, 6.0);
    EXPECT_GT(bands[0].right - bands[0].left, bands[1].right - bands[1].left) << "the first line is the longer";
}

}  // namespace
}  // namespace kor
