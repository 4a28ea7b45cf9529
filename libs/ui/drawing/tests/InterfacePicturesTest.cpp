// A synthetic interface drawn by the interface manager on the real renderer (Mesa under Xvfb) and
// read back: at one unit a pixel straight into the back buffer, and on a small window into the
// offscreen interface target, resampled onto the back buffer. The expected pictures are composed in
// software: the fills over the cleared target, then the same resampling kernel on the CPU.
#include "ui/drawing/GuiInterfaceFrame.h"

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/drawing/tests/GlManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kor::ui {
namespace {

using render::testing::Picture;

// A filled box of one colour (0xRRGGBBAA), drawn through the canvas the manager hands out.
class FillBox final : public Component {
public:
    explicit FillBox(std::uint32_t colour) : m_fill(colour) {}
    std::uint8_t GetType() const override { return 1; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float) override
    {
        if (context && context->canvas)
            context->canvas->FillRect(x, y, m_width, m_height, m_fill, 1);
    }
    void Decode(io::ByteReader&, int) override {}

private:
    std::uint32_t m_fill;
};

struct Box {
    std::int32_t x, y, width, height;
    std::uint32_t colour;
};

// The synthetic interface in units of an 800 x 600 frame (scaled by the test to larger frames): an
// opaque backdrop, blocks, thin bars and a half-transparent box over them; one box lies partly
// beyond the frame's right edge.
std::vector<Box> Boxes(std::int32_t width, std::int32_t height)
{
    const auto sx = [&](std::int32_t v) { return v * width / 800; };
    const auto sy = [&](std::int32_t v) { return v * height / 600; };
    return {
        {0, 0, width, height, 0x203040FF},
        {sx(40), sy(40), sx(200), sy(120), 0xE0C020FF},
        {sx(300), sy(60), 1, sy(300), 0xFFFFFFFF},
        {sx(320), sy(60), 2, sy(300), 0x00FF80FF},
        {sx(100), sy(300), sx(500), 3, 0xFF2060FF},
        {sx(150), sy(100), sx(300), sy(300), 0x4080FF80},
        {sx(700), sy(450), sx(200), sy(100), 0xFFFFFFFF},
    };
}

// Source-over blending of the boxes onto a picture cleared to (0, 0, 0, 0), clipped to the frame.
Picture Compose(const std::vector<Box>& boxes, std::int32_t width, std::int32_t height)
{
    Picture picture(width, height, 0);
    for (const Box& box : boxes) {
        const float alpha = (box.colour & 0xFF) / 255.0f;
        const float rgb[3] = {float(box.colour >> 24), float((box.colour >> 16) & 0xFF),
                              float((box.colour >> 8) & 0xFF)};
        for (std::int32_t y = std::max(box.y, 0); y < std::min(box.y + box.height, height); ++y) {
            for (std::int32_t x = std::max(box.x, 0); x < std::min(box.x + box.width, width); ++x) {
                std::uint8_t* p = picture.At(x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>(std::lround(rgb[c] * alpha + p[c] * (1.0f - alpha)));
                p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0f + p[3] * (1.0f - alpha)));
            }
        }
    }
    return picture;
}

// The radius-1 Lanczos kernel, sinc(x) sinc(x), zero from one texel away.
double LanczosWeight(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 1.0)
        return 0.0;
    const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return sinc * sinc;
}

double SrgbToLinear(double c)
{
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double c)
{
    return 255.0 * (c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
}

// The resampling program's kernel on the CPU, growing and shrinking alike: each output pixel centre
// mapped into the source, the 2 x 2 texels around it weighted by the radius-1 Lanczos kernel and
// normalised, edges clamped. An sRGB target is read as linear colour and the result stored as sRGB
// again.
Picture Resample(const Picture& source, std::int32_t width, std::int32_t height, bool srgb)
{
    const auto read = [&](std::int32_t x, std::int32_t y, int c) {
        const double value = source.At(x, y)[c];
        return srgb && c < 3 ? SrgbToLinear(value) : value / 255.0;
    };
    Picture out(width, height, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const double px = (x + 0.5) / width * source.width - 0.5;
            const double py = (y + 0.5) / height * source.height - 0.5;
            const double bx = std::floor(px);
            const double by = std::floor(py);
            double sum[4] = {};
            double total = 0.0;
            for (int j = 0; j <= 1; ++j) {
                const double wy = LanczosWeight(j - (py - by));
                for (int i = 0; i <= 1; ++i) {
                    const double w = LanczosWeight(i - (px - bx)) * wy;
                    const auto tx = std::clamp(static_cast<std::int32_t>(bx) + i, 0, source.width - 1);
                    const auto ty = std::clamp(static_cast<std::int32_t>(by) + j, 0, source.height - 1);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += read(tx, ty, c) * w;
                    total += w;
                }
            }
            for (int c = 0; c < 4; ++c) {
                const double value = std::clamp(sum[c] / total, 0.0, 1.0);
                out.At(x, y)[c] =
                    static_cast<std::uint8_t>(std::lround(srgb && c < 3 ? LinearToSrgb(value) : value * 255.0));
            }
        }
    }
    return out;
}

// The interface manager over the test fakes with a root of fill boxes, drawing through the real frame.
class InterfacePicturesTest : public testing::GlManagerFixture {
protected:
    // One frame of the manager on a back buffer of backWidth x backHeight at the interface scale in
    // percent, read back.
    Picture DrawFrame(std::int32_t backWidth, std::int32_t backHeight, std::int32_t& unitsWidth,
                      std::int32_t& unitsHeight, std::int32_t scalePercent = 100)
    {
        graphics::FakeScalerDisplay display(backWidth, backHeight);
        graphics::InterfaceOwner owner(display, false);
        owner.RequestInterfaceScale(scalePercent);
        owner.Update();
        graphics::TypeTableGuiProgramSource programs(true);
        render::RenderTargetPool pool("interface", 2, -1, false);
        GuiInterfaceFrame frame(owner, pool, programs);
        GuiInterfaceCanvas canvas(owner);
        bool created = false;
        m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
        EXPECT_TRUE(created);
        unitsWidth = ScreenWidthInUiUnits(owner.GetScaler());
        unitsHeight = ScreenHeightInUiUnits(owner.GetScaler());

        AddInterface(70, {testing::LayerRecord()});
        OpenRoot(70);
        std::vector<ChildEntry> roots;
        for (const Box& box : Boxes(unitsWidth, unitsHeight)) {
            auto component = kor::MakeShared<FillBox>(box.colour);
            component->m_layoutX = box.x;
            component->m_layoutY = box.y;
            component->m_width = box.width;
            component->m_height = box.height;
            roots.push_back({0, component});
        }
        m_manager->GetRootInterface()->m_roots = roots;
        InterfaceDrawing& drawing = m_manager->GetDrawing();
        drawing.frame = &frame;
        drawing.context.canvas = &canvas;

        EXPECT_TRUE(m_context->BeginFrame(false));
        const render::ClearColourValue grey{{0.5f, 0.5f, 0.5f, 1.0f}};
        m_context->Clear(nullptr, &grey, 1, 1.0f, 0, 0x4000);
        m_manager->Draw(0.016f);
        m_context->Flush();
        Picture picture;
        m_context->WaitIdle(
            [&](render::RenderContext&) { picture = render::testing::ReadPicture(backWidth, backHeight); });
        m_context->EndFrame();
        drawing.frame = nullptr;
        drawing.context.canvas = nullptr;
        ReleaseFrame(frame, pool, owner);
        return picture;
    }

};

TEST_F(InterfacePicturesTest, OneUnitAPixelDrawsStraightIntoTheBackBuffer)
{
    if (!OpenWindow(1280, 720))
        GTEST_SKIP() << "no display for drawing tests";
    std::int32_t width = 0;
    std::int32_t height = 0;
    const Picture actual = DrawFrame(1280, 720, width, height);
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 720);
    // The backdrop is opaque, so the back buffer's grey does not show; alpha is the blend's.
    const Picture expected = Compose(Boxes(width, height), width, height);
    EXPECT_TRUE(render::testing::PicturesMatch(actual, expected, 0));
}

TEST_F(InterfacePicturesTest, ASmallWindowGetsTheResampledOffscreenFrame)
{
    if (!OpenWindow(640, 480))
        GTEST_SKIP() << "no display for drawing tests";
    std::int32_t width = 0;
    std::int32_t height = 0;
    const Picture actual = DrawFrame(640, 480, width, height);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 600);
    // The device's bilinear read weighs its texels in fixed point: 2 per channel. Where the device
    // has sRGB textures, the shrinking frame's target is sRGB and filtered in linear colour.
    const bool srgb = render::RenderDevice::Get()->deviceCaps.m_GLTextureSRGB;
    const Picture expected = Resample(Compose(Boxes(width, height), width, height), 640, 480, srgb);
    EXPECT_TRUE(render::testing::PicturesMatch(actual, expected, 2));
}

TEST_F(InterfacePicturesTest, AnInterfaceScaleAboveOneIsResampledUpOntoTheBackBuffer)
{
    if (!OpenWindow(1280, 720))
        GTEST_SKIP() << "no display for drawing tests";
    std::int32_t width = 0;
    std::int32_t height = 0;
    const Picture actual = DrawFrame(1280, 720, width, height, 150);
    // 150 % would leave 480 units of height, under the interface's least: its 600 units are
    // stretched over the 720 pixels.
    ASSERT_EQ(width, 1067);
    ASSERT_EQ(height, 600);
    // Fixed-point bilinear weights on the device, as above: 2 per channel.
    const Picture expected = Resample(Compose(Boxes(width, height), width, height), 1280, 720, false);
    EXPECT_TRUE(render::testing::PicturesMatch(actual, expected, 2));
}

TEST_F(InterfacePicturesTest, AShrinkToAtMostSevenTenthsUsesTheAveragingProgram)
{
    if (!OpenWindow(560, 420))
        GTEST_SKIP() << "no display for drawing tests";
    std::int32_t width = 0;
    std::int32_t height = 0;
    const Picture actual = DrawFrame(560, 420, width, height);
    ASSERT_EQ(width, 800);
    // Inside the flat backdrop, away from every box, the average is the backdrop itself.
    for (const auto& [x, y] : {std::pair{10, 410}, std::pair{540, 20}, std::pair{20, 250}}) {
        const std::uint8_t* p = actual.At(x, y);
        EXPECT_NEAR(p[0], 0x20, 1) << x << "," << y;
        EXPECT_NEAR(p[1], 0x30, 1) << x << "," << y;
        EXPECT_NEAR(p[2], 0x40, 1) << x << "," << y;
    }
}

}  // namespace
}  // namespace kor::ui
