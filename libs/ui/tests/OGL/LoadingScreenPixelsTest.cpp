// The loading screen drawn by the GL device (Mesa under Xvfb) into offscreen frames of 1920 x 1080
// and 3840 x 1080 and read back: the fade from black, the backdrop texel for texel, the track and
// frame at their stored sizes and upright, the bar's colours and the pillarbox of a wide frame.
#include "ui/LoadingPictures.h"
#include "ui/LoadingScreen.h"
#include "ui/LoadingScreenDevice_OGL.h"

#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/DecodePng.h"
#include "graphics/ui/sprites/Image.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/OGL/GLTestDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kor::ui {
namespace {

using Rgb = std::array<int, 3>;

// Rows bottom to top, as GL reads them.
struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;
    // x from the left, y from the top of the screen.
    Rgb At(std::int32_t x, std::int32_t y) const
    {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// The backdrop as decoded: texture rows, the first drawn at the bottom.
graphics::Image DecodeBackdrop()
{
    const LoadingPicture picture = GetLoadingPicture(LoadingPictureId::Backdrop);
    ByteBufferView view;
    view.m_data = picture.png.data();
    view.m_size = picture.png.size();
    graphics::Image image;
    EXPECT_TRUE(graphics::DecodePng(image, view));
    return image;
}

// Screen pixel (x, y from the top) of the backdrop texture drawn from column left on.
Rgb BackdropAt(const graphics::Image& image, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = image.PixelAt(x, image.Height() - 1 - y);
    return {p[0], p[1], p[2]};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

::testing::AssertionResult IsColour(const Frame& frame, std::int32_t x, std::int32_t y, const Rgb& expected)
{
    const Rgb actual = frame.At(x, y);
    if (Near(actual, expected, 1))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << actual[0] << "," << actual[1] << ","
                                         << actual[2] << ", not " << expected[0] << "," << expected[1] << ","
                                         << expected[2];
}

class LoadingScreenPixelsTest : public render::GLTestDevice {
protected:
    void SetUp() override
    {
        render::GLTestDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(render::PrimitiveShaders::Get(), nullptr);
        ASSERT_TRUE(m_context->BeginFrame(false));
    }
    void TearDown() override
    {
        if (m_window && m_context) {
            m_owner.reset();
            m_device.reset();
            m_target.reset();
            render::PrimitiveShaders::DestroyShared();
            render::DestroyHalCaches();
            render::BufferPool::DestroyPools();
        }
        render::GLTestDevice::TearDown();
    }

    void Open(std::int32_t width, std::int32_t height)
    {
        m_target.emplace(width, height);
        m_device.emplace(*m_context, *m_target);
        m_owner.emplace(*m_device, [this] { return m_now; }, [] { return 0; });
        m_owner->Show(4, 4);
        m_owner->SetProgress(40.0f);
    }
    Frame DrawAt(std::uint64_t now)
    {
        m_now = now;
        m_owner->DrawFrame();
        Frame frame;
        const render::TextureDesc& desc = m_target->GetTarget()->GetColourTextures()[0]->GetDesc();
        frame.width = desc.width;
        frame.height = desc.height;
        frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
        m_context->ReadPixels(m_target->GetTarget(), frame.rgba.data(), render::TextureFormat_RGBA8, frame.width,
                              frame.height);
        return frame;
    }

    std::uint64_t m_now = 0;
    std::optional<OffscreenLoadingTarget> m_target;
    std::optional<LoadingScreenDevice_OGL> m_device;
    std::optional<LoadingScreenOwner> m_owner;
};

constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kFrameTop = {214, 190, 128};
constexpr Rgb kFrameBottom = {112, 92, 52};
constexpr Rgb kTrackTop = {150, 140, 120};
constexpr Rgb kTrackEnd = {110, 100, 80};
constexpr Rgb kBarBackground = {71, 78, 75};
constexpr Rgb kBarFill = {255, 191, 26};

// The frame picture's rectangle at 1080 lines: 1363 x 112 centred on x = centre, its middle 69.91 %
// down (755): left centre - 681, top 699.
struct FrameBox {
    std::int32_t left, top, right, bottom;  // inclusive
};

void ExpectBarAt(const Frame& frame, const graphics::Image& backdrop, std::int32_t centre, std::int32_t backdropLeft)
{
    const FrameBox box{centre - 681, 699, centre - 681 + 1362, 699 + 111};
    // The frame picture: upright (light top edge), at its stored size.
    EXPECT_TRUE(IsColour(frame, box.left, box.top, kFrameTop));
    EXPECT_TRUE(IsColour(frame, box.right, box.top, kFrameTop));
    EXPECT_TRUE(IsColour(frame, box.left, box.bottom, kFrameBottom));
    EXPECT_TRUE(IsColour(frame, box.right, box.bottom, kFrameBottom));
    EXPECT_TRUE(IsColour(frame, box.left - 1, box.top, BackdropAt(backdrop, box.left - 1 - backdropLeft, box.top)));
    EXPECT_TRUE(IsColour(frame, box.right + 1, box.top, BackdropAt(backdrop, box.right + 1 - backdropLeft, box.top)));
    EXPECT_TRUE(IsColour(frame, box.left, box.top - 1, BackdropAt(backdrop, box.left - backdropLeft, box.top - 1)));
    EXPECT_TRUE(IsColour(frame, box.left, box.bottom + 1, BackdropAt(backdrop, box.left - backdropLeft, box.bottom + 1)));
    // The track, 1234 x 70 from (centre - 617, 720), shows through the frame's window around the bar:
    // its light top rows above the bar, its ends beside it.
    const std::int32_t trackLeft = centre - 617;
    EXPECT_TRUE(IsColour(frame, trackLeft, 720, kTrackTop));
    EXPECT_TRUE(IsColour(frame, trackLeft + 1233, 723, kTrackTop));
    EXPECT_TRUE(IsColour(frame, trackLeft, 750, kTrackEnd));
    EXPECT_TRUE(IsColour(frame, trackLeft, 789, kTrackEnd));
    EXPECT_TRUE(IsColour(frame, trackLeft - 1, 750, BackdropAt(backdrop, trackLeft - 1 - backdropLeft, 750)));
    EXPECT_TRUE(IsColour(frame, trackLeft, 719, BackdropAt(backdrop, trackLeft - backdropLeft, 719)));
    // The bar: 1228 pixels wide, filled to 40 % (491 pixels) in orange, grey-green after that.
    const std::int32_t barLeft = centre - 614;
    EXPECT_TRUE(IsColour(frame, barLeft + 2, 755, kBarFill));
    EXPECT_TRUE(IsColour(frame, barLeft + 485, 755, kBarFill));
    EXPECT_TRUE(IsColour(frame, barLeft + 498, 755, kBarBackground));
    EXPECT_TRUE(IsColour(frame, barLeft + 1225, 755, kBarBackground));
}

TEST_F(LoadingScreenPixelsTest, FullHdFadesInToTheBackdropBarAndFrame)
{
    if (!m_window)
        return;
    Open(1920, 1080);
    const graphics::Image backdrop = DecodeBackdrop();
    ASSERT_EQ(backdrop.Width(), 1920);
    ASSERT_EQ(backdrop.Height(), 1080);
    // Upright: the sky (light) at the top of the screen, the hills (dark) at the bottom.
    const Rgb sky = BackdropAt(backdrop, 100, 0);
    const Rgb ground = BackdropAt(backdrop, 100, 1079);
    EXPECT_GT(sky[0] + sky[1] + sky[2], 3 * (ground[0] + ground[1] + ground[2]));

    const Frame first = DrawAt(1000);
    for (std::size_t i = 0; i < first.rgba.size(); i += 4)
        ASSERT_EQ(first.rgba[i] + first.rgba[i + 1] + first.rgba[i + 2], 0) << "pixel " << i / 4;

    const Frame half = DrawAt(1250);
    const Frame full = DrawAt(1500);
    const FrameBox box{960 - 681, 699, 960 - 681 + 1362, 699 + 111};
    int wrongBackdrop = 0, wrongHalf = 0;
    for (std::int32_t y = 0; y < 1080; ++y) {
        for (std::int32_t x = 0; x < 1920; ++x) {
            const Rgb shown = full.At(x, y);
            const Rgb faded = half.At(x, y);
            if (!Near(faded, {shown[0] / 2, shown[1] / 2, shown[2] / 2}, 2) && wrongHalf++ < 3)
                ADD_FAILURE() << "at +250 ms (" << x << ", " << y << ") is not half of " << shown[0] << "," << shown[1]
                              << "," << shown[2];
            const bool insideFrame = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
            if (!insideFrame && !Near(shown, BackdropAt(backdrop, x, y), 1) && wrongBackdrop++ < 3)
                ADD_FAILURE() << "(" << x << ", " << y << ") is not the backdrop's";
        }
    }
    EXPECT_EQ(wrongBackdrop, 0);
    EXPECT_EQ(wrongHalf, 0);
    ExpectBarAt(full, backdrop, 960, 0);
}

TEST_F(LoadingScreenPixelsTest, AWideFrameKeepsTheSizesCentredBetweenClearedSides)
{
    if (!m_window)
        return;
    Open(3840, 1080);
    const graphics::Image backdrop = DecodeBackdrop();
    DrawAt(0);
    const Frame full = DrawAt(600);
    int wrong = 0;
    for (std::int32_t y = 0; y < 1080; y += 7) {
        for (std::int32_t x = 0; x < 3840; ++x) {
            const bool side = x < 960 || x >= 2880;
            const bool nearBar = y >= 699 && y <= 810;
            if (side && !Near(full.At(x, y), kBlack, 0) && wrong++ < 3)
                ADD_FAILURE() << "(" << x << ", " << y << ") is not cleared";
            if (!side && !nearBar && !Near(full.At(x, y), BackdropAt(backdrop, x - 960, y), 1) && wrong++ < 3)
                ADD_FAILURE() << "(" << x << ", " << y << ") is not the backdrop's";
        }
    }
    EXPECT_EQ(wrong, 0);
    ExpectBarAt(full, backdrop, 1920, 960);
}

}  // namespace
}  // namespace kor::ui
