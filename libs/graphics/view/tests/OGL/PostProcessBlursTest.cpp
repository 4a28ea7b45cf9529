// The Gaussian, Kawase and dual-filtering blurs on the real renderer (Mesa under Xvfb): 64 x 64
// float images against CPU references of the taps each pass takes.
#include "graphics/view/postprocess/PostProcessBlurs.h"
#include "graphics/view/testing/PostFloatImages.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kor::graphics {
namespace {

using testing::FloatImage;

// The dual-filtering test halves this size up to three times (32, 16, 8) and the compressed
// texture cuts it into 4 x 4 blocks, so it has to stay a multiple of eight. It must also exceed 33
// for the impulse to land inside the image.
constexpr int kBlurSize = 64;
// Absolute limit per channel, also for noise that reaches 4.0, so it covers float rounding and
// filtering differences between the GPU and the CPU.
constexpr float kBlurTolerance = 1e-3f;

// The lit texel is off centre and has x != y, so a flipped result (43, 30) or a transposed one
// (33, 20) differs from the expected image. The three channels differ as well, which exposes
// swapped channels.
FloatImage BlurImpulse()
{
    return FloatImage::Of(kBlurSize, kBlurSize, [](int x, int y, float* t) {
        const float on = x == 20 && y == 33 ? 1.0f : 0.0f;
        t[0] = on;
        t[1] = 0.5f * on;
        t[2] = 0.25f * on;
    });
}

// A fixed seed gives the same noise on each call. The engine is captured by reference, so it
// advances from texel to texel, and values up to 4 reveal a target that clamps at 1.
FloatImage BlurRandom(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    return FloatImage::Of(kBlurSize, kBlurSize, [&](int, int, float* t) {
        t[0] = value(random);
        t[1] = value(random);
        t[2] = value(random);
    });
}

// One Gaussian pass on the CPU: 13 taps along x, then along y, clamped to the edges.
FloatImage GaussianPassReference(const FloatImage& in, float sigma)
{
    // Offsets are the tap index divided by the given size, so a width of 1 yields whole texels, 6
    // down to -6. The height of 0 leaves the other axis at zero, and the same x offsets serve both
    // loops below.
    const GaussianBlur::Kernel kernel = GaussianBlur::ComputeKernel(1, 0, sigma);
    FloatImage horizontal(in.width, in.height), out(in.width, in.height);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (const auto& tap : kernel) {
                const int dx = static_cast<int>(std::lround(tap[0]));
                for (int c = 0; c < 3; ++c)
                    horizontal.At(x, y)[c] += in.Clamped(x + dx, y)[c] * tap[2];
            }
        }
    }
    // Reads the horizontal result, up to six rows above and below the current one, so the first
    // loop must have finished the entire image before this one starts.
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (const auto& tap : kernel) {
                const int dy = static_cast<int>(std::lround(tap[0]));
                for (int c = 0; c < 3; ++c)
                    out.At(x, y)[c] += horizontal.Clamped(x, y + dy)[c] * tap[2];
            }
            out.At(x, y)[3] = 1.0f;
        }
    }
    return out;
}

// One Kawase pass on the CPU: four bilinear taps (iteration + 0.5) texels out on the diagonals.
FloatImage KawasePassReference(const FloatImage& in, int iteration)
{
    FloatImage out(in.width, in.height);
    // The offset is turned from texels into texture coordinates. Iteration 0 on 64 texels gives
    // 0.5 / 64, which puts each tap on a texel corner where bilinear filtering averages four
    // texels; the four taps together then weigh the centre 4/16, its direct neighbours 2/16 and
    // the diagonal ones 1/16.
    const float dx = (static_cast<float>(iteration) + 0.5f) / static_cast<float>(in.width);
    const float dy = (static_cast<float>(iteration) + 0.5f) / static_cast<float>(in.height);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(in.width);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(in.height);
            const float corners[4][2] = {{-dx, dy}, {dx, dy}, {dx, -dy}, {-dx, -dy}};
            for (const auto& corner : corners) {
                float sample[3];
                in.Bilinear(u + corner[0], v + corner[1], sample);
                for (int c = 0; c < 3; ++c)
                    out.At(x, y)[c] += 0.25f * sample[c];
            }
            out.At(x, y)[3] = 1.0f;
        }
    }
    return out;
}

// One dual-filtering draw on the CPU from in into an image of width x height.
FloatImage DualFilteringReference(const FloatImage& in, int width, int height, bool downsample)
{
    FloatImage out(width, height);
    // Tap distances are measured in texels of the input, while u and v below come from the output
    // size. That difference is what lets one function both shrink and enlarge.
    const float px = 1.0f / static_cast<float>(in.width), py = 1.0f / static_cast<float>(in.height);
    const float hx = 0.5f * px, hy = 0.5f * py;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Going from 64 to 32, output pixel 0 lies at u = 1/64, on the border between input
            // texels 0 and 1. The half-texel diagonals then hit texel centres and the middle tap
            // averages the same four, so each ends up with 1/8 + 1/8 = 1/4.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
            const auto add = [&](float du, float dv, float weight) {
                float sample[3];
                in.Bilinear(u + du, v + dv, sample);
                for (int c = 0; c < 3; ++c)
                    out.At(x, y)[c] += weight * sample[c];
            };
            // Both tap sets add up to one, which keeps brightness constant: 4 x 1/8 + 4/8 when
            // shrinking, 4 x 2/12 + 4 x 1/12 when enlarging.
            const float diagonal = downsample ? 1.0f / 8.0f : 2.0f / 12.0f;
            add(hx, hy, diagonal);
            add(-hx, -hy, diagonal);
            add(-hx, hy, diagonal);
            add(hx, -hy, diagonal);
            if (downsample) {
                add(0.0f, 0.0f, 4.0f / 8.0f);
            } else {
                // Enlarging has no centre tap. These four lie a full input texel out along the
                // axes, twice as far per axis as the diagonal ones.
                add(0.0f, py, 1.0f / 12.0f);
                add(0.0f, -py, 1.0f / 12.0f);
                add(px, 0.0f, 1.0f / 12.0f);
                add(-px, 0.0f, 1.0f / 12.0f);
            }
            out.At(x, y)[3] = 1.0f;
        }
    }
    return out;
}

TEST(GaussianKernelTest, ThirteenNormalisedTapsAndABoxAtSigmaZero)
{
    const GaussianBlur::Kernel kernel = GaussianBlur::ComputeKernel(64, 0, 2.0f);
    float sum = 0.0f;
    for (std::size_t i = 0; i < GaussianBlur::kTaps; ++i) {
        // Taps run from +6 to -6, so index 6 is the centre with offset zero.
        const int k = 6 - static_cast<int>(i);
        EXPECT_FLOAT_EQ(kernel[i][0], static_cast<float>(k) / 64.0f) << i;
        EXPECT_EQ(kernel[i][1], 0.0f);
        EXPECT_EQ(kernel[i][3], 1.0f);
        sum += kernel[i][2];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // A ratio of neighbouring weights cancels the normalisation and leaves exp(1 / (2 * sigma^2)),
    // which is exp(1/8) for sigma 2.
    EXPECT_NEAR(kernel[6][2] / kernel[7][2], std::exp(1.0f / 8.0f), 1e-5f);

    // A size of 0 switches its axis off, giving offsets of zero instead of a division by zero.
    // Sigma 0 must likewise give finite weights, 1/13 for each tap.
    const GaussianBlur::Kernel vertical = GaussianBlur::ComputeKernel(0, 32, 0.0f);
    for (const auto& tap : vertical) {
        EXPECT_EQ(tap[0], 0.0f);
        EXPECT_FLOAT_EQ(tap[2], 1.0f / 13.0f);
    }
    EXPECT_FLOAT_EQ(vertical[0][1], 6.0f / 32.0f);
    EXPECT_FLOAT_EQ(vertical[12][1], -6.0f / 32.0f);
}

TEST(KawaseTableTest, QualitiesOutsideTheTableRunTwoPassesAndTheLastPassWritesTheDestination)
{
    for (int quality : {0, 9, -1, 6}) {
        const KawaseBlur::Iterations& it = KawaseBlur::IterationsOf(quality);
        EXPECT_EQ(it.passes, 2) << quality;
        EXPECT_EQ(it.values[0], 0);
        EXPECT_EQ(it.values[1], 0);
    }
    const KawaseBlur::Iterations& five = KawaseBlur::IterationsOf(5);
    EXPECT_EQ(five.passes, 10);
    // The sequence jumps from 5 to 7. Comparing the whole range also pins its length to the ten
    // passes checked above.
    EXPECT_EQ(std::vector<int>(five.values.begin(), five.values.end()),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10}));

    // The expectations compare addresses and nothing here reads through this pointer, so a made-up
    // value is enough to recognise the source.
    render::Texture_OGL* source = reinterpret_cast<render::Texture_OGL*>(0x10);
    render::RenderTarget_OGL destination, temporary;
    for (int passes = 1; passes <= 10; ++passes) {
        for (int i = 0; i < passes; ++i) {
            const KawaseBlur::PingPong pair = KawaseBlur::SelectPingPong(source, &destination, &temporary, i, passes);
            // Parity is counted back from the last pass, which must land in the destination. With
            // three passes the writes go destination, temporary, destination; with two, temporary,
            // destination.
            const bool writesDestination = (passes - 1 - i) % 2 == 0;
            EXPECT_EQ(pair.write, writesDestination ? &destination : &temporary) << passes << " " << i;
            if (i == 0) {
                EXPECT_EQ(pair.read, source);
            }
        }
    }
    EXPECT_EQ(KawaseBlur::SelectPingPong(source, &destination, &temporary, 0, 3).write, &destination)
        << "an odd pass count writes the destination first";
}

// The count is passes + 1 levels, each half the size of the one before, ending early when a side
// would reach zero. Asking for 9 passes on 64 x 64 is treated as 4 and gives 32, 16, 8, 4 and 2; a
// 1 x 64 image has no level because its first half is 0 wide.
TEST(DualFilteringLevelsTest, LevelsStopAtOnePixelAndPassesAreCappedAtFour)
{
    EXPECT_EQ(DualFilteringBlur::LevelCount(64, 64, 0), 1);
    EXPECT_EQ(DualFilteringBlur::LevelCount(64, 64, 3), 4);
    EXPECT_EQ(DualFilteringBlur::LevelCount(64, 64, 9), 5);
    EXPECT_EQ(DualFilteringBlur::LevelCount(5, 3, 2), 1) << "2 x 1, then 1 x 0 is no level";
    EXPECT_EQ(DualFilteringBlur::LevelCount(1, 64, 1), 0);
}

// Shares one pool between the blurs and the destination, so the tests can compare pixels and also
// see whether a blur still holds a temporary after it returns.
class PostProcessBlursTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // Without a window the members below stay null, and TearDown repeats this check before
        // touching them.
        if (!m_window)
            return;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 32, -1, false);
        m_quad = std::make_unique<render::QuadGeometry>();
        m_destination = testing::AcquireFloatTarget(*m_pool, "BlurDestination", kBlurSize, kBlurSize);
        ASSERT_TRUE(m_destination);
    }
    void TearDown() override
    {
        if (m_window) {
            // The destination goes back while its pool still exists, and the pool and quad are
            // dropped before the base fixture is torn down.
            m_pool->Release(m_destination);
            m_quad.reset();
            m_pool.reset();
        }
        ViewGLFixture::TearDown();
    }
    render::Texture_OGL* DestinationColour() const { return m_destination->GetColourTextures()[0]; }
    FloatImage ReadDestination() { return testing::ReadFloatTexture(*DestinationColour()); }
    // How many pool entries someone besides the pool holds.
    std::size_t Leased() const
    {
        std::size_t count = 0;
        // The pool's own reference counts as one, so a count above that means somebody else holds
        // the target. The fixture's destination makes 1 the resting value; a temporary that was
        // not given back raises it.
        for (const render::RenderTargetPool::Entry& entry : m_pool->GetEntries())
            count += entry.target.UseCount() > 1 ? 1 : 0;
        return count;
    }

    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<render::QuadGeometry> m_quad;
    kor::shared_ptr<render::RenderTarget_OGL> m_destination;
};

TEST_F(PostProcessBlursTest, GaussianMatchesTheCpuForImpulseAndNoiseAndPassesZeroActsAsOne)
{
    GaussianBlur blur(m_pool.get(), m_quad.get());
    ASSERT_TRUE(blur.CreateResources());
    EXPECT_EQ(blur.GetBlockSize(), 224u);
    for (const FloatImage& image : {BlurImpulse(), BlurRandom(7)}) {
        kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(image);
        // Sigma 0 exercises the box kernel, 0 passes must behave like 1, and the last pair checks
        // that a second pass works on the output of the first. The slice of -1 goes with a plain
        // 2D source.
        for (const auto& [sigma, passes] : {std::pair{2.0f, 1}, std::pair{0.0f, 1}, std::pair{3.0f, 0},
                                            std::pair{1.5f, 2}}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " passes " << passes);
            blur.Render(*m_context, m_destination.Get(), source.Get(), sigma, passes, -1);
            FloatImage expected = GaussianPassReference(image, sigma);
            // Starts at 1 because one pass has already been applied, so 0 and 1 passes share the
            // same expected image.
            for (int pass = 1; pass < passes; ++pass)
                expected = GaussianPassReference(expected, sigma);
            EXPECT_LT(testing::MaxRgbDifference(ReadDestination(), expected), kBlurTolerance);
        }
    }
    EXPECT_EQ(Leased(), 1u) << "only the destination is held after the blur";
}

TEST_F(PostProcessBlursTest, GaussianArrayVariantReadsTheGivenSliceOnly)
{
    GaussianBlur blur(m_pool.get(), m_quad.get());
    ASSERT_TRUE(blur.CreateResources());
    if (!blur.HasArrayProgram())
        GTEST_SKIP() << "no texture arrays";
    // Each layer holds different content, so sampling the wrong slice cannot match the reference.
    // Slices 1 and 2 are rendered, since a shader stuck on slice 0 would go unnoticed there.
    const FloatImage layers[3] = {BlurRandom(1), BlurImpulse(), BlurRandom(3)};
    std::vector<float> texels;
    // Layers are appended whole and in slice order, the tightly packed layout of an array upload:
    // 3 x 64 x 64 x 4 = 49152 floats.
    for (const FloatImage& layer : layers)
        texels.insert(texels.end(), layer.rgba.begin(), layer.rgba.end());
    auto array = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D_ARRAY);
    render::TextureDesc desc;
    desc.width = kBlurSize;
    desc.height = kBlurSize;
    desc.depth = 3;
    desc.format = render::TextureFormat_RGBA32F;
    ASSERT_TRUE(array->Create(desc, texels.data(), texels.size() * sizeof(float)));
    for (int slice : {1, 2}) {
        blur.Render(*m_context, m_destination.Get(), array.Get(), 2.0f, 1, slice);
        EXPECT_LT(testing::MaxRgbDifference(ReadDestination(), GaussianPassReference(layers[slice], 2.0f)),
                  kBlurTolerance)
            << "slice " << slice;
    }
}

TEST_F(PostProcessBlursTest, KawaseQualitiesTapAtTheirIterationValues)
{
    KawaseBlur blur(m_pool.get(), m_quad.get());
    ASSERT_TRUE(blur.CreateResources());
    EXPECT_EQ(blur.GetBlockSize(), 16u);
    for (const FloatImage& image : {BlurImpulse(), BlurRandom(11)}) {
        kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(image);
        // 0 and 9 lie outside the table and take the two-pass fallback, while 5 runs the ten-pass
        // sequence, where an error in swapping the targets would carry through to the result.
        for (int quality : {0, 9, 1, 3, 5}) {
            SCOPED_TRACE(quality);
            ASSERT_TRUE(blur.Render(*m_context, m_destination.Get(), source.Get(), quality));
            const KawaseBlur::Iterations& iterations = KawaseBlur::IterationsOf(quality);
            FloatImage expected = image;
            for (int i = 0; i < iterations.passes; ++i)
                expected = KawasePassReference(expected, iterations.values[static_cast<std::size_t>(i)]);
            EXPECT_LT(testing::MaxRgbDifference(ReadDestination(), expected), kBlurTolerance);
        }
    }
    EXPECT_EQ(Leased(), 1u);
}

TEST_F(PostProcessBlursTest, KawaseRejectsATextureArraySource)
{
    KawaseBlur blur(m_pool.get(), m_quad.get());
    ASSERT_TRUE(blur.CreateResources());
    auto array = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D_ARRAY);
    render::TextureDesc desc;
    desc.width = kBlurSize;
    desc.height = kBlurSize;
    desc.depth = 2;
    desc.format = render::TextureFormat_RGBA32F;
    std::vector<float> texels(static_cast<std::size_t>(kBlurSize) * kBlurSize * 2 * 4, 3.0f);
    ASSERT_TRUE(array->Create(desc, texels.data(), texels.size() * sizeof(float)));
    // A constant image survives the blur unchanged, because the tap weights sum to one and edges
    // are clamped. The destination can therefore be compared with it directly, and the array's 3.0
    // would stand out against 0.5.
    const FloatImage before = FloatImage::Of(kBlurSize, kBlurSize, [](int, int, float* t) { t[0] = t[1] = t[2] = 0.5f; });
    kor::shared_ptr<render::Texture_OGL> plain = testing::MakeFloatTexture(before);
    ASSERT_TRUE(blur.Render(*m_context, m_destination.Get(), plain.Get(), 0));
    // The refusal has to come before any draw into the destination, which still holds the 0.5 from
    // the successful call.
    EXPECT_FALSE(blur.Render(*m_context, m_destination.Get(), array.Get(), 0));
    EXPECT_LT(testing::MaxRgbDifference(ReadDestination(), before), kBlurTolerance)
        << "the destination keeps what it held";
}

TEST_F(PostProcessBlursTest, DualFilteringMatchesTheCpuLevelByLevel)
{
    DualFilteringBlur blur(m_pool.get(), m_quad.get());
    ASSERT_TRUE(blur.CreateResources());
    const FloatImage image = BlurRandom(5);
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(image);
    for (int passes : {0, 2}) {
        SCOPED_TRACE(passes);
        blur.Render(*m_context, m_destination.Get(), source.Get(), passes);
        std::vector<FloatImage> levels;
        const FloatImage* read = &image;
        for (int j = 0; j <= passes; ++j) {
            levels.push_back(DualFilteringReference(*read, kBlurSize >> (j + 1), kBlurSize >> (j + 1), true));
            // Adding an element can move the vector's storage, so the pointer is refreshed after
            // each one. The reference image is fully computed from the old pointer before
            // push_back runs.
            read = &levels.back();
        }
        FloatImage up = levels.back();
        for (int k = 0; k <= passes; ++k) {
            // For 2 passes the way down gives 32, 16, 8 and the way up 16, 32, 64. Each step up
            // reads the previous step's result and not the stored level of that size.
            const int size = k == passes ? kBlurSize : kBlurSize >> (passes - k);
            up = DualFilteringReference(up, size, size, false);
        }
        EXPECT_LT(testing::MaxRgbDifference(ReadDestination(), up), kBlurTolerance);
    }
    EXPECT_EQ(Leased(), 1u);
}

TEST_F(PostProcessBlursTest, APoolThatCannotDeliverATemporaryLeavesTheDestinationUnchanged)
{
    const FloatImage before = FloatImage::Of(kBlurSize, kBlurSize, [](int x, int, float* t) { t[0] = t[1] = t[2] = x * 0.01f; });
    kor::shared_ptr<render::Texture_OGL> seed = testing::MakeFloatTexture(before);
    KawaseBlur kawase(m_pool.get(), m_quad.get());
    ASSERT_TRUE(kawase.CreateResources());
    ASSERT_TRUE(kawase.Render(*m_context, m_destination.Get(), seed.Get(), 0));
    // The seeding blur alters the ramp near its left and right edges, so the comparison uses what
    // was read back and not the ramp itself.
    const FloatImage held = ReadDestination();

    // A source of a compressed format: no temporary of its format can be rendered into.
    auto compressed = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
    render::TextureDesc desc;
    desc.width = kBlurSize;
    desc.height = kBlurSize;
    desc.format = render::TextureFormat_DXT1;
    // DXT1 stores each 4 x 4 block in 8 bytes, so 16 x 16 blocks take 2048 bytes.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(kBlurSize / 4) * (kBlurSize / 4) * 8, 0xFF);
    if (!compressed->Create(desc, blocks.data(), blocks.size()))
        GTEST_SKIP() << "no compressed textures";
    GaussianBlur gaussian(m_pool.get(), m_quad.get());
    ASSERT_TRUE(gaussian.CreateResources());
    gaussian.Render(*m_context, m_destination.Get(), compressed.Get(), 2.0f, 1, -1);
    // Exactly zero, without the usual tolerance: if nothing was drawn, both readbacks are
    // identical.
    EXPECT_EQ(testing::MaxRgbDifference(ReadDestination(), held), 0.0f);
    EXPECT_EQ(Leased(), 1u);
}

}  // namespace
}  // namespace kor::graphics
