#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace kor::graphics {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using testing::PaletteSprite;
using testing::TrueColourSprite;
using testing::WritePaletteSet;
using testing::WriteTrueColourSet;

Pixel DecodedPixel(const Image& image, int x, int y)
{
    const std::uint8_t* p = image.PixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

bool Decode(std::vector<Image>& images, const std::vector<std::uint8_t>& bytes)
{
    ByteBufferView view = ByteBufferView::Of(MakeKx5Buffer(std::span<const std::uint8_t>(bytes)));
    return DecodeSpriteSet(images, view);
}

std::vector<Image> ThreeImages()
{
    std::vector<Image> images(3);
    for (auto& image : images)
        EXPECT_TRUE(image.Resize(1, 1));
    return images;
}

TEST(SpriteSetTest, EmptySetsAndUndecodedFormat)
{
    std::vector<Image> images = ThreeImages();
    EXPECT_TRUE(Decode(images, WriteTrueColourSet(0, 0, 4, 4, {})));
    EXPECT_TRUE(images.empty());

    images = ThreeImages();
    const auto emptyPalette = WritePaletteSet(8, 8, {}, {});
    ASSERT_EQ(emptyPalette.size(), 7u);
    EXPECT_TRUE(Decode(images, emptyPalette));
    EXPECT_TRUE(images.empty());

    // Format 1 is skipped: true, and the caller's list stays exactly as it was.
    images = ThreeImages();
    const std::uint8_t* before = images[1].Pixels();
    EXPECT_TRUE(Decode(images, WriteTrueColourSet(1, 0, 1, 1, {{{1, 2, 3}, {}}})));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[1].Pixels(), before);

    // Fewer than 2 bytes: false, list untouched.
    images = ThreeImages();
    EXPECT_FALSE(Decode(images, {0x80}));
    EXPECT_EQ(images.size(), 3u);
}

TEST(SpriteSetTest, TrueColourPixelsAndAlphaFlag)
{
    const TrueColourSprite first{{1, 2, 3, 4, 5, 6}, {10, 20}};
    const TrueColourSprite second{{7, 8, 9, 10, 11, 12}, {30, 40}};
    std::vector<Image> images;
    ASSERT_TRUE(Decode(images, WriteTrueColourSet(0, 1, 2, 1, {first, second})));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(DecodedPixel(images[0], 1, 0), (Pixel{4, 5, 6, 20}));
    EXPECT_EQ(DecodedPixel(images[1], 0, 0), (Pixel{7, 8, 9, 30}));
    EXPECT_EQ(images[1].Margins(), ImageMargins{});

    // Any alpha flag but exactly 1 means no alpha planes: every pixel opaque.
    ASSERT_TRUE(Decode(images, WriteTrueColourSet(0, 2, 2, 1, {first, second})));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(DecodedPixel(images[1], 1, 0), (Pixel{10, 11, 12, 255}));
}

TEST(SpriteSetTest, PaletteOrderColoursAndMargins)
{
    // Indexes 1..6 stored in plane order; the pixel (x, y) must hold the index its order gives it.
    PaletteSprite columnMajor{4, 2, 2, 3, 0x01, {1, 2, 3, 4, 5, 6}, {}};
    PaletteSprite rowMajor{20, 0, 2, 3, 0x00, {1, 2, 3, 4, 5, 6}, {}};
    const std::vector<std::uint32_t> palette = {0x000000, 0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F};
    std::vector<Image> images;
    ASSERT_TRUE(Decode(images, WritePaletteSet(32, 4, palette, {columnMajor, rowMajor})));
    ASSERT_EQ(images.size(), 2u);
    const int columnOrder[3][2] = {{1, 4}, {2, 5}, {3, 6}};
    const int rowOrder[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    auto colourOf = [&](int index) {
        const std::uint32_t c = index == 1 ? 1u : palette[static_cast<std::size_t>(index - 1)];
        return Pixel{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                     255};
    };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(DecodedPixel(images[0], x, y), colourOf(columnOrder[y][x])) << x << "," << y;
            EXPECT_EQ(DecodedPixel(images[1], x, y), colourOf(rowOrder[y][x])) << x << "," << y;
        }
    }
    // Stored black comes out as 00 00 01 FF.
    EXPECT_EQ(DecodedPixel(images[0], 0, 0), (Pixel{0, 0, 1, 255}));
    // Margins in signed arithmetic: CW 32, x 4, w 2 leaves 26 on the right; x 20, w 20 reaches past.
    EXPECT_EQ(images[0].Margins(), (ImageMargins{4, 2, 26, -1}));

    PaletteSprite wide{20, 0, 20, 1, 0x00, std::vector<std::uint8_t>(20, 1), {}};
    PaletteSprite inside{4, 0, 20, 1, 0x00, std::vector<std::uint8_t>(20, 1), {}};
    ASSERT_TRUE(Decode(images, WritePaletteSet(32, 1, {0x112233}, {inside, wide})));
    EXPECT_EQ(images[0].Margins(), (ImageMargins{4, 0, 8, 0}));
    EXPECT_EQ(images[1].Margins(), (ImageMargins{20, 0, -8, 0}));
}

TEST(SpriteSetTest, AlphaPlanesAndEmptyWidths)
{
    // Index 0 is transparent unless the alpha plane has any byte other than 255.
    PaletteSprite allOpaque{0, 0, 2, 1, 0x02, {0, 1}, {255, 255}};
    PaletteSprite oneTranslucent{0, 0, 2, 1, 0x02, {0, 1}, {255, 254}};
    // A sprite of width 0 is only its flags byte; the next sprite still reads from the right place.
    PaletteSprite empty{0, 0, 0, 4, 0x02, {}, {}};
    PaletteSprite after{0, 0, 1, 1, 0x00, {1}, {}};
    std::vector<Image> images;
    ASSERT_TRUE(Decode(images, WritePaletteSet(2, 1, {0x808080}, {allOpaque, oneTranslucent, empty, after})));
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(DecodedPixel(images[0], 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(DecodedPixel(images[0], 1, 0), (Pixel{0x80, 0x80, 0x80, 255}));
    EXPECT_EQ(DecodedPixel(images[1], 0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(DecodedPixel(images[1], 1, 0), (Pixel{0x80, 0x80, 0x80, 254}));
    EXPECT_EQ(images[2].Width(), 0);
    EXPECT_EQ(images[2].Height(), 4);
    EXPECT_EQ(images[2].PixelBytes(), 0u);
    EXPECT_EQ(DecodedPixel(images[3], 0, 0), (Pixel{0x80, 0x80, 0x80, 255}));
}

TEST(SpriteSetTest, MalformedSetsAreRefusedWithAnEmptyList)
{
    const PaletteSprite sprite{0, 0, 2, 2, 0x02, {1, 1, 1, 1}, {9, 9, 9, 9}};
    const auto good = WritePaletteSet(2, 2, {0x123456}, {sprite});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The blocks claim more than lies before the palette.
    auto tooTall = good;
    tooTall[tooTall.size() - 3] = 3;
    cases.push_back({"block runs into the palette", tooTall});
    // A palette index beyond P.
    auto badIndex = good;
    badIndex[2] = 2;
    cases.push_back({"index beyond the palette", badIndex});
    // A palette larger than everything before the trailer.
    auto bigPalette = good;
    bigPalette[good.size() - 2 - 8 - 1] = 200;
    cases.push_back({"palette before the start", bigPalette});
    cases.push_back({"palette trailer cut", {0x00, 0x01}});
    cases.push_back({"count larger than the file", {0, 0, 0, 0, 0, 0, 0, 0x00, 0x40}});
    auto shortTrueColour = WriteTrueColourSet(0, 1, 2, 2, {{std::vector<std::uint8_t>(12, 5), std::vector<std::uint8_t>(4, 5)}});
    shortTrueColour.erase(shortTrueColour.begin() + 8);
    cases.push_back({"true-colour block cut", shortTrueColour});
    cases.push_back({"true-colour header cut", {0x00, 0x00, 0x80, 0x01}});
    cases.push_back({"true-colour past the int32 range",
                     WriteTrueColourSet(0, 0, 0xFFFF, 0xFFFF, {})});
    cases.back().bytes.back() = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Image> images = ThreeImages();
        EXPECT_FALSE(Decode(images, c.bytes));
        EXPECT_TRUE(images.empty());
    }
    std::vector<Image> images;
    EXPECT_TRUE(Decode(images, good));
}

// Random damage to valid sets: every answer is either a refusal or images whose sizes match their
// pixel counts, and AddressSanitizer sees no read outside the view.
TEST(SpriteSetTest, DamagedSetsStayInsideTheView)
{
    std::mt19937 random(123);
    const PaletteSprite a{1, 1, 3, 2, 0x03, {1, 2, 0, 1, 2, 0}, {255, 0, 17, 255, 255, 255}};
    const PaletteSprite b{0, 0, 2, 2, 0x00, {2, 2, 1, 0}, {}};
    const auto palette = WritePaletteSet(6, 4, {0x0000FF, 0x00FF00}, {a, b});
    const auto trueColour = WriteTrueColourSet(0, 1, 2, 2, {{std::vector<std::uint8_t>(12, 7), std::vector<std::uint8_t>(4, 3)}});
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::uint8_t> bytes = round % 2 ? palette : trueColour;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        if (random() % 3 == 0)
            bytes.resize(random() % bytes.size());
        // An exact-size heap copy, so a read past the end is caught.
        std::vector<Image> images;
        if (Decode(images, bytes)) {
            for (const auto& image : images)
                ASSERT_EQ(image.PixelBytes(), static_cast<std::uint64_t>(image.Width()) * image.Height() * 4);
        }
    }
}

}  // namespace
}  // namespace kor::graphics
