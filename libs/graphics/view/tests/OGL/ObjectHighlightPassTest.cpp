/*
 * Checks the object highlight pass by running it on a live GL context and reading pixels, counters
 * and target pointers back. The fixture owns a renderer, bucket tables, the pass and a main
 * target; a test calls MakeMain, fills buckets with Add and runs Frame, then looks at the pass's
 * targets directly or through CompositeOver. MakeMain has to come before Frame, since the pass
 * declines to begin without a main target. Buckets keep raw pointers to items that the fixture
 * owns, so tables are emptied before items are destroyed. Expected pixels come from a small CPU
 * model of the blending.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ObjectHighlightPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

constexpr int kHlSize = 64;

// A rectangle over pixels [16, 48) x [16, 48) of a 64 x 64 target, wound clockwise so that the
// pass's front-face culling keeps it, at normalised depth 0.
const char* const kHlRectangleVertex =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p[6] = vec2[6](vec2(-0.5, -0.5), vec2(-0.5, 0.5), vec2(0.5, 0.5),\n"
    "                      vec2(-0.5, -0.5), vec2(0.5, 0.5), vec2(0.5, -0.5));\n"
    "  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
    "}\n";

using HlColour = std::array<float, 4>;

// Draws its colour over the rectangle with the presets the pass put on the draw state.
class HighlightRectangleItem final : public DrawObject {
public:
    // Bakes the colour into the fragment source as literals, so an item needs no uniforms and two
    // items never share a program.
    explicit HighlightRectangleItem(const HlColour& colour)
    {
        // A component between 0 and 1 prints as eight characters, such as 0.500000, which keeps
        // the whole source near 106 characters and inside the buffer.
        char fragment[200];
        std::snprintf(fragment, sizeof fragment,
                      "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(%f, %f, %f, %f); }\n",
                      colour[0], colour[1], colour[2], colour[3]);
        m_program.Build(kHlRectangleVertex, fragment);
    }
    // The program belongs to the GL context, so an item has to be destroyed while that context
    // still exists; the fixture's TearDown sees to this.
    ~HighlightRectangleItem() override { m_program.Delete(); }
    // Does nothing because the fixture's m_items owns the object; freeing it here would lead to a
    // double delete.
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry&) override
    {
        // Constructed from the pass's state so that its presets apply to this draw, with only the
        // program replaced by the item's own.
        render::DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        // No vertex buffer is needed: the shader picks each of the six corners by gl_VertexID.
        renderer.context->DrawArrays(state, GL_TRIANGLES, 6);
        state.Release();
        // Counted per call, so a test can prove that a filled bucket was never drawn.
        ++m_draws;
    }

    int m_draws = 0;
    render::testing::RawGLProgram m_program;
};

// One RGBA8 blend of preset 2: colour by source alpha, alpha one / one minus source alpha.
HlColour HlBlend(const HlColour& destination, const HlColour& source)
{
    HlColour out{};
    const float a = source[3];
    for (int c = 0; c < 4; ++c) {
        // With destination 0.4, source 0 and alpha 0.5, colour gives 0 * 0.5 + 0.4 * 0.5 = 0.2.
        // Over an opaque destination, alpha gives 0.5 + 1 * 0.5 = 1.
        out[c] = c < 3 ? source[c] * a + destination[c] * (1.0f - a) : source[c] + destination[c] * (1.0f - a);
        // Rounds to steps of 1/255, as an RGBA8 target does after every blend. Without it, two
        // chained blends would carry precision that the real target has already dropped.
        out[c] = std::round(std::clamp(out[c], 0.0f, 1.0f) * 255.0f) / 255.0f;
    }
    return out;
}

HlColour HlPixel(const std::vector<std::uint8_t>& pixels, int x, int y)
{
    // Four bytes a pixel, rows packed without padding: pixel (32, 32) starts at byte (32 * 64 +
    // 32) * 4 = 8320. There is no bounds check, so x and y must lie within 0 to 63.
    const std::size_t i = (static_cast<std::size_t>(y) * kHlSize + x) * 4;
    return {pixels[i] / 255.0f, pixels[i + 1] / 255.0f, pixels[i + 2] / 255.0f, pixels[i + 3] / 255.0f};
}

// Holds what one frame of the pass needs. Tests change the main target or the buckets between
// calls to Frame, and the pass keeps its targets and counters across those calls.
class ObjectHighlightPassTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because m_context is used right after it.
        ViewGLFixture::SetUp();
        m_renderer.context = m_context;
        m_list.m_viewports.push_back({0, 0, kHlSize, kHlSize, 0.0f, 1.0f});
        m_list.m_occlusion = false;
        m_pass = std::make_unique<ObjectHighlightPass>();
        // A fatal failure in SetUp keeps the test body from running, so tests may rely on the blur
        // being ready.
        ASSERT_TRUE(m_pass->InitBlur());
    }
    void TearDown() override
    {
        // Order matters: the tables drop their raw pointers before the items go, and the pass,
        // items and main target are released before the base fixture is torn down.
        DrawList::ClearBuckets(m_tables);
        m_pass.reset();
        m_items.clear();
        m_main = {};
        ViewGLFixture::TearDown();
    }

    void Add(std::uint32_t bucket, const HlColour& colour)
    {
        // Each item has its own heap allocation, so the pointer given to the bucket stays valid
        // when the vector grows. ClearBuckets leaves m_items alone, so an item's m_draws can still
        // be read after its bucket is emptied.
        m_items.push_back(std::make_unique<HighlightRectangleItem>(colour));
        m_tables[PassType_ObjectHighlight][bucket].Add(0, m_items.back().get(), nullptr);
    }
    void ClearBuckets() { DrawList::ClearBuckets(m_tables); }

    // A destination cleared to colour, composited over.
    std::vector<std::uint8_t> CompositeOver(const HlColour& colour)
    {
        // A new destination for each call, so the picture depends only on the given colour and on
        // what the pass's targets hold now.
        auto destination = MakeTarget();
        const render::ClearColourValue clear{{colour[0], colour[1], colour[2], colour[3]}};
        m_context->Clear(destination.Get(), &clear, 1, 1.0f, 0, 0x4000);
        m_pass->Composite(*m_context, destination.Get(), {0, 0, kHlSize, kHlSize, 0.0f, 1.0f});
        m_context->Flush();
        return ReadTarget(*destination);
    }

    // The scene's main target: RGBA8 colour and a depth texture of the sample count.
    void MakeMain(std::int32_t samples, int size = kHlSize)
    {
        // Replaces the previous main target with a new one. Tests look for the effect on the
        // pass's own targets after the next Frame.
        m_main = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc colour;
        colour.width = size;
        colour.height = size;
        colour.format = render::TextureFormat_RGBA8;
        colour.samples = samples;
        colour.mipLevels = 1;
        // Copied from the colour description so that size and sample count agree, as attachments
        // of one framebuffer must.
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D32F;
        // A failure returns from this helper only, before SetMainTarget, so the pass would keep
        // the target it had.
        ASSERT_TRUE(m_main->Initialise("ForwardLighting", GL_TEXTURE_2D, &colour, 1, depth,
                                       render::RenderTargetFlag_Synchronous));
        const render::ClearColourValue black{};
        // Depth is cleared to 1, the far end, which leaves the rectangle at normalised depth 0 in
        // front of it.
        m_context->Clear(m_main.Get(), &black, 1, 1.0f, 0, 0x4100);
        m_pass->SetMainTarget(m_main);
    }

    // One frame as a render list runs the pass; answers Begin's answer.
    bool Frame()
    {
        // Prepare runs even in frames that Begin then declines, and the state is released on both
        // paths.
        m_pass->Prepare(m_renderer, m_registry, m_list, m_tables);

        render::DrawState state;
        const bool begun = m_pass->Begin(state, m_context, m_registry, m_list, m_tables);

        if (begun)
            m_pass->Render(m_renderer, state, m_registry, m_list, m_tables);

        state.Release();
        m_context->Flush();
        return begun;
    }

    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    RenderList m_list;
    // Indexed by pass type and then by bucket; Add fills only the object highlight table.
    BucketTable m_tables[kBucketTableCount];
    std::unique_ptr<ObjectHighlightPass> m_pass;
    kor::shared_ptr<render::RenderTarget_OGL> m_main;
    std::vector<std::unique_ptr<HighlightRectangleItem>> m_items;
};

TEST_F(ObjectHighlightPassTest, EmptyBucketsClearBothTargetsOnceAndLeaveNoGlError)
{
    MakeMain(1);
    // Reading the error also resets it, so errors found below come from the frames and not from
    // the set-up.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_TRUE(Frame());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(Frame());
    // Still one after two frames: a target that was cleared and not drawn to since is not cleared
    // again.
    EXPECT_EQ(m_pass->GetCounts().outlineClears, 1u);
    EXPECT_EQ(m_pass->GetCounts().silhouetteClears, 1u);
    EXPECT_EQ(m_pass->DescribeTargets(), "single-sample");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ObjectHighlightPassTest, SilhouettesNeedBucket11AndTheCompositeBlendsSilhouetteThenOutline)
{
    MakeMain(1);
    const HlColour silhouetteColour{0.0f, 0.0f, 1.0f, 0.5f};
    // Bucket 12 alone draws nothing.
    Add(ObjectHighlightPass::kSilhouetteDepthBucket, silhouetteColour);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_items[0]->m_draws, 0);
    EXPECT_EQ(m_pass->GetCounts().silhouetteDraws, 0u);
    ClearBuckets();

    // Silhouette and outline: the destination takes the silhouette, then the outline, by alpha.
    Add(ObjectHighlightPass::kSilhouetteBucket, silhouetteColour);
    Add(ObjectHighlightPass::kOutlineBucket, {1.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_TRUE(Frame());
    const HlColour base{0.2f, 0.4f, 0.6f, 1.0f};
    const std::vector<std::uint8_t> picture = CompositeOver(base);
    const std::vector<std::uint8_t> outline = ReadTarget(*m_pass->GetOutlineTarget());
    const std::vector<std::uint8_t> silhouette = ReadTarget(*m_pass->GetSilhouetteTarget());
    // The centre, the rectangle's first column, its last column, and a point 12 pixels outside it,
    // beyond the blur's reach of three.
    for (const auto& [x, y] : {std::pair{32, 32}, std::pair{16, 32}, std::pair{47, 20}, std::pair{4, 4}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // The inner blend lays the silhouette down first and the outer one adds the outline.
        // Sources are read from the pass's own targets, so blurred edge values need no prediction.
        const HlColour expected = HlBlend(HlBlend(base, HlPixel(silhouette, x, y)), HlPixel(outline, x, y));
        const HlColour got = HlPixel(picture, x, y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], expected[c], 1.0f / 255.0f) << c;
    }
    // Inside the rectangle the outline covers; outside, nothing changes.
    EXPECT_NEAR(HlPixel(picture, 32, 32)[0], 1.0f, 1.0f / 255.0f);
    EXPECT_NEAR(HlPixel(picture, 4, 4)[2], 0.6f, 1.0f / 255.0f);

    // An outline without silhouettes: the blur's use of the silhouette target as its intermediate
    // leaves nothing behind that the composite would lay over the picture a second time.
    ClearBuckets();
    Add(ObjectHighlightPass::kOutlineBucket, {1.0f, 0.0f, 0.0f, 0.5f});
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());  // the second such frame finds no silhouettes of the frame before
    const std::vector<std::uint8_t> emptySilhouette = ReadTarget(*m_pass->GetSilhouetteTarget());
    EXPECT_TRUE(std::all_of(emptySilhouette.begin(), emptySilhouette.end(), [](std::uint8_t v) { return v == 0; }));

    // Inactive (no main target): nothing is drawn.
    m_pass->SetMainTarget({});
    EXPECT_FALSE(Frame());
    // Taken after the declined frame, so an unchanged count shows that Composite itself did
    // nothing.
    const std::uint32_t composites = m_pass->GetCounts().composites;
    const std::vector<std::uint8_t> untouched = CompositeOver(base);
    EXPECT_EQ(m_pass->GetCounts().composites, composites);
    EXPECT_NEAR(HlPixel(untouched, 32, 32)[2], 0.6f, 1.0f / 255.0f);
}

TEST_F(ObjectHighlightPassTest, TargetsFollowTheSceneDepthAndComeBackWithTheMainTarget)
{
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    MakeMain(1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_pass->GetMultisampledSilhouetteTarget(), nullptr);
    EXPECT_EQ(m_pass->GetDepthSource(), m_pass->GetOutlineTarget());

    // No main target: every target goes and Begin declines; the target back brings them back.
    m_pass->SetMainTarget({});
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(m_pass->IsActive());
    EXPECT_EQ(m_pass->GetOutlineTarget(), nullptr);
    EXPECT_EQ(m_pass->GetSilhouetteTarget(), nullptr);
    // The fixture still holds m_main, so the very same target goes back to the pass.
    m_pass->SetMainTarget(m_main);
    EXPECT_TRUE(Frame());
    EXPECT_TRUE(m_pass->IsActive());
    EXPECT_TRUE(m_pass->IsBlurEnabled());
    ASSERT_NE(m_pass->GetOutlineTarget(), nullptr);

    if (maxSamples < 4)
        GTEST_SKIP() << "no 4-sample targets";
    // Picks a count other than 4 that the driver supports: 8 where possible, otherwise 2.
    const std::int32_t more = maxSamples >= 8 ? 8 : 2;
    MakeMain(4);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_pass->DescribeTargets(), "4-sample");
    // Borrowed pointers, kept to compare identity after the sample count changes.
    render::RenderTarget_OGL* outline = m_pass->GetOutlineTarget();
    render::RenderTarget_OGL* silhouette = m_pass->GetSilhouetteTarget();
    render::RenderTarget_OGL* msaa = m_pass->GetMultisampledSilhouetteTarget();
    ASSERT_NE(msaa, nullptr);
    // Another sample count at the same size: only the multisampled silhouette is made again.
    MakeMain(more);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_pass->GetOutlineTarget(), outline);
    EXPECT_EQ(m_pass->GetSilhouetteTarget(), silhouette);
    ASSERT_NE(m_pass->GetMultisampledSilhouetteTarget(), nullptr);
    // Compares sample counts and not pointers, because a remade target could be allocated at the
    // old address.
    EXPECT_NE(m_pass->GetMultisampledSilhouetteTarget()->GetColourTextures()[0]->GetDesc().samples, 4);
    // Back to single-sampled: everything is made again.
    MakeMain(1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_pass->GetMultisampledSilhouetteTarget(), nullptr);
    EXPECT_EQ(m_pass->GetDepthSource(), m_pass->GetOutlineTarget());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ObjectHighlightPassTest, BlurRegionsAndTheSevenTapWeights)
{
    MakeMain(1);
    // An empty frame first, so that the pass has its targets before the outline is written by
    // hand.
    ASSERT_TRUE(Frame());
    // A white line across row 32 of the outline at constant depth: the horizontal pass keeps it, the
    // vertical spreads it over rows 29 to 35 in the normalised base weights.
    render::RenderTarget_OGL* outline = m_pass->GetOutlineTarget();
    const render::ClearColourValue clear{};
    m_context->Clear(outline, &clear, 1, 1.0f, 0, 0x4000);
    m_context->Flush();
    glBindTexture(GL_TEXTURE_2D, outline->GetColourTextures()[0]->GetGLName());
    const std::vector<std::uint8_t> white(kHlSize * 4, 255);
    // This raw GL upload bypasses m_context, so the clear was flushed ahead of it; otherwise the
    // clear could land later and wipe the line.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 32, kHlSize, 1, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    m_pass->BilateralBlur(*m_context, 0, 0, kHlSize, kHlSize);
    m_context->Flush();
    EXPECT_EQ(m_pass->GetCounts().clampedBlurs, 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_pass->GetLastBlurRegion()[i], 0.0f);
    const std::vector<std::uint8_t> blurred = ReadTarget(*outline);
    // The weights add up to 3.6, so row 32 expects 1 / 3.6 = 0.278, its neighbours 0.222, then
    // 0.111, and rows 29 and 35 expect 0.028.
    const float weights[7] = {0.1f, 0.4f, 0.8f, 1.0f, 0.8f, 0.4f, 0.1f};
    // Goes one row past the kernel on either side to show that nothing spreads further than three
    // rows.
    for (int k = -4; k <= 4; ++k) {
        const float expected = k < -3 || k > 3 ? 0.0f : weights[k + 3] / 3.6f;
        EXPECT_NEAR(HlPixel(blurred, 20, 32 + k)[0], expected, 1.0f / 255.0f) << k;
    }

    // A region one pixel in from the corner takes the clamped program and its region.
    m_pass->BilateralBlur(*m_context, 1, 1, kHlSize - 1, kHlSize - 1);
    EXPECT_EQ(m_pass->GetCounts().clampedBlurs, 1u);
    // The region is kept in texture coordinates: 1 / 64 for the near edge and 63 / 64 for the far
    // one.
    EXPECT_FLOAT_EQ(m_pass->GetLastBlurRegion()[0], 1.0f / kHlSize);
    EXPECT_FLOAT_EQ(m_pass->GetLastBlurRegion()[2], (kHlSize - 1.0f) / kHlSize);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ObjectHighlightPassTest, FourSamplesCompositeTheSamePictureAsOne)
{
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (maxSamples < 4)
        GTEST_SKIP() << "no 4-sample targets";
    const HlColour base{0.1f, 0.1f, 0.1f, 1.0f};
    std::vector<std::uint8_t> pictures[2];
    // Both rounds use the same pass, so the second also covers the switch from a single-sampled
    // main target to a multisampled one. The buckets are emptied first, or the earlier items would
    // be drawn again.
    for (const int samples : {1, 4}) {
        MakeMain(samples);
        ClearBuckets();
        Add(ObjectHighlightPass::kSilhouetteBucket, {0.0f, 1.0f, 0.0f, 0.6f});
        Add(ObjectHighlightPass::kOutlineBucket, {1.0f, 1.0f, 1.0f, 0.5f});
        ASSERT_TRUE(Frame());
        pictures[samples == 1 ? 0 : 1] = CompositeOver(base);
    }
    // Allows a difference of 2 out of 255 per channel. Bytes are promoted to int before
    // subtracting, so a negative difference is handled. On failure the index becomes a position:
    // byte 8320 is pixel 2080, printed as 32,32.
    for (std::size_t i = 0; i < pictures[0].size(); ++i)
        ASSERT_LE(std::abs(pictures[0][i] - pictures[1][i]), 2) << i / 4 % kHlSize << "," << i / 4 / kHlSize;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kor::graphics
