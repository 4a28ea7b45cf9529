// Value widgets drawn by the 2-D renderer on the real renderer (Mesa under Xvfb) through the
// interface canvas and read back. The radial progress overlay is compared pixel by pixel with a
// coverage test written from the sweep's definition: a point shows when the place where the ray from
// the centre through it meets the box outline lies at or past the progress, measured clockwise from
// twelve o'clock, linear along the outline (each eighth of the progress is half a side). The radio
// group's buttons are compared with the cells of its grid.
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/components/DrawContext.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kor::ui {
namespace {

using render::testing::Picture;

// Every sprite is the one white texture, its whole rectangle.
class WhiteMaskSprites final : public SpriteRequester {
public:
    explicit WhiteMaskSprites(render::Texture_OGL* texture) : m_texture(texture) {}
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&m_tag));
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return true; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        texture = {m_texture, 4, 4};
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 1;
        rect[3] = 1;
        return true;
    }

private:
    render::Texture_OGL* m_texture;
    int m_tag = 0;
};

// Labels are not drawn here.
class NoLabels final : public InterfaceTextDrawer {
public:
    bool IsFontReady(std::int32_t) const override { return true; }
    void DrawTextInBox(const TextStyle&, std::string_view, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t, std::optional<std::int32_t>) override
    {
    }
};

// Where along the outline, from 0 at twelve o'clock clockwise to 1, the ray from the centre through
// (dx, dy) ends; hw, hh the half sizes, y downward.
double OutlinePosition(double dx, double dy, double hw, double hh)
{
    const double s = std::max(std::fabs(dx) / hw, std::fabs(dy) / hh);
    const double x = dx / (s * hw), y = dy / (s * hh);
    if (y <= -1 + 1e-12 && x >= 0)
        return x / 8;
    if (x >= 1 - 1e-12)
        return 0.125 + (y + 1) / 8;
    if (y >= 1 - 1e-12)
        return 0.375 + (1 - x) / 8;
    if (x <= -1 + 1e-12)
        return 0.625 + (1 - y) / 8;
    return 0.875 + (x + 1) / 8;
}

class RadialOverlayPixelsTest : public render::GLTestDevice {
protected:
    void SetUp() override { Open(false); }
    void TearDown() override
    {
        if (m_window && m_context) {
            m_context->WaitIdle([](render::RenderContext&) {
                render::DestroyHalCaches();
                render::BufferPool::DestroyPools();
            });
        }
        render::GLTestDevice::TearDown();
    }

    Picture DrawOne(Component& overlay, std::int32_t x, std::int32_t y)
    {
        graphics::FakeScalerDisplay display(kWidth, kHeight);
        graphics::InterfaceOwner owner(display, false);
        graphics::TypeTableGuiProgramSource programs(true);
        bool created = false;
        kor::shared_ptr<render::Texture_OGL> white;
        m_context->WaitIdle([&](render::RenderContext&) {
            created = owner.CreateGui(programs);
            white = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
            render::TextureDesc desc;
            desc.width = 4;
            desc.height = 4;
            desc.format = render::TextureFormat_RGBA8;
            desc.mipLevels = 1;
            desc.maxLevelCount = 1;
            const std::vector<std::uint8_t> pixels(64, 0xff);
            EXPECT_TRUE(white->Create(desc, pixels.data(), pixels.size()));
        });
        EXPECT_TRUE(created);
        graphics::GUIManager& gui = *owner.GetGui();
        EXPECT_TRUE(m_context->BeginFrame(false));
        render::DrawState output;
        output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        gui.PushDrawState(output);
        gui.SetTarget(2, kWidth, kHeight);  // one unit a pixel
        gui.FillRect(0, 0, kWidth, kHeight, 0x000000ff, 1);
        owner.SetClipRect(0, 0, kWidth, kHeight, true);  // polygons are clip-tested
        GuiInterfaceCanvas canvas(owner);
        WhiteMaskSprites sprites(white.Get());
        DrawContext context;
        context.canvas = &canvas;
        context.sprites = &sprites;
        NoLabels labels;
        context.text = &labels;
        overlay.Draw(&context, x, y, 0.0f);
        gui.PopDrawState();
        m_context->Flush();
        Picture picture;
        m_context->WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
        m_context->EndFrame();
        m_context->WaitIdle([&](render::RenderContext&) {
            owner.ReleaseGuiResources();
            white = {};
        });
        return picture;
    }
};

TEST_F(RadialOverlayPixelsTest, SweepCoversWhatTheOutlineTestSays)
{
    if (!m_window)
        return;
    constexpr std::int32_t kX = 12, kY = 4, kSize = 40;
    for (const std::int32_t valueMs : {300, 500, 800}) {
        SCOPED_TRACE(valueMs);
        RadialProgressOverlay overlay;
        overlay.m_width = kSize;
        overlay.m_height = kSize;
        overlay.m_mask.spriteId = 1;
        ASSERT_TRUE(overlay.Set(0, 1000, 0));
        ASSERT_TRUE(overlay.SetValue(valueMs));
        const double p = valueMs / 1000.0;
        const Picture picture = DrawOne(overlay, kX, kY);
        const double cx = kX + kSize / 2, cy = kY + kSize / 2, half = kSize / 2;
        const auto shows = [&](double px, double py) {
            return OutlinePosition(px - cx, py - cy, half, half) >= p;
        };
        int checked = 0;
        for (std::int32_t py = 0; py < kHeight; ++py) {
            for (std::int32_t px = 0; px < kWidth; ++px) {
                const double x = px + 0.5, y = py + 0.5;
                const bool inside = x > kX && x < kX + kSize && y > kY && y < kY + kSize;
                const bool lit = picture.At(px, py)[0] > 128;
                if (!inside) {
                    EXPECT_FALSE(lit) << px << "," << py;
                    continue;
                }
                // Pixels a sweep edge passes through may go either way.
                const bool want = shows(x, y);
                bool edge = std::hypot(x - cx, y - cy) < 1.5;
                for (double ox : {-1.0, 0.0, 1.0})
                    for (double oy : {-1.0, 0.0, 1.0})
                        edge = edge || shows(x + ox, y + oy) != want;
                if (edge)
                    continue;
                EXPECT_EQ(lit, want) << px << "," << py;
                ++checked;
            }
        }
        EXPECT_GT(checked, kSize * kSize * 9 / 10);
    }
}

// Five options in three columns over 60 x 40 with spacing 4 and buttons of 8: columns 17 wide,
// 21 apart; rows 8 tall, 12 apart, centred (40 + 4 - 24) / 2 = 10 from the top. Each button is an 8 x 8 white square.
TEST_F(RadialOverlayPixelsTest, RadioButtonsSitInTheirCells)
{
    if (!m_window)
        return;
    RadioGroup group;
    group.m_flags |= Component::kFlagActive;
    group.m_width = 60;
    group.m_height = 40;
    group.m_columns = 3;
    group.m_spacing = 4;
    group.m_buttonSize = 8;
    group.m_buttonSprite.spriteId = 1;
    for (std::int32_t v = 0; v < 5; ++v)
        ASSERT_TRUE(group.AddOption(v, "x"));
    const Picture picture = DrawOne(group, 2, 4);
    std::vector<bool> want(kWidth * kHeight, false);
    for (std::int32_t i = 0; i < 5; ++i) {
        const std::int32_t x0 = 2 + (i % 3) * 21, y0 = 4 + 10 + (i / 3) * 12;
        for (std::int32_t y = y0; y < y0 + 8; ++y)
            for (std::int32_t x = x0; x < x0 + 8; ++x)
                want[y * kWidth + x] = true;
    }
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(picture.At(x, y)[0] > 128, want[y * kWidth + x]) << x << "," << y;
}

}  // namespace
}  // namespace kor::ui
