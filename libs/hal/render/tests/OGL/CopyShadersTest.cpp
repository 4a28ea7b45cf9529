// Copies between render targets: the blit plan's decisions, the copy program chosen for a plan, and
// copies drawn with the copy programs on the real renderer (Mesa under Xvfb), read back exactly.
#include "hal/render/rendertargets/BlitPlan.h"
#include "hal/render/rendertargets/CopyShaders.h"

#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kor::render {
namespace {

// Single bits of the blit mask. The program table below ORs both for one pass that writes colour
// and depth, and passes 0 to ask for neither.
constexpr std::uint32_t kColour = BlitMask_Colour;
constexpr std::uint32_t kDepth = BlitMask_Depth;

// Targets described without GL objects: the plan reads only their attachments' descriptions.
class PlanTargets {
public:
    // Both attachments get the same size and sample count, and TextureFormat_None leaves an
    // attachment off. Only the colour texture takes colourTarget; depth is described as
    // GL_TEXTURE_2D even with 4 samples. The returned pointer is owned by m_targets, so it is good
    // only while this PlanTargets lives.
    RenderTarget_OGL* Make(std::int32_t colourFormat, std::int32_t depthFormat, std::int32_t width, std::int32_t height,
                           std::int32_t samples = 1, std::uint32_t colourTarget = GL_TEXTURE_2D)
    {
        auto target = kor::MakeShared<RenderTarget_OGL>();
        if (colourFormat != TextureFormat_None) {
            Texture_OGL* colour = Texture(colourTarget, colourFormat, width, height, samples);
            target->SetColourTextures(&colour, 1);
        }
        if (depthFormat != TextureFormat_None)
            target->SetDepthStencilTexture(Texture(GL_TEXTURE_2D, depthFormat, width, height, samples));
        m_targets.push_back(target);
        return target.Get();
    }

private:
    Texture_OGL* Texture(std::uint32_t glTarget, std::int32_t format, std::int32_t width, std::int32_t height,
                         std::int32_t samples)
    {
        // Held by unique_ptr so that the address handed out stays the same when the vector grows
        // and moves its elements.
        m_textures.push_back(std::make_unique<Texture_OGL>(glTarget));
        Texture_OGL& texture = *m_textures.back();
        texture.m_desc.width = width;
        texture.m_desc.height = height;
        texture.m_desc.format = format;
        texture.m_desc.samples = samples;
        return &texture;
    }

    // Declared before m_targets on purpose: members are destroyed in reverse order, so the targets
    // go first, while the textures they were given still exist.
    std::vector<std::unique_ptr<Texture_OGL>> m_textures;
    std::vector<kor::shared_ptr<RenderTarget_OGL>> m_targets;
};

TEST(BlitPlanTest, DecisionTable)
{
    PlanTargets t;
    RenderTarget_OGL* rgba64 = t.Make(TextureFormat_RGBA8, TextureFormat_D24S8, 64, 32);
    RenderTarget_OGL* rgba64b = t.Make(TextureFormat_RGBA8, TextureFormat_D24S8, 64, 32);
    RenderTarget_OGL* rgba32 = t.Make(TextureFormat_RGBA8, TextureFormat_D24S8, 32, 16);
    // R32F is as wide per texel as RGBA8 but a different format, and D24 lacks the stencil of
    // D24S8. This target thus separates what an image copy accepts from what a blit accepts.
    RenderTarget_OGL* r32f = t.Make(TextureFormat_R32F, TextureFormat_D24, 64, 32);
    RenderTarget_OGL* d32f = t.Make(TextureFormat_RGBA16F, TextureFormat_D32F, 64, 32);
    RenderTarget_OGL* msaa = t.Make(TextureFormat_RGBA8, TextureFormat_D24S8, 64, 32, 4, GL_TEXTURE_2D_MULTISAMPLE);
    RenderTarget_OGL* rb = t.Make(TextureFormat_RGBA8, TextureFormat_None, 64, 32, 1, GL_RENDERBUFFER);
    RenderTarget_OGL* empty = t.Make(TextureFormat_None, TextureFormat_None, 64, 32);

    // The five flags at the end of a row follow the order of the members here. An empty rectangle
    // stands for the whole target, so 64 x 32 into 32 x 16 counts as scaled without naming any
    // size. Scaling rules out the image copy, while colour can still be blitted.
    const struct {
        const char* name;
        RenderTarget_OGL* source;
        RenderTarget_OGL* destination;
        std::uint32_t mask;
        std::uint32_t options;
        BlitRect sourceRect;
        BlitRect destinationRect;
        bool valid, canBlit, canCopyImage, scaled, resolve;
    } cases[] = {
        {"same colour", rgba64, rgba64b, kColour, 0, {}, {}, true, true, true, false, false},
        {"same depth", rgba64, rgba64b, kDepth, 0, {}, {}, true, true, true, false, false},
        {"scaled colour", rgba64, rgba32, kColour, 0, {}, {}, true, true, false, true, false},
        {"scaled depth never blits", rgba64, rgba32, kDepth, 0, {}, {}, true, false, false, true, false},
        {"never blit option", rgba64, rgba64b, kColour, BlitOption_NeverBlit, {}, {}, true, false, true, false, false},
        {"32-bit colours copy but blit", rgba64, r32f, kColour, 0, {}, {}, true, true, true, false, false},
        {"D24S8 and D24 copy, no blit", rgba64, r32f, kDepth, 0, {}, {}, true, false, true, false, false},
        {"D24S8 and D32F neither", rgba64, d32f, kDepth, 0, {}, {}, true, false, false, false, false},
        {"multisampled source resolves", msaa, rgba64, kColour, 0, {}, {}, true, true, false, false, true},
        {"never resolve", msaa, rgba64, kColour, BlitOption_NeverResolve, {}, {}, true, false, false, false, false},
        {"into multisampled", rgba64, msaa, kColour, 0, {}, {}, true, false, false, false, false},
        {"renderbuffer blits only", rb, rgba64, kColour, 0, {}, {}, true, true, false, false, false},
        {"sub-rectangles", rgba64, rgba64b, kColour, 0, {8, 8, 16, 8}, {0, 0, 16, 8}, true, true, true, false, false},
        {"negative corner is whole", rgba64, rgba32, kColour, 0, {-1, 0, 32, 16}, {}, true, true, false, true, false},
        {"empty source", empty, rgba64, kColour, 0, {}, {}, false, false, false, false, false},
        {"empty destination", rgba64, empty, kColour, 0, {}, {}, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlitPlan plan;
        plan.Compute(c.source, c.destination, c.mask, c.options, c.sourceRect, c.destinationRect);
        EXPECT_EQ(plan.valid, c.valid);
        // An invalid plan is checked for that flag alone; the other four values in such a row are
        // only fillers.
        if (!c.valid)
            continue;
        EXPECT_EQ(plan.canBlit, c.canBlit);
        EXPECT_EQ(plan.canCopyImage, c.canCopyImage);
        EXPECT_EQ(plan.scaled, c.scaled);
        EXPECT_EQ(plan.resolve, c.resolve);
    }

    BlitPlan plan;
    // A negative corner drops the given rectangle altogether instead of clipping it: {-1, 0, 32,
    // 16} becomes the full 64 x 32 source, not a 31 or 32 texel wide part. The empty destination
    // rectangle becomes 32 x 16.
    plan.Compute(rgba64, rgba32, kColour, 0, BlitRect{-1, 0, 32, 16}, BlitRect{});
    EXPECT_EQ(plan.sourceRect, (BlitRect{0, 0, 64, 32}));
    EXPECT_EQ(plan.destinationRect, (BlitRect{0, 0, 32, 16}));
    EXPECT_TRUE(plan.IsWholeDestination());
    EXPECT_FALSE(plan.IsSourceSlice());
    // The same plan object is computed again, so this also needs Compute to replace the earlier
    // results. A 16 x 8 rectangle is smaller than both 64 x 32 targets, which makes the source a
    // slice and the destination partial.
    plan.Compute(msaa, rgba64, kColour, 0, BlitRect{8, 8, 16, 8}, BlitRect{4, 4, 16, 8});
    EXPECT_EQ(plan.sourceSamples, 4u);
    EXPECT_TRUE(plan.IsSourceSlice());
    EXPECT_FALSE(plan.IsWholeDestination());
}

TEST(BlitPlanTest, ResolveProgramChoiceTable)
{
    PlanTargets t;
    RenderTarget_OGL* single = t.Make(TextureFormat_RGBA8, TextureFormat_D32F, 64, 32);
    RenderTarget_OGL* half = t.Make(TextureFormat_RGBA8, TextureFormat_D32F, 32, 16);
    RenderTarget_OGL* msaa = t.Make(TextureFormat_RGBA8, TextureFormat_D32F, 64, 32, 4, GL_TEXTURE_2D_MULTISAMPLE);
    RenderTarget_OGL* colourOnly = t.Make(TextureFormat_RGBA8, TextureFormat_None, 64, 32);
    RenderTarget_OGL* colourOnlyHalf = t.Make(TextureFormat_RGBA8, TextureFormat_None, 32, 16);
    const BlitRect whole{};
    // Lies inside the 64 x 32 source, so the plan sees a slice. Drawn into the whole 32 x 16
    // target it is stretched in width only, 16 to 32, and keeps its height of 16.
    const BlitRect part{8, 0, 16, 16};

    // Rows differ in four things: mask, sample count, slice or whole source, and size. Halving 64
    // x 32 to 32 x 16 selects a downsample program only when depth is copied; colour alone keeps
    // the plain program. A slice takes precedence over the size change, so a depth slice into the
    // half target uses the slice program. Using one target as both source and destination is fine
    // here, as nothing is drawn.
    const struct {
        RenderTarget_OGL* source;
        RenderTarget_OGL* destination;
        std::uint32_t mask;
        BlitRect sourceRect;
        std::int32_t program;
    } cases[] = {
        {single, single, kColour | kDepth, whole, CopyProgram_ColourDepth},
        {single, half, kColour | kDepth, whole, CopyProgram_ColourDepthDownsample},
        {single, single, kColour, whole, CopyProgram_Colour},
        {single, half, kColour, whole, CopyProgram_Colour},
        {colourOnly, colourOnlyHalf, kColour, whole, CopyProgram_Colour},
        {single, single, kDepth, whole, CopyProgram_Depth},
        {single, half, kDepth, whole, CopyProgram_DepthDownsample},
        {msaa, single, kColour | kDepth, whole, CopyProgram_ColourDepthMS},
        {msaa, half, kColour | kDepth, whole, CopyProgram_ColourDepthDownsampleMS},
        {msaa, single, kColour, whole, CopyProgram_ColourMS},
        {msaa, single, kDepth, whole, CopyProgram_DepthMS},
        {msaa, half, kDepth, whole, CopyProgram_DepthDownsampleMS},
        {single, half, kColour, part, CopyProgram_ColourSlice},
        {msaa, half, kColour, part, CopyProgram_ColourSliceMS},
        {single, half, kDepth, part, CopyProgram_DepthSlice},
        {msaa, half, kDepth, part, CopyProgram_DepthSliceMS},
        {single, half, kColour | kDepth, part, CopyProgram_ColourDepthSlice},
        {msaa, half, kColour | kDepth, part, CopyProgram_ColourDepthSliceMS},
        {single, single, 0, whole, CopyProgram_None},
    };
    // The rows have no names, so the index identifies a failing one.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        BlitPlan plan;
        plan.Compute(c.source, c.destination, c.mask, 0, c.sourceRect, BlitRect{});
        EXPECT_EQ(ChooseCopyProgram(plan, c.mask), c.program);
    }
}

class CopyShadersTest : public GLTestDevice {
protected:
    void SetUp() override
    {
        GLTestDevice::SetUp();
        // A skip or a fatal assertion in the base SetUp returns only from that function. Without
        // this check the code below would go on to use a context that may not have been made.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(m_context->GetGL().GetCopyShaders(), nullptr);
        ASSERT_TRUE(m_context->BeginFrame(false));
    }
    void TearDown() override
    {
        // googletest calls TearDown even after SetUp was skipped or failed, so the window may be
        // null. The targets must be released here, before the base class tears down the device:
        // left to the fixture's destructor, they would go only after that.
        if (m_window) {
            m_targets.clear();
            m_textures.clear();
            BufferPool::DestroyPools();
        }
        GLTestDevice::TearDown();
    }

    // One description serves both attachments, with the depth format swapped in. More than one
    // sample selects the multisample texture target. Without a colour format the colour count is
    // 0, and without a depth format the default description m_noDepth is passed. Ownership stays
    // with m_targets until TearDown.
    RenderTarget_OGL* MakeTarget(int width, int height, std::int32_t colourFormat, std::int32_t depthFormat,
                                 int samples = 1)
    {
        auto target = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc colour;
        colour.width = width;
        colour.height = height;
        colour.format = colourFormat;
        colour.samples = samples;
        colour.mipLevels = 1;
        TextureDesc depth = colour;
        depth.format = depthFormat;
        const bool hasColour = colourFormat != TextureFormat_None;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(target->Initialise("copy", samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, &colour,
                                       hasColour ? 1 : 0, depthFormat != TextureFormat_None ? depth : m_noDepth,
                                       RenderTargetFlag_Synchronous));
        m_targets.push_back(target);
        return target.Get();
    }
    // Expects one float per texel, tightly packed by rows, for the full size of a single-sampled
    // texture; the vector's length is not checked.
    Texture_OGL* UploadDepth(RenderTarget_OGL* target, const std::vector<float>& depths)
    {
        Texture_OGL* depth = target->GetDepthStencilTexture();
        glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, depth->GetDesc().width, depth->GetDesc().height, GL_DEPTH_COMPONENT,
                        GL_FLOAT, depths.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth;
    }
    std::vector<float> ReadDepth(RenderTarget_OGL* target, int width, int height)
    {
        // Depths lie between 0 and 1, so a -1 left in the result shows that the read wrote nothing
        // there.
        std::vector<float> depths(static_cast<std::size_t>(width * height), -1.0f);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return depths;
    }
    std::vector<std::uint8_t> ReadColour(RenderTarget_OGL* target, int width, int height)
    {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
        m_context->ReadPixels(target, pixels.data(), TextureFormat_RGBA8, width, height);
        return pixels;
    }
    // Calls ResolveDepthColour directly, so the test reaches the copy programs without the context
    // choosing another way. The destination is the whole target. An invalid plan ends only this
    // helper, though the test is still marked as failed.
    void Copy(RenderTarget_OGL* source, RenderTarget_OGL* destination, std::uint32_t mask, std::uint32_t options,
              const BlitRect& sourceRect = {})
    {
        BlitPlan plan;
        plan.Compute(source, destination, mask, options, sourceRect, BlitRect{});
        ASSERT_TRUE(plan.valid);
        ResolveDepthColour(*m_context->GetGL().GetCopyShaders(), *m_context, plan, mask);
    }

    TextureDesc m_noDepth;
    std::vector<kor::shared_ptr<RenderTarget_OGL>> m_targets;
    std::vector<std::unique_ptr<Texture_OGL>> m_textures;
};

TEST_F(CopyShadersTest, ProgramsForTheDeviceAreBuilt)
{
    CopyShaders& shaders = *m_context->GetGL().GetCopyShaders();
    const DeviceCaps& caps = m_device->deviceCaps;
    for (std::int32_t slot = 0; slot < CopyProgram_Count; ++slot) {
        SCOPED_TRACE(shaders.GetProgram(slot).GetName());
        // Relies on the enum keeping the whole-source multisample programs contiguous. The
        // multisample slice programs are listed one by one below.
        const bool ms = slot >= CopyProgram_ColourDepthMS && slot <= CopyProgram_DepthDownsampleMS;
        const bool msSlice = slot == CopyProgram_ColourSliceMS || slot == CopyProgram_DepthSliceMS ||
                             slot == CopyProgram_ColourDepthSliceMS;
        // The conditional applies to ms || msSlice as a whole. Multisample programs depend on
        // multisample textures alone. Among the others, the two colour-only programs are expected
        // on any device, and those that read depth need depth textures.
        const bool wanted = ms || msSlice ? caps.m_GLTextureMultisample
                                          : (slot == CopyProgram_Colour || slot == CopyProgram_ColourSlice ||
                                             caps.m_GLDepthTexture);
        // The name is read only after this wait, so a program still being built is not taken for
        // one that is absent.
        shaders.GetProgram(slot).WaitUntilReady();
        EXPECT_EQ(shaders.GetProgram(slot).GetGLName() != 0, wanted);
    }
    EXPECT_EQ(shaders.GetProgram(CopyProgram_DepthDownsample).GetName(), "textureDepthDownsampleCopyShader");
}

// The resolve program's 4x colour resolve of a uniform colour gives what the framebuffer blit gives.
TEST_F(CopyShadersTest, MultisampledColourResolveMatchesTheBlit)
{
    if (!m_device->deviceCaps.m_GLTextureMultisample)
        GTEST_SKIP() << "no multisample textures";
    RenderTarget_OGL* msaa = MakeTarget(16, 8, TextureFormat_RGBA8, TextureFormat_None, 4);
    // These values fall on whole 8-bit steps (0.2 * 255 = 51, then 102, 153 and 204), so rounding
    // cannot make the two results differ. With every sample alike, the average equals any single
    // sample.
    const ClearColourValue colour{{0.2f, 0.4f, 0.6f, 0.8f}};
    m_context->Clear(msaa, &colour, 1, 1.0f, 0, kColour);
    RenderTarget_OGL* drawn = MakeTarget(16, 8, TextureFormat_RGBA8, TextureFormat_None);
    RenderTarget_OGL* blitted = MakeTarget(16, 8, TextureFormat_RGBA8, TextureFormat_None);

    const std::uint32_t before = m_context->GetState().GetCounters().drawCalls;
    Copy(msaa, drawn, kColour, BlitOption_NeverBlit);
    // Exactly one more draw shows that the copy was drawn with a program.
    EXPECT_EQ(m_context->GetState().GetCounters().drawCalls, before + 1);
    // The reference image is made with plain GL. Source and destination rectangles have the same
    // size, as a multisample resolve blit requires.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa->GetFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitted->GetFramebuffer());
    glBlitFramebuffer(0, 0, 16, 8, 0, 0, 16, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The framebuffers above were bound past the context's state object, so the target is set
    // again through it before the context is used further.
    m_context->GetState().BindTarget(0, 0, 0);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::vector<std::uint8_t> expected = ReadColour(blitted, 16, 8);
    // Ties the reference to the clear colour; otherwise two equally black images would pass the
    // comparison.
    EXPECT_EQ(expected[0], 51);
    EXPECT_EQ(ReadColour(drawn, 16, 8), expected);
}

// A 2:1 depth-only copy through the context keeps the farthest depth of each 2 x 2 footprint; a
// same-size one copies every depth.
TEST_F(CopyShadersTest, DepthDownsampleKeepsTheFarthestOfEachFootprint)
{
    // The fixed seed gives the same depths on each run, so a failure can be repeated.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> depth(0.0f, 1.0f);
    std::vector<float> depths(8 * 6);
    for (float& d : depths)
        d = depth(random);
    RenderTarget_OGL* source = MakeTarget(8, 6, TextureFormat_None, TextureFormat_D32F);
    UploadDepth(source, depths);
    RenderTarget_OGL* half = MakeTarget(4, 3, TextureFormat_None, TextureFormat_D32F);
    RenderTarget_OGL* same = MakeTarget(8, 6, TextureFormat_None, TextureFormat_D32F);

    const std::int32_t sourceRect[4] = {0, 0, 8, 6};
    const std::int32_t halfRect[4] = {0, 0, 4, 3};
    // Options stay 0 here: scaled depth can be neither blitted nor image-copied, so the context
    // has to draw it.
    m_context->BlitRenderTarget(source, half, kDepth, 0, sourceRect, halfRect);
    const std::vector<float> result = ReadDepth(half, 4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // For x = 1, y = 2 the footprint is source texels 34, 35, 42 and 43. The farthest is
            // the largest value, and exact comparison holds because D32F stores the uploaded
            // floats unchanged.
            const float farthest = std::max({depths[(2 * y) * 8 + 2 * x], depths[(2 * y) * 8 + 2 * x + 1],
                                             depths[(2 * y + 1) * 8 + 2 * x], depths[(2 * y + 1) * 8 + 2 * x + 1]});
            EXPECT_EQ(result[y * 4 + x], farthest) << x << "," << y;
        }
    }

    Copy(source, same, kDepth, BlitOption_NeverBlit);
    EXPECT_EQ(ReadDepth(same, 8, 6), depths);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A sub-rectangle of a single-sampled source goes through the slice program with normalised bounds.
TEST_F(CopyShadersTest, SliceCopiesTheSourceRectangle)
{
    RenderTarget_OGL* source = MakeTarget(8, 8, TextureFormat_RGBA8, TextureFormat_None);
    std::vector<std::uint8_t> pattern;
    // Red is i * 3, at most 189, so it never wraps and differs for all 64 texels. Comparing red
    // alone therefore tells which source texel was fetched.
    for (int i = 0; i < 64; ++i)
        pattern.insert(pattern.end(), {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i), 9, 255});
    Texture_OGL* colour = source->GetColourTextures()[0];
    glBindTexture(GL_TEXTURE_2D, colour->GetGLName());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    RenderTarget_OGL* part = MakeTarget(4, 2, TextureFormat_RGBA8, TextureFormat_None);
    // Columns 2 to 5 of rows 5 and 6, or 0.25 to 0.75 across and 0.625 to 0.875 up when normalised
    // by 8. The 4 x 2 destination matches it texel for texel: its first texel must be source texel
    // 42, with red 126.
    Copy(source, part, kColour, BlitOption_NeverBlit, BlitRect{2, 5, 4, 2});
    const std::vector<std::uint8_t> pixels = ReadColour(part, 4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[(y * 4 + x) * 4], pattern[((y + 5) * 8 + x + 2) * 4]) << x << "," << y;
    }
}

TEST_F(CopyShadersTest, NothingIsDrawnWithoutAMaskBit)
{
    RenderTarget_OGL* a = MakeTarget(4, 4, TextureFormat_RGBA8, TextureFormat_None);
    RenderTarget_OGL* b = MakeTarget(4, 4, TextureFormat_RGBA8, TextureFormat_None);
    const std::uint32_t before = m_context->GetState().GetCounters().drawCalls;
    // The plan must still be valid with an empty mask, since Copy asserts it; it is the choice of
    // CopyProgram_None that leaves nothing to draw.
    Copy(a, b, 0, BlitOption_NeverBlit);
    EXPECT_EQ(m_context->GetState().GetCounters().drawCalls, before);
}

}  // namespace
}  // namespace kor::render
