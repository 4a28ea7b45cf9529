/*
 * Checks how Image handles sizing, moving, bordering, outlining and scaling. The tests build tiny
 * images, with Filled or from a source array, apply an operation and compare pixels through
 * PixelOf along with size and margins. They share no state, so they can run in any order.
 */
#include "graphics/ui/sprites/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace kor::graphics {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel PixelOf(const Image& image, int x, int y)
{
    const std::uint8_t* p = image.PixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// A refused size is reported but does not stop the loops, so callers must pass a size that Resize
// accepts.
Image Filled(int width, int height, Pixel colour)
{
    Image image;
    EXPECT_TRUE(image.Resize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                image.PixelAt(x, y)[c] = colour[c];
    return image;
}

TEST(ImageTest, ResizeZeroWidthAndRefusedSizes)
{
    Image image = Filled(2, 2, {1, 2, 3, 4});
    image.SetMargins({1, 2, 3, 4});
    // A width of 0 is a valid size, not a failure: the height is kept while pixels and margins are
    // dropped.
    ASSERT_TRUE(image.Resize(0, 5));
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 5);
    EXPECT_EQ(image.PixelBytes(), 0u);
    EXPECT_EQ(image.Pixels(), nullptr);
    EXPECT_EQ(image.Margins(), ImageMargins{});

    // Two cases sit close to the limit of 2,147,483,647 bytes: 23171 x 23171 x 4 is 2,147,580,964,
    // the smallest square past it, and 65536 x 8192 x 4 is exactly one byte past it.
    struct Case {
        std::int32_t width;
        std::int32_t height;
    };
    // Negative sizes and byte counts past the signed 32-bit range are refused and leave it cleared.
    for (const Case c : {Case{-1, 4}, Case{4, -1}, Case{23171, 23171}, Case{std::numeric_limits<std::int32_t>::max(), 1},
                         Case{65536, 8192}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Starts out filled, so the checks show that a refusal also drops the earlier size and
        // pixels.
        Image refused = Filled(3, 3, {9, 9, 9, 9});
        EXPECT_FALSE(refused.Resize(c.width, c.height));
        EXPECT_EQ(refused.Width(), 0);
        EXPECT_EQ(refused.Height(), 0);
        EXPECT_EQ(refused.Pixels(), nullptr);
    }
}

TEST(ImageTest, ResizeCopiesSourceAndZeroFills)
{
    const std::uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Image image;
    ASSERT_TRUE(image.Resize(2, 1, source));
    EXPECT_EQ(PixelOf(image, 1, 0), (Pixel{5, 6, 7, 8}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.Pixels()) % 16, 0u);
    // The same size again, now without a source: the earlier pixels must not survive.
    ASSERT_TRUE(image.Resize(2, 1));
    EXPECT_EQ(PixelOf(image, 1, 0), (Pixel{0, 0, 0, 0}));
}

TEST(ImageTest, AssignmentMovesPixelsAndSelfAssignmentKeepsThem)
{
    Image a = Filled(2, 3, {10, 20, 30, 40});
    a.SetMargins({1, 2, 3, 4});
    // The alias names the same object, so the next assignment moves the image onto itself.
    Image& alias = a;
    a = std::move(alias);
    EXPECT_EQ(a.Width(), 2);
    EXPECT_EQ(a.PixelBytes(), 24u);
    EXPECT_EQ(PixelOf(a, 1, 2), (Pixel{10, 20, 30, 40}));

    // Has another shape than a, so the checks show that size, margins and pixels are all replaced.
    Image b = Filled(5, 1, {1, 1, 1, 1});
    b = std::move(a);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.Margins(), (ImageMargins{1, 2, 3, 4}));
    EXPECT_EQ(PixelOf(b, 0, 0), (Pixel{10, 20, 30, 40}));
    // The source keeps its size and margins but no pixels; it can still be resized.
    EXPECT_EQ(a.Pixels(), nullptr);
    EXPECT_EQ(a.PixelBytes(), 0u);
    EXPECT_EQ(a.Width(), 2);
    EXPECT_EQ(a.Height(), 3);
    EXPECT_EQ(a.Margins(), (ImageMargins{1, 2, 3, 4}));
    EXPECT_TRUE(a.Resize(1, 1));
}

TEST(ImageTest, CopyWithBorderRepeatsOrClearsAndKeepsMargins)
{
    const Pixel c{200, 100, 50, 255};
    Image one = Filled(1, 1, c);
    one.SetMargins({1, 2, 3, 4});

    // A border of 2 is added on both sides, so the side becomes 1 + 2 * 2 = 5; the margins do not
    // grow with it.
    const Image repeated = one.CopyWithBorder(2, false);
    ASSERT_EQ(repeated.Width(), 5);
    ASSERT_EQ(repeated.Height(), 5);
    EXPECT_EQ(repeated.Margins(), (ImageMargins{1, 2, 3, 4}));
    const Image cleared = one.CopyWithBorder(2, true);
    EXPECT_EQ(cleared.Margins(), (ImageMargins{1, 2, 3, 4}));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(PixelOf(repeated, x, y), c) << x << "," << y;
            // Only (2, 2) holds the source pixel; the cleared border is zero in all four channels,
            // alpha included.
            EXPECT_EQ(PixelOf(cleared, x, y), (x == 2 && y == 2 ? c : Pixel{})) << x << "," << y;
        }
    }

    // Edges and corners of a 2 x 2 source come from the nearest source pixel.
    Image quad;
    // Red numbers the pixels 1 to 4, so comparing channel 0 is enough to tell which source pixel
    // was taken.
    const std::uint8_t source[16] = {1, 0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 3, 4, 0, 0, 4};
    ASSERT_TRUE(quad.Resize(2, 2, source));
    const Image framed = quad.CopyWithBorder(1, false);
    // For example, (3, 0) lies at source position (2, -1), which clamps to (1, 0) and so gives 2.
    const int expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelOf(framed, x, y)[0], expected[y][x]) << x << "," << y;
    // A border of 0 gives a plain copy, with the last pixel still at (1, 1).
    EXPECT_EQ(PixelOf(quad.CopyWithBorder(0, false), 1, 1)[0], 4);
}

TEST(ImageTest, AddOutlinePaintsOnlyEdgeNeighbours)
{
    const Pixel source{9, 8, 7, 255};
    // The colour is packed as 0xRRGGBBAA, so this is opaque black. The result gains one pixel on
    // each side, which moves the source pixel to (1, 1).
    const Image outlined = Filled(1, 1, source).AddOutline(0x000000FF);
    ASSERT_EQ(outlined.Width(), 3);
    ASSERT_EQ(outlined.Height(), 3);
    EXPECT_EQ(PixelOf(outlined, 1, 1), source);
    for (auto [x, y] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 2}})
        EXPECT_EQ(PixelOf(outlined, x, y), (Pixel{0, 0, 0, 255})) << x << "," << y;
    // Diagonal neighbours do not count, so the corners stay clear.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}})
        EXPECT_EQ(PixelOf(outlined, x, y), (Pixel{0, 0, 0, 0})) << x << "," << y;

    // Painted pixels never spread the outline: two pixels from the visible one stays clear.
    Image wide;
    ASSERT_TRUE(wide.Resize(3, 1));
    // An alpha of 1 is enough to make a pixel visible. It moves to (1, 1) in the result, so (2, 1)
    // is painted, while (3, 1) touches only that painted pixel.
    wide.PixelAt(0, 0)[3] = 1;
    const Image wideOutlined = wide.AddOutline(0x11223344);
    EXPECT_EQ(PixelOf(wideOutlined, 2, 1), (Pixel{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(PixelOf(wideOutlined, 3, 1), (Pixel{0, 0, 0, 0}));
}

TEST(ImageTest, ScaleUpReplicatesPixelsAndScalesMargins)
{
    Image image;
    const std::uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(image.Resize(2, 1, source));
    image.SetMargins({1, 0, 2, 0});
    // Scales in place and multiplies the margins as well: 1 becomes 3 and 2 becomes 6.
    ASSERT_TRUE(image.ScaleUp(3));
    ASSERT_EQ(image.Width(), 6);
    ASSERT_EQ(image.Height(), 3);
    EXPECT_EQ(image.Margins(), (ImageMargins{3, 0, 6, 0}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PixelOf(image, x, y), (x < 3 ? Pixel{1, 2, 3, 4} : Pixel{5, 6, 7, 8})) << x << "," << y;
    // A factor of 1 succeeds and changes nothing in the width.
    ASSERT_TRUE(image.ScaleUp(1));
    EXPECT_EQ(image.Width(), 6);
}

}  // namespace
}  // namespace kor::graphics
