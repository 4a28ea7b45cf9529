/*
 * Checks the palette builders, the packed 16-bit HSL helpers, the RGB and ARGB blends and the heat
 * and byte-packing functions against independent formulas and hand-worked values. The palette
 * tests decode an entry's index into colour components, convert those in double precision with the
 * Reference functions, apply the gamma and compare channel by channel. One test runs the shared
 * tables from several threads and then rebuilds them from a fresh generator, so it depends on the
 * order of the draws.
 */
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/Colour.h"
#include "core/math/Lcg30.h"

namespace kor::math {
namespace {

// The tests pass shift 16 - 8 * c, so c = 0, 1, 2 reads red at bit 16, green at bit 8 and blue at
// bit 0.
int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// Scales by 256, not 255: 0.5 at gamma 0.7 gives 157.6, floored to 157. An input of 1.0 would give
// 256, which does not fit a byte.
int Gamma(double v, float gamma) { return static_cast<int>(std::floor(std::pow(v, gamma) * 256.0)); }

// Textbook HSL to RGB through chroma, a different route from the table's p/q form.
void ReferenceHsl(double h, double s, double l, double rgb[3]) {
    // Chroma is the spread between the largest and smallest channel. It peaks at l = 0.5 and falls
    // to 0 at black and white.
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    const double hp = h * 6.0;
    // The middle channel rises through even sectors and falls through odd ones. For h = 0.25, hp
    // is 1.5 and x is c / 2, so sector 1 gives half red and full green.
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hp)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    // Takes sector 5 and also h = 1, where hp is 6 and x is 0, so the hue circle closes on red.
    default: r = c, b = x; break;
    }
    // Centres the channels on l: the largest becomes l + c / 2 and the smallest l - c / 2.
    const double m = l - c / 2.0;
    rgb[0] = r + m, rgb[1] = g + m, rgb[2] = b + m;
}

// Uses the same six hue sectors as the HSL reference; only the chroma and the final offset differ.
void ReferenceHsv(double h, double s, double v, double rgb[3]) {
    const double c = v * s;
    const double hp = h * 6.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hp)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    // Puts the largest channel at exactly v and the smallest at v - c.
    const double m = v - c;
    rgb[0] = r + m, rgb[1] = g + m, rgb[2] = b + m;
}

TEST(ColourTableTest, HslTableMatchesTextbookConversion) {
    for (float gamma : {0.685f, 0.7f, 0.715f}) {
        SCOPED_TRACE(gamma);
        std::vector<uint32_t> table(kColourPaletteSize);
        FillColourPaletteHsl(table.data(), gamma);
        for (uint32_t i = 0; i < kColourPaletteSize; ++i) {
            double rgb[3];
            // The index holds hue in bits 10 to 15, saturation in bits 7 to 9 and lightness in
            // bits 0 to 6. Hue and saturation are sampled half a step in, lightness is not. Index
            // 1344 gives hue 3/128, saturation 5/16 and lightness 1/2.
            ReferenceHsl(((i >> 10) & 63) / 64.0 + 1.0 / 128.0, ((i >> 7) & 7) / 8.0 + 1.0 / 16.0, (i & 127) / 128.0,
                         rgb);
            ASSERT_EQ(table[i] >> 24, 0u) << i;
            for (int c = 0; c < 3; ++c) {
                const int expected = Gamma(rgb[c], gamma);
                ASSERT_LT(expected, 256) << i;  // no channel can spill into its neighbour
                // Two routes to the same value can land on either side of a whole number before
                // the floor, hence the tolerance of 1.
                ASSERT_NEAR(Channel(table[i], 16 - 8 * c), expected, 1) << "entry " << i << " channel " << c;
            }
        }
        EXPECT_EQ(table[0], 0u);  // lightness 0 is black
    }
}

TEST(ColourTableTest, HsvTableMatchesTextbookConversion) {
    std::vector<uint32_t> table(kColourPaletteSize);
    FillColourPaletteHsv(table.data(), 0.7f);
    for (uint32_t i = 0; i < kColourPaletteSize; ++i) {
        // Hue and saturation together form the group. Index 1344 is group 10, so hue step 1,
        // saturation step 2 and value 64/128.
        const uint32_t group = i >> 7;
        double rgb[3];
        ReferenceHsv((group >> 3) / 64.0 + 1.0 / 128.0, (group & 7) / 8.0 + 1.0 / 16.0, (i & 127) / 128.0, rgb);
        // HSV entries carry a full top byte, while HSL entries leave it 0.
        ASSERT_EQ(table[i] >> 24, 0xFFu) << i;
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(Channel(table[i], 16 - 8 * c), Gamma(rgb[c], 0.7f), 1) << "entry " << i << " channel " << c;
        }
    }
}

TEST(ColourTableTest, InjectedGammaIsDeterministic) {
    Lcg30 a, b;
    for (int i = 0; i < 1000; ++i) {
        const float ga = DrawColourGamma(a);
        ASSERT_EQ(ga, DrawColourGamma(b));
        ASSERT_GE(ga, 0.685f);
        ASSERT_LE(ga, 0.715f);
    }
    Lcg30 seeded{99, Lcg30::kProgramMultiplier};
    // Drawn once and shared, so the repeated fills below can differ only if filling itself is not
    // repeatable.
    const float gamma = DrawColourGamma(seeded);
    std::vector<uint32_t> first(kColourPaletteSize), second(kColourPaletteSize), other(kColourPaletteSize);
    FillColourPaletteHsl(first.data(), gamma);
    FillColourPaletteHsl(second.data(), gamma);
    // A small step is enough to show: at gamma 0.7 a channel of 0.5 scales to 157.6, and at 0.71
    // to 156.5.
    FillColourPaletteHsl(other.data(), gamma + 0.01f);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    FillColourPaletteHsv(first.data(), gamma);
    FillColourPaletteHsv(second.data(), gamma);
    EXPECT_EQ(first, second);
}

TEST(ColourTableTest, ProcessTablesAreBuiltOnceWithTheProgramSeed) {
    const uint32_t* seen[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Each thread writes its own slot, so no lock is needed. The index is captured by value
        // because the loop changes it while threads are starting.
        threads.emplace_back([&seen, i] { seen[i] = i % 2 ? BuildColourPaletteHsv() : BuildColourPaletteHsl(); });
    }
    for (auto& t : threads) t.join();
    const uint32_t* hsl = BuildColourPaletteHsl();
    const uint32_t* hsv = BuildColourPaletteHsv();
    ASSERT_NE(hsl, nullptr);
    ASSERT_NE(hsv, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], i % 2 ? hsv : hsl);

    // The gammas are the first and second draws of the program's generator.
    Lcg30 generator;
    // HSL must own the first draw even if a thread asked for HSV first. Swapping these two lines
    // would swap the gammas and both comparisons would fail.
    const float hslGamma = DrawColourGamma(generator);
    const float hsvGamma = DrawColourGamma(generator);
    std::vector<uint32_t> expected(kColourPaletteSize);
    FillColourPaletteHsl(expected.data(), hslGamma);
    EXPECT_EQ(std::memcmp(expected.data(), hsl, kColourPaletteSize * 4), 0);
    FillColourPaletteHsv(expected.data(), hsvGamma);
    EXPECT_EQ(std::memcmp(expected.data(), hsv, kColourPaletteSize * 4), 0);
}

TEST(ColourTest, RgbToHsl16) {
    struct Case {
        uint32_t rgb;
        uint16_t packed;
    };
    // Packed as hue << 10, saturation << 7, lightness. Blue's hue is 4/6 · 64 = 42.7, cut to 42,
    // and its lightness 127 is halved to 63. Saturation 57 keeps its low three bits, 57 & 7 = 1.
    const Case cases[] = {
        {0xFFFFFF, 127},                            // white: lightness 127, no saturation
        {0xFF000000, 0},                            // black; the top byte is ignored
        {0xFA9696, 1 << 7 | 100},                   // lightness 200: saturation 228 >> 2 = 57, cut to 1
        {0xFF0000, 7 << 7 | 63},                    // red
        {0x0000FF, 42 << 10 | 7 << 7 | 63},         // blue: hue 4/6
        {0xFF00FF, 53 << 10 | 7 << 7 | 63},         // magenta: a negative hue wraps
        {0x808080, 64},                             // grey
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RgbToHsl16(c.rgb), c.packed) << std::hex << c.rgb;
    }
}

TEST(ColourTest, BlendHsl16) {
    const uint16_t packed = 20 << 10 | 3 << 7 | 100;
    // A target of -1 keeps that component, even at the full weight of 128.
    EXPECT_EQ(BlendHsl16(packed, -1, -1, -1, 128), packed);
    EXPECT_EQ(BlendHsl16(packed, 0, 7, 0, 0), packed);
    EXPECT_EQ(BlendHsl16(packed, 40, 7, 0, 128), 40 << 10 | 7 << 7 | 0);
    // Weight 64 is halfway: hue 20 + (20·64 >> 7) = 30 and lightness 100 + (-100·64 >> 7) = 50.
    EXPECT_EQ(BlendHsl16(packed, 40, -1, 0, 64), 30 << 10 | 3 << 7 | 50);
    // Moving down rounds towards minus infinity (arithmetic shift): 100 + (-99·1 >> 7) = 99.
    EXPECT_EQ(BlendHsl16(packed, -1, -1, 1, 1), 20 << 10 | 3 << 7 | 99);
}

TEST(ColourTest, BlendRgbTowardsGrey) {
    EXPECT_EQ(BlendRgbTowardsGrey(0xAB123456, 50, 0, 0), 0xAB123456u);  // unchanged, top byte too
    // The grey level is doubled before use, 2·50 = 100 = 0x64, and weight 256 replaces the colour
    // entirely.
    EXPECT_EQ(BlendRgbTowardsGrey(0x123456, 50, 256, 0), 0x646464u);
    EXPECT_EQ(BlendRgbTowardsGrey(0x123456, 200, 256, 0), 0xFFFFFFu);
    EXPECT_EQ(BlendRgbTowardsGrey(0x123456, -3, 256, 0), 0u);
    EXPECT_EQ(BlendRgbTowardsGrey(0x000000, 127, 128, 0), 0x7F7F7Fu);  // (254·128) >> 8
    EXPECT_EQ(BlendRgbTowardsGrey(0x804020, 0, 0, 256), 0xFF8040u);    // doubled, capped at 255
    EXPECT_EQ(BlendRgbTowardsGrey(0x804020, 0, 0, -128), 0x402010u);   // halved
    // A negative factor compared as unsigned saturates.
    EXPECT_EQ(BlendRgbTowardsGrey(0x804020, 0, 0, -512), 0xFFFFFFu);
    EXPECT_EQ(BlendRgbTowardsGrey(0xFF123456, 0, 0, 0), 0xFF123456u);
    // With both weights 0 the input comes back whole; a brightness of 1 already clears the top
    // byte.
    EXPECT_EQ(BlendRgbTowardsGrey(0xFF123456, 0, 0, 1) >> 24, 0u);
}

TEST(ColourTest, MultiplyArgb) {
    EXPECT_EQ(MultiplyArgb(0xFFFFFFFF, 0x12FF34FF), 0x12FF34FFu);
    EXPECT_EQ(MultiplyArgb(0x12FF34FF, 0xFFFFFFFF), 0x12FF34FFu);
    // Each byte is a·b / 255: 128·128 / 255 gives 64 (0x40) and 64·128 / 255 gives 32 (0x20).
    EXPECT_EQ(MultiplyArgb(0x80FF0040, 0x80808080), 0x40800020u);
    // The quotient is 126.5, so this also pins truncation; rounding to nearest would give 127.
    EXPECT_EQ(MultiplyArgb(0xFFFFFFFE, 0x7F7F7F7F), 0x7F7F7F7Eu);  // 127·254 / 255 = 126
}

TEST(ColourTest, FloatHslRoundTrip) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const Vector3 rgb{unit(rng), unit(rng), unit(rng)};
        Vector3 hsl;
        RgbToHsl(hsl, rgb);
        ASSERT_GE(hsl.x, 0.0f);
        ASSERT_LE(hsl.x, 1.0f);
        // Rebuilds the largest channel q and the smallest p, whose mean is the lightness.
        // Lightness 0.5 with saturation 0.5 gives q = 0.75 and p = 0.25.
        const float q = hsl.z < 0.5f ? hsl.z * (1 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
        const float p = 2 * hsl.z - q;
        // Red and blue sit a third of a turn either side of green, so the hue passed in can leave
        // 0..1 and HueToChannel has to wrap it.
        ASSERT_NEAR(HueToChannel(p, q, hsl.x + 1 / 3.0f), rgb.x, 1e-4f);
        ASSERT_NEAR(HueToChannel(p, q, hsl.x), rgb.y, 1e-4f);
        ASSERT_NEAR(HueToChannel(p, q, hsl.x - 1 / 3.0f), rgb.z, 1e-4f);
    }
    Vector3 hsl;
    RgbToHsl(hsl, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(hsl, (Vector3{0, 0, 0.5f}));
}

TEST(ColourTest, HeatColour) {
    struct Case {
        int value, lo, hi;
        uint32_t rgba;
    };
    // Results read as 0xRRGGBBAA. The scale runs from red at lo through yellow to green at hi;
    // values below lo stay red, and values past hi shift towards blue.
    const Case cases[] = {
        {0, 0, 1000, 0xFF0040FF},     {1000, 0, 1000, 0x00FF40FF},  {500, 0, 1000, 0xFFFE40FF},
        {-50, 0, 1000, 0xFF0040FF},   {1500, 0, 1000, 0x7F80FFFF},  {100000, 0, 1000, 0x8080FFFF},
        {0, 1000, 0, 0x00FF40FF},     // lo above hi runs backwards
        {5, 5, 5, 0x00FF40FF},        {4, 5, 5, 0xFF0040FF},
        {INT_MAX, INT_MIN, INT_MAX, 0x00FF40FF},  // no overflow at the extremes
        {INT_MAX, INT_MIN, 0, 0x8080FFFF},
    };
    for (const Case& c : cases) {
        // A recognisable filler, so a call that fails to write its output shows up in the
        // comparison.
        uint32_t out = 0xDEADBEEF;
        HeatColour(out, c.value, c.lo, c.hi);
        EXPECT_EQ(out, c.rgba) << c.value << " in " << c.lo << ".." << c.hi;
    }
    uint32_t empty = 0xDEADBEEF;
    HeatColour(empty, 7, 0, 0);
    EXPECT_EQ(empty, 0xFF0040FFu);  // an empty range gives the low end, never garbage
}

TEST(ColourTest, PackColourRGBA8) {
    uint32_t out = 0;
    PackColourRGBA8(out, 1.0f, 0.5f, 0.0f, 1.0f);
    uint8_t bytes[4];
    // Copying the bytes out tests the layout in memory, which the integer value alone would not
    // show.
    std::memcpy(bytes, &out, 4);
    EXPECT_EQ(bytes[0], 255);  // alpha first in memory
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 128);
    EXPECT_EQ(bytes[3], 255);
    // Out-of-range inputs clamp to 255 and 0, NaN becomes 0, and 0.002·255 = 0.51 rounds up to 1.
    PackColourRGBA8(out, 2.0f, -1.0f, std::nanf(""), 0.002f);
    EXPECT_EQ(out, 0xFF000001u);
}

}  // namespace
}  // namespace kor::math
