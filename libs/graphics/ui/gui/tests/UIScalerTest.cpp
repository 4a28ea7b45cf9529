/*
 * Checks interface scaling and clipping against a fake display whose size and DPI the tests set.
 * The scaler tests change an input (display size, DPI, requested scale or viewport), recompute
 * with Update, then read factors or convert coordinates. Two factors recur: f, interface units per
 * back-buffer pixel, and g, the scale that fits a viewport into the interface. FitReferenceSize
 * and OnBackBufferResized are read back without a separate Update. The InterfaceOwner tests cover
 * the clip rectangle and the path of a requested percentage, which Update hands to the scaler and
 * BeginFrame turns into a resize callback.
 */
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/UIScaler.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor::graphics {
namespace {

struct ScaleCase {
    std::int32_t width;
    std::int32_t height;
    // Interface units per pixel, the inverse of a percentage: 0.5 asks for 200 %, and 0 means no
    // request.
    float requested;
    std::int32_t dpi;
    // Expected units per pixel; its reciprocal is checked as pixels per unit.
    float f;
    std::int32_t interfaceWidth;
    std::int32_t interfaceHeight;
};

TEST(UIScalerTest, UpdateKeepsTheMinimumSizeAndHonoursScaleAndDpi)
{
    // An interface below 800 x 600 is enlarged by the larger of the two ratios: 1000 x 400 needs
    // 0.8 by width but 600 / 400 = 1.5 by height, giving 1500 x 600. f follows the rounded width,
    // so 1920 x 1080 raised to height 600 has width 1066.67, rounded to 1067, and f = 1067 / 1920
    // instead of 600 / 1080.
    const ScaleCase cases[] = {
        {1920, 1080, 0.0f, 96, 1.0f, 1920, 1080},
        {1920, 1080, 1.0f, 96, 1.0f, 1920, 1080},
        {640, 480, 0.0f, 96, 1.25f, 800, 600},
        {1000, 400, 0.0f, 96, 1.5f, 1500, 600},
        // 200 %: 960 x 540 raised to 1,067 x 600.
        {1920, 1080, 0.5f, 96, 1067.0f / 1920.0f, 1067, 600},
        // 144 DPI divides the scale by 1.5: 2,560 x 1,440 becomes 1,707 x 960.
        {2560, 1440, 0.0f, 144, 1707.0f / 2560.0f, 1707, 960},
        // 72 DPI leaves it (the factor is at least 1).
        {2560, 1440, 0.0f, 72, 1.0f, 2560, 1440},
        // A non-finite request counts as none.
        {1920, 1080, std::numeric_limits<float>::infinity(), 96, 1.0f, 1920, 1080},
        {1920, 1080, std::numeric_limits<float>::quiet_NaN(), 96, 1.0f, 1920, 1080},
    };
    for (const ScaleCase& c : cases) {
        // Names the failing row, since the expectations below are shared by the whole table.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scale " << c.requested << " dpi " << c.dpi);
        FakeScalerDisplay display(c.width, c.height);
        display.SetDpi(c.dpi);
        UIScaler scaler(nullptr, display);
        scaler.SetRequestedScale(c.requested);
        scaler.Update();
        EXPECT_FLOAT_EQ(scaler.GetUnitsPerPixel(), c.f);
        EXPECT_FLOAT_EQ(scaler.GetPixelsPerUnit(), 1.0f / c.f);
        EXPECT_EQ(ScreenWidthInUiUnits(scaler), c.interfaceWidth);
        EXPECT_EQ(ScreenHeightInUiUnits(scaler), c.interfaceHeight);
    }
}

TEST(UIScalerTest, DpiFactorNeedsAwarenessAndAMainWindow)
{
    FakeScalerDisplay display(2560, 1440);
    display.SetDpi(192);
    UIScaler scaler(nullptr, display);
    scaler.Update();
    // 192 / 96 gives a factor of 2, so f = 0.5; 1280 x 720 is still above the minimum size and
    // needs no raising.
    EXPECT_FLOAT_EQ(scaler.GetUnitsPerPixel(), 0.5f);

    scaler.SetDpiAware(false);
    scaler.Update();
    EXPECT_FLOAT_EQ(scaler.GetUnitsPerPixel(), 1.0f);

    scaler.SetDpiAware(true);
    // An empty DPI stands for having no main window. The scaler already exists here, so it has to
    // read the display again on Update for this to count.
    display.SetDpi(std::nullopt);
    scaler.Update();
    EXPECT_FLOAT_EQ(scaler.GetUnitsPerPixel(), 1.0f);
}

TEST(UIScalerTest, ScaleChangedOnlyWhenFOrGChange)
{
    FakeScalerDisplay display(640, 480);
    UIScaler scaler(nullptr, display);
    scaler.Update();
    // Take returns the flag and clears it, while Is only looks; the next line proves the clearing.
    EXPECT_TRUE(scaler.TakeScaleChanged());
    EXPECT_FALSE(scaler.IsScaleChanged());

    // Same inputs, same factors: a repeated Update must not raise the flag again.
    scaler.Update();
    EXPECT_FALSE(scaler.IsScaleChanged());

    // g changes with a viewport while f stays.
    scaler.SetViewport({0, 0, 400, 300});
    scaler.Update();
    EXPECT_TRUE(scaler.TakeScaleChanged());
    // g is the 800 x 600 interface over the 400 x 300 viewport, 2 on both axes. The combined
    // factor below is f / g = 0.625 units per pixel.
    EXPECT_FLOAT_EQ(scaler.GetViewportScale(), 2.0f);
    EXPECT_FLOAT_EQ(scaler.GetInverseViewportScale(), 0.5f);
    EXPECT_FLOAT_EQ(scaler.GetViewportUnitsPerPixel(), 1.25f / 2.0f);
    EXPECT_FLOAT_EQ(scaler.GetViewportPixelsPerUnit(), 2.0f / 1.25f);
}

TEST(UIScalerTest, ZeroSizedBackBufferStaysFinite)
{
    // Both the size and the viewport ratio could divide by zero here. The interface size must come
    // out as 0 while the factors and conversions stay finite.
    FakeScalerDisplay display(0, 0);
    UIScaler scaler(nullptr, display);
    scaler.SetViewport({0, 0, 800, 600});
    scaler.Update();
    EXPECT_TRUE(std::isfinite(scaler.GetUnitsPerPixel()));
    EXPECT_TRUE(std::isfinite(scaler.GetViewportScale()));
    EXPECT_EQ(ScreenWidthInUiUnits(scaler), 0);
    EXPECT_EQ(ScreenHeightInUiUnits(scaler), 0);
    float x = 10.0f;
    float y = 10.0f;
    scaler.ScreenToInterface(x, y, true);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    scaler.FitReferenceSize(800, 600);
    EXPECT_TRUE(std::isfinite(scaler.GetRequestedScale()));
}

// A viewport counts only when both its width and height are above 0: a zero height would divide
// by zero in Update and in the conversions.
TEST(UIScalerTest, ViewportNeedsPositiveWidthAndHeight)
{
    FakeScalerDisplay display(1920, 1080);
    UIScaler scaler(nullptr, display);
    // With the viewport ignored, g stays 1 and the conversions below leave the point unchanged
    // even though the viewport flag is set.
    scaler.SetViewport({0, 0, 1024, 0});
    scaler.Update();
    EXPECT_FLOAT_EQ(scaler.GetViewportScale(), 1.0f);
    float x = 960.0f;
    float y = 540.0f;
    scaler.ScreenToInterface(x, y, true);
    EXPECT_FLOAT_EQ(x, 960.0f);
    EXPECT_FLOAT_EQ(y, 540.0f);
    scaler.InterfaceToScreen(x, y);
    EXPECT_FLOAT_EQ(x, 960.0f);
    EXPECT_FLOAT_EQ(y, 540.0f);
}

TEST(UIScalerTest, ViewportLetterboxConvertsBothWays)
{
    // A 4:3 viewport on a 16:9 window: pillarboxed, 1,440 x 1,080 pixels from x = 240.
    FakeScalerDisplay display(1920, 1080);
    UIScaler scaler(nullptr, display);
    scaler.SetViewport({100, 50, 800, 600});
    scaler.Update();
    // The smaller of 1920 / 800 = 2.4 and 1080 / 600 = 1.8, so the whole viewport fits.
    EXPECT_FLOAT_EQ(scaler.GetViewportScale(), 1.8f);

    float x = 960.0f;
    float y = 540.0f;
    // Converts both coordinates in place and also returns y. x = 100 + (960 - 240) / 1.8 = 500 and
    // y = 50 + 540 / 1.8 = 350.
    EXPECT_FLOAT_EQ(scaler.ScreenToInterfaceY(x, y, true), 350.0f);
    EXPECT_FLOAT_EQ(x, 500.0f);  // the viewport's centre
    EXPECT_FLOAT_EQ(y, 350.0f);

    float left = 240.0f;
    float top = 0.0f;
    scaler.ScreenToInterface(left, top, true);
    EXPECT_FLOAT_EQ(left, 100.0f);
    EXPECT_FLOAT_EQ(top, 50.0f);

    // Back: the viewport's corners land on the fitted area's corners.
    float cx = 100.0f;
    float cy = 50.0f;
    scaler.InterfaceToScreen(cx, cy);
    EXPECT_FLOAT_EQ(cx, 240.0f);
    EXPECT_FLOAT_EQ(cy, 0.0f);
    cx = 900.0f;
    cy = 650.0f;
    scaler.InterfaceToScreen(cx, cy);
    // 240 + (900 - 100) x 1.8 = 1680, the right edge of the fitted area.
    EXPECT_FLOAT_EQ(cx, 1680.0f);
    EXPECT_FLOAT_EQ(cy, 1080.0f);

    // Without the viewport flag the plain factor applies.
    float px = 960.0f;
    float py = 540.0f;
    scaler.ScreenToInterface(px, py, false);
    EXPECT_FLOAT_EQ(px, 960.0f);
    EXPECT_FLOAT_EQ(py, 540.0f);

    // A wide viewport on a 4:3 window is letterboxed at the top and bottom.
    display.SetSize(1024, 768);
    // The fit is now limited by width: 1024 / 1600 = 0.64, and 900 x 0.64 = 576 pixels of height.
    scaler.SetViewport({0, 0, 1600, 900});
    scaler.Update();
    float tx = 0.0f;
    float ty = 96.0f;  // (768 - 576) / 2
    scaler.ScreenToInterface(tx, ty, true);
    EXPECT_FLOAT_EQ(tx, 0.0f);
    EXPECT_FLOAT_EQ(ty, 0.0f);
}

TEST(UIScalerTest, RoundedConversionAndFlippedMargins)
{
    FakeScalerDisplay display(640, 480);
    UIScaler scaler(nullptr, display);
    scaler.Update();  // f = 1.25

    std::int32_t x = 2;  // 2.5 rounds away from zero
    std::int32_t y = -2;
    scaler.ScreenToInterfaceRounded(x, y, false);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -3);

    struct RectCase {
        std::int32_t in[4];
        std::int32_t out[4];
    };
    const RectCase cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},  // no margins: the whole interface
        {{0, 0, 640, 480}, {0, 0, 800, 600}},  // margins as wide as the buffer
        {{8, 4, 0, 0}, {10, 5, 0, 0}},
        {{8, 4, 320, 240}, {10, 5, 400, 300}},
        {{1, 1, 639, 479}, {1, 1, 799, 599}},
    };
    for (const RectCase& c : cases) {
        std::int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        // The four values are converted in place, so each row works on a copy. In the last row 639
        // x 1.25 = 798.75 gives 799 and 1 x 1.25 gives 1.
        scaler.FlipRect(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(r[0], c.out[0]);
        EXPECT_EQ(r[1], c.out[1]);
        EXPECT_EQ(r[2], c.out[2]);
        EXPECT_EQ(r[3], c.out[3]);
    }

    // At a scale that does not divide evenly, margins of 0 still leave the whole interface.
    display.SetSize(1366, 768);
    // 0.7 would give a height of 537.6, so the minimum of 600 applies and the width is 1067.19,
    // rounded to 1067.
    scaler.SetRequestedScale(0.7f);
    scaler.Update();
    std::int32_t r[4] = {0, 0, 0, 0};
    scaler.FlipRect(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 0);
    std::int32_t m[4] = {0, 0, 1366, 768};
    scaler.FlipRect(m[0], m[1], m[2], m[3]);
    // Margins as wide as the buffer must equal the rounded interface size exactly, not miss it by
    // one unit.
    EXPECT_EQ(m[2], ScreenWidthInUiUnits(scaler));
    EXPECT_EQ(m[3], ScreenHeightInUiUnits(scaler));
}

TEST(UIScalerTest, FitReferenceSizeAndResizeNotification)
{
    FakeScalerDisplay display(1920, 1080);
    UIScaler scaler(nullptr, display);
    scaler.Update();
    // Clears the flag left by the first Update, so the check below sees only the effect of
    // FitReferenceSize.
    scaler.TakeScaleChanged();

    scaler.FitReferenceSize(960, 720);
    // The smaller of 960 / 1920 = 0.5 and 720 / 1080 = 0.67. The request stays 0.5 although the
    // minimum size raises f.
    EXPECT_FLOAT_EQ(scaler.GetRequestedScale(), 0.5f);
    EXPECT_TRUE(scaler.TakeScaleChanged());
    EXPECT_FLOAT_EQ(scaler.GetUnitsPerPixel(), 1067.0f / 1920.0f);

    scaler.FitReferenceSize(960, 720);
    EXPECT_FALSE(scaler.IsScaleChanged());

    display.SetSize(640, 480);
    scaler.OnBackBufferResized({0, 0, 640, 480});
    EXPECT_TRUE(scaler.IsScaleChanged());
    // The request of 0.5 would give 320 x 240, so the minimum wins: 600 / 480 = 1.25.
    EXPECT_FLOAT_EQ(scaler.GetUnitsPerPixel(), 1.25f);

    scaler.SetViewportValue(-5);
    EXPECT_EQ(scaler.GetViewportValue(), 0);
}

TEST(InterfaceOwnerTest, ClipRectangle)
{
    FakeScalerDisplay display(800, 600);
    InterfaceOwner owner(display, false);
    EXPECT_FALSE(owner.GetClipRect().IsSet());
    // A width of -1 marks a clip that is not set.
    EXPECT_EQ(owner.GetClipRect().width, -1);

    // Without replace on an unset clip: taken as it is.
    owner.SetClipRect(10, 20, 100, 50, false);
    EXPECT_EQ(owner.GetClipRect().left, 10);
    EXPECT_EQ(owner.GetClipRect().bottom, 70);
    EXPECT_EQ(owner.GetClipRect().width, 100);

    owner.SetClipRect(50, 0, 100, 40, false);
    // Kept by value, because the clip changes again before RestoreClipRect puts this one back.
    const ClipRect narrowed = owner.GetClipRect();
    // Without replace the two are intersected: 10..110 with 50..150 gives 50..110, and 20..70 with
    // 0..40 gives 20..40.
    EXPECT_EQ(narrowed.left, 50);
    EXPECT_EQ(narrowed.top, 20);
    EXPECT_EQ(narrowed.right, 110);
    EXPECT_EQ(narrowed.bottom, 40);
    EXPECT_EQ(narrowed.width, 60);
    EXPECT_EQ(narrowed.height, 20);

    // The same rectangle again changes nothing.
    owner.SetClipRect(50, 20, 60, 20, false);
    EXPECT_EQ(owner.GetClipRect().right, 110);

    // Not meeting: width 0 or below.
    owner.IntersectClipRect(500, 500, 10, 10, false);
    // The greater left edge is 500 and the smaller right edge 110, so nothing is left; the exact
    // value is not fixed.
    EXPECT_LE(owner.GetClipRect().width, 0);
    EXPECT_LE(owner.GetClipRect().height, 0);

    // Replace discards the empty clip; intersecting with it could never give 800 again.
    owner.SetClipRect(0, 0, 800, 600, true);
    EXPECT_EQ(owner.GetClipRect().width, 800);
    owner.RestoreClipRect(narrowed);
    EXPECT_EQ(owner.GetClipRect().left, 50);
}

TEST(InterfaceOwnerTest, PendingInterfaceScale)
{
    FakeScalerDisplay display(1920, 1080);
    InterfaceOwner owner(display, false);
    std::int32_t resizes = 0;
    owner.SetResizeBackBuffer([&] { ++resizes; });
    owner.BeginFrame();  // construction's Update left nothing changed at f = 1
    EXPECT_EQ(resizes, 0);

    struct PercentCase {
        std::int32_t percent;
        float requested;
    };
    // The request is 100 / percent, with percent held to 10..400: 5 counts as 10 and gives 10.0,
    // 1000 counts as 400 and gives 0.25. 100 becomes 0, no request.
    const PercentCase cases[] = {{200, 0.5f}, {5, 10.0f}, {1000, 0.25f}, {100, 0.0f}};
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(c.percent);
        owner.RequestInterfaceScale(c.percent);
        owner.Update();
        // Update consumes the pending percentage; 0 means none is waiting.
        EXPECT_EQ(owner.GetScaler().GetPendingScalePercent(), 0);
        EXPECT_FLOAT_EQ(owner.GetScaler().GetRequestedScale(), c.requested);
    }
    owner.BeginFrame();
    // Several scale changes since the last frame lead to one callback, even though the last
    // request brings f back to 1. BeginFrame also clears the flag.
    EXPECT_EQ(resizes, 1);
    EXPECT_FALSE(owner.GetScaler().IsScaleChanged());

    // 200 % on 1,920 x 1,080.
    owner.RequestInterfaceScale(200);
    owner.Update();
    EXPECT_NEAR(owner.GetScaler().GetUnitsPerPixel(), 0.5557f, 1e-4f);
    EXPECT_EQ(ScreenWidthInUiUnits(owner.GetScaler()), 1067);

    // A negative requested scale is kept by a request of 100 %.
    owner.GetScaler().SetRequestedScale(-1.0f);
    owner.RequestInterfaceScale(100);
    owner.Update();
    EXPECT_FLOAT_EQ(owner.GetScaler().GetRequestedScale(), -1.0f);
}

}  // namespace
}  // namespace kor::graphics
