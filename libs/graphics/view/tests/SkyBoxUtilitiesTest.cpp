/*
 * Checks the sky's helper functions: timed value blends, sphere index lists, the projection of a
 * cube capture to nine spherical harmonic coefficients per channel, and the order of the capture's
 * faces. The projection is compared with a slow double-precision sum over the same texels, fed by
 * small captures built in memory. The face order links several tests: the capture has -Z before
 * +Z, and the reference directions, the single-texel checks and the target table all have to agree
 * on it.
 */
#include "graphics/view/SkyBoxUtilities.h"

#include "hal/render/TextureFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace kor::graphics {
namespace {

// Values are blended linearly and held at both ends, so at 150 in a window from 100 to 200 the
// result is halfway. The largest 64-bit time checks that a late time cannot overflow into a wrong
// fraction.
TEST(ValueTransitionTest, EndsAndEmptyWindows)
{
    ValueTransition2 two{100, {1.0f, 2.0f}, 200, {3.0f, 6.0f}};
    EXPECT_EQ(two.ValueAt(99), (std::array<float, 2>{1.0f, 2.0f}));
    EXPECT_EQ(two.ValueAt(100), (std::array<float, 2>{1.0f, 2.0f}));
    EXPECT_EQ(two.ValueAt(150), (std::array<float, 2>{2.0f, 4.0f}));
    EXPECT_EQ(two.ValueAt(200), (std::array<float, 2>{3.0f, 6.0f}));
    EXPECT_EQ(two.ValueAt(~0ull), (std::array<float, 2>{3.0f, 6.0f}));

    ValueTransition4 four{1000, {0.0f, 0.0f, 0.0f, 1.0f}, 1004, {4.0f, 8.0f, -4.0f, 1.0f}};
    // One of four milliseconds has passed, so each component moves a quarter of its way: 0 to 4
    // gives 1, and 0 to -4 gives -1.
    EXPECT_EQ(four.ValueAt(1001), (std::array<float, 4>{1.0f, 2.0f, -1.0f, 1.0f}));
    EXPECT_EQ(four.ValueAt(1004), four.endValue);
    EXPECT_EQ(four.ValueAt(999), four.startValue);

    // An empty or reversed window answers the end value, never dividing by zero.
    for (std::uint64_t end : {std::uint64_t{500}, std::uint64_t{400}}) {
        const ValueTransition4 empty{500, {1.0f, 1.0f, 1.0f, 1.0f}, end, {2.0f, 2.0f, 2.0f, 2.0f}};
        for (std::uint64_t t : {std::uint64_t{0}, std::uint64_t{450}, std::uint64_t{500}, std::uint64_t{600}}) {
            const auto value = empty.ValueAt(t);
            // The end has to be tested before the start. In the reversed window, 450 lies before
            // the start of 500 but after the end of 400, and the end value is expected.
            EXPECT_TRUE(t < end ? value == empty.startValue : value == empty.endValue) << end << " " << t;
            EXPECT_FALSE(std::isnan(value[0]));
        }
    }
}

// A sphere has two poles and rings - 1 circles of vertices, and needs 6 x segments x (rings - 1)
// indices. For 4 segments and 2 rings that is 24 indices, or 8 triangles over 6 vertices.
TEST(BuildSphereIndicesTest, CountsAndTriangles)
{
    struct Case {
        std::uint32_t segments, rings;
        std::size_t indices;
    };
    for (const Case& c : {Case{4, 2, 24}, Case{4, 3, 48}, Case{60, 60, 21240}, Case{30, 15, 2520}}) {
        // Starts with leftover entries, so the size check fails if the indices are appended
        // instead of replacing the list.
        std::vector<std::uint32_t> list{7, 7, 7};
        BuildSphereIndices(&list, c.segments, c.rings);
        ASSERT_EQ(list.size(), c.indices) << c.segments << "x" << c.rings;
        EXPECT_EQ(SphereIndexCount(c.segments, c.rings), c.indices);
        const std::uint32_t vertices = (c.rings - 1) * c.segments + 2;
        std::set<std::uint32_t> used;
        for (std::size_t i = 0; i < list.size(); i += 3) {
            const std::uint32_t a = list[i], b = list[i + 1], d = list[i + 2];
            ASSERT_LT(std::max({a, b, d}), vertices);
            EXPECT_TRUE(a != b && b != d && a != d) << "triangle " << i / 3;
            used.insert({a, b, d});
        }
        // Together with the range check, this shows that no vertex is left out, the poles
        // included.
        EXPECT_EQ(used.size(), vertices);
    }
    // Too few rings: no indices, no reads past the list; a missing list is ignored.
    std::vector<std::uint32_t> list{1, 2, 3};
    BuildSphereIndices(&list, 8, 1);
    EXPECT_TRUE(list.empty());
    // Zero is a case of its own beside one: rings - 1 would wrap to a huge unsigned number instead
    // of giving an empty list.
    BuildSphereIndices(&list, 8, 0);
    EXPECT_TRUE(list.empty());
    BuildSphereIndices(nullptr, 8, 4);
}

// Six faces of one size in one allocation, every texel the same colour unless set.
struct ShCapture {
    std::uint32_t size;
    std::vector<std::uint8_t> bytes;
    // These entries point into bytes, which must keep its storage for as long as they are used.
    // Tests alter single entries to make faulty captures without touching the pixels.
    std::vector<CubeFaceImage> faces;

    explicit ShCapture(std::uint32_t faceSize, std::uint8_t fill = 0, std::int32_t format = render::TextureFormat_RGBA8)
        : size(faceSize), bytes(std::size_t{6} * faceSize * faceSize * 4, fill)
    {
        for (std::uint32_t f = 0; f < 6; ++f)
            faces.push_back({bytes.data() + std::size_t{f} * size * size * 4, size * 4, size, size, format});
    }
    std::uint8_t* Texel(std::uint32_t face, std::uint32_t row, std::uint32_t column)
    {
        // Faces lie one after another and rows have no padding. In a capture of size 8, Texel(4,
        // 2, 5) is texel (4 x 8 + 2) x 8 + 5 = 277, at byte 1108.
        return bytes.data() + ((std::size_t{face} * size + row) * size + column) * 4;
    }
};

// The plain reference: the texel-by-texel sum in double precision.
void ReferenceProjection(ShCapture& capture, SH9& red)
{
    const std::uint32_t a = capture.size;
    const double c = 1.0 / a;
    // The step between texel centres, which equals 2 / a. A face of one texel has no step, and a -
    // 1 would divide by zero there.
    const double d = a < 2 ? 0.0 : 2.0 * (1.0 - c) / (a - 1);
    double sums[9] = {};
    double weights = 0.0;
    for (std::uint32_t f = 0; f < 6; ++f) {
        for (std::uint32_t j = 0; j < a; ++j) {
            for (std::uint32_t k = 0; k < a; ++k) {
                const double s = (2.0 * k + 1) * c - 1, t = (2.0 * j + 1) * c - 1;
                // One direction per face in capture order, with the fifth looking along -Z and the
                // sixth along +Z. Swapping these two rows would flip the sign of the z terms.
                const double dirs[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {-s, -t, -1}, {s, -t, 1}};
                const double l = std::sqrt(dirs[f][0] * dirs[f][0] + dirs[f][1] * dirs[f][1] + dirs[f][2] * dirs[f][2]);
                const double u = k * d + c - 1, v = j * d + c - 1, g = u * u + v * v + 1;
                // The weight follows the solid angle of the texel, which shrinks towards the
                // corners: 4 at the face centre, where g is 1, and about 0.77 near a corner, where
                // g approaches 3.
                const double w = 4.0 / (g * std::sqrt(g));
                weights += w;
                SH9 basis;
                EvalSH9(static_cast<float>(dirs[f][0] / l), static_cast<float>(dirs[f][1] / l),
                        static_cast<float>(dirs[f][2] / l), basis);
                for (int i = 0; i < 9; ++i)
                    sums[i] += capture.Texel(f, j, k)[0] / 256.0 * w * basis[i];
            }
        }
    }
    // Dividing by the summed weights and multiplying by 4 pi makes the weights cover exactly the
    // whole sphere, whatever the face size.
    for (int i = 0; i < 9; ++i)
        red[i] = static_cast<float>(sums[i] * 12.566371 / weights);
}

TEST(ProjectCubeToSH9Test, UniformWhiteGivesOnlyTheConstantBand)
{
    ShCapture white(16, 255);
    SH9 red{}, green{}, blue{};
    ASSERT_EQ(ProjectCubeToSH9(white.faces, &red, &green, &blue), 0);
    // A byte is divided by 256, so full white is slightly below 1. The constant basis function
    // times the sphere's area of 4 pi then gives about 3.53; the other bands cancel out over a
    // uniform sphere.
    const float expected = 255.0f / 256.0f * 0.2820948f * 12.566371f;
    for (const SH9* channel : {&red, &green, &blue}) {
        EXPECT_NEAR((*channel)[0], expected, 1e-4f);
        EXPECT_NEAR((*channel)[0], 3.53f, 0.01f);
        for (int i = 1; i < 9; ++i)
            EXPECT_NEAR((*channel)[i], 0.0f, 1e-4f) << i;
    }
}

TEST(ProjectCubeToSH9Test, MatchesTheDirectSumOverSolidAngles)
{
    // A single bright texel, and a 1 x 1 capture whose faces each hold one texel at its centre.
    ShCapture one(8);
    one.Texel(4, 2, 5)[0] = 255;
    ShCapture tiny(1);
    for (std::uint32_t f = 0; f < 6; ++f)
        tiny.Texel(f, 0, 0)[0] = static_cast<std::uint8_t>(40 * f + 10);
    for (ShCapture* capture : {&one, &tiny}) {
        SH9 red{}, expected{};
        // Channels are optional: a null output is skipped and the call still succeeds.
        ASSERT_EQ(ProjectCubeToSH9(capture->faces, &red, nullptr, nullptr), 0);
        ReferenceProjection(*capture, expected);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(red[i], expected[i], 1e-4f) << capture->size << " coefficient " << i;
    }
    // The 1 x 1 faces look straight along the axes, in the capture's order: +X, -X, +Y, -Y, -Z, +Z.
    ShCapture axis(1);
    axis.Texel(4, 0, 0)[0] = 255;
    SH9 red{};
    ASSERT_EQ(ProjectCubeToSH9(axis.faces, &red, nullptr, nullptr), 0);
    EXPECT_LT(red[2], 0.0f);  // band-1 z term: the light comes from -Z
    EXPECT_NEAR(red[1], 0.0f, 1e-6f);
    EXPECT_NEAR(red[3], 0.0f, 1e-6f);
}

// A rejected capture returns 1 and leaves the outputs as they were, so a caller can keep its
// previous coefficients.
TEST(ProjectCubeToSH9Test, RejectsAnythingButSixEqualSquareEightBitFaces)
{
    const SH9 untouched{1, 2, 3, 4, 5, 6, 7, 8, 9};
    ShCapture good(4, 200);
    ShCapture wide(4, 200);
    for (CubeFaceImage& face : wide.faces)
        face.width = 8;  // the 64 x 32 case in small
    ShCapture floats(4, 200, render::TextureFormat_RGBA16F);
    ShCapture secondFaceSmaller(4, 200);
    secondFaceSmaller.faces[1].width = secondFaceSmaller.faces[1].height = 2;
    ShCapture shortRows(4, 200);
    // A row of four texels needs 16 bytes, so a pitch of 12 would make rows overlap.
    shortRows.faces[3].rowPitch = 12;
    ShCapture noPixels(4, 200);
    noPixels.faces[5].pixels = nullptr;
    std::vector<CubeFaceImage> five(good.faces.begin(), good.faces.begin() + 5);
    std::vector<CubeFaceImage> seven = good.faces;
    seven.push_back(good.faces[0]);
    const std::vector<std::vector<CubeFaceImage>> rejected{five,           seven, wide.faces, floats.faces,
                                                           secondFaceSmaller.faces, shortRows.faces, noPixels.faces};
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        SH9 red = untouched, green = untouched, blue = untouched;
        EXPECT_EQ(ProjectCubeToSH9(rejected[i], &red, &green, &blue), 1) << "case " << i;
        EXPECT_EQ(red, untouched);
        EXPECT_EQ(blue, untouched);
    }
    // The sRGB variant also has eight bits per channel and is accepted, unlike the half-float
    // format above.
    ShCapture srgb(4, 200, render::TextureFormat_SRGB8A8);
    SH9 red = untouched;
    EXPECT_EQ(ProjectCubeToSH9(srgb.faces, &red, nullptr, nullptr), 0);
    EXPECT_NE(red, untouched);
}

TEST(CubeCaptureFaceTargetsTest, SwapsTheZFacesAgainstGlOrder)
{
    // GL's own order is +X, -X, +Y, -Y, +Z, -Z; the capture's fifth face looks along -Z.
    EXPECT_EQ(kCubeCaptureFaceTargets, (std::array<std::uint32_t, 6>{0x8515, 0x8516, 0x8517, 0x8518, 0x851A, 0x8519}));
    // The index counts from GL's first face target, 0x8515, so the capture's fifth face lands on
    // GL's index 5 and its sixth on index 4.
    EXPECT_EQ(render::GetCubeFaceIndex(kCubeCaptureFaceTargets[4]), 5u);
    EXPECT_EQ(render::GetCubeFaceIndex(kCubeCaptureFaceTargets[5]), 4u);
}

}  // namespace
}  // namespace kor::graphics
