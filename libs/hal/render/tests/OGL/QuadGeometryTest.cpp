// The primitive programs and the quad helpers on the real renderer (Mesa under Xvfb): textures,
// regions and explicit depths drawn onto render targets and read back exactly.
#include "hal/render/primitives/PrimitiveFragments.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/primitives/QuadGeometry.h"

#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace kor::render {
namespace {

// Only size, format and a single mip level are set; the other fields keep the defaults of
// TextureDesc. A caller that needs a volume sets depth on the result afterwards.
TextureDesc Desc(std::int32_t width, std::int32_t height, std::int32_t format = TextureFormat_RGBA8)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.mipLevels = 1;
    return desc;
}

// Texel (x, y) = (16x + 1, 16y + 2, x + y, 255).
std::vector<std::uint8_t> Pattern(int width, int height)
{
    std::vector<std::uint8_t> bytes;
    // Rows are stored from y = 0 upwards, the order in which GL uploads and reads back, so a read
    // of an unscaled draw can be compared with these bytes directly.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The cast wraps past 255, so columns stay distinct only up to x = 15 and rows up to y
            // = 15. At the largest size used here, 8 x 8, the last texel is (113, 114, 14, 255).
            bytes.push_back(static_cast<std::uint8_t>(16 * x + 1));
            bytes.push_back(static_cast<std::uint8_t>(16 * y + 2));
            bytes.push_back(static_cast<std::uint8_t>(x + y));
            bytes.push_back(255);
        }
    }
    return bytes;
}

// The fixture owns what the tests draw with: MakeTexture and MakeTarget hand out raw pointers that
// stay valid until TearDown, because the shared pointers are kept in the two vectors. The
// primitive programs are shared through PrimitiveShaders::Get, and TearDown destroys them so that
// each test starts with a new set.
class QuadGeometryTest : public GLTestDevice {
protected:
    void SetUp() override
    {
        GLTestDevice::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be checked here before the context is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Get builds the shared set on demand, with the device capabilities of that moment. A test
        // that changes a capability must therefore build a set of its own or destroy this one
        // first.
        ASSERT_NE(PrimitiveShaders::Get(), nullptr);
        // The frame start puts GL and the state cache in step.
        ASSERT_TRUE(m_context->BeginFrame(false));
        m_quads = std::make_unique<QuadGeometry>();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped or failed, and without a window there is nothing
        // of GL to release.
        if (m_window) {
            // Everything that owns GL objects goes before the base class tears down, since
            // deleting them needs the context.
            m_quads.reset();
            m_textures.clear();
            m_targets.clear();
            PrimitiveShaders::DestroyShared();
            BufferPool::DestroyPools();
        }
        GLTestDevice::TearDown();
    }

    // Returns a pointer that m_textures keeps alive. A failed Create is reported as a test
    // failure, but the texture is still returned, so the result is not null.
    Texture_OGL* MakeTexture(const TextureDesc& desc, const void* data, std::uint64_t size,
                             std::uint32_t target = GL_TEXTURE_2D)
    {
        auto texture = kor::MakeShared<Texture_OGL>(target);
        EXPECT_TRUE(texture->Create(desc, data, size));
        m_textures.push_back(texture);
        return texture.Get();
    }
    RenderTarget_OGL* MakeTarget(int width, int height, bool withDepth, std::int32_t colourFormat = TextureFormat_RGBA8)
    {
        auto target = kor::MakeShared<RenderTarget_OGL>();
        const TextureDesc colour = Desc(width, height, colourFormat);
        // An empty description stands for no depth attachment.
        TextureDesc depth = withDepth ? Desc(width, height, TextureFormat_D32F) : TextureDesc{};
        EXPECT_TRUE(target->Initialise("quad", GL_TEXTURE_2D, &colour, 1, depth, RenderTargetFlag_Synchronous));
        const ClearColourValue black{{0.0f, 0.0f, 0.0f, 0.0f}};
        // Targets start at zero in all four channels and at depth 1. Pattern texels have alpha 255
        // and red of at least 1, so a pixel that no draw reached cannot pass for a copied one.
        m_context->Clear(target.Get(), &black, 1, 1.0f, 0, 0x4100);
        m_targets.push_back(target);
        return target.Get();
    }
    std::vector<std::uint8_t> ReadColour(RenderTarget_OGL* target, int width, int height)
    {
        // Four bytes per pixel whatever the format of the target, because the read asks for RGBA8.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
        m_context->ReadPixels(target, pixels.data(), TextureFormat_RGBA8, width, height);
        return pixels;
    }
    // Reads the depth attachment through GL directly. The read framebuffer is bound by hand here,
    // so it is put back to 0 afterwards.
    std::vector<float> ReadDepth(RenderTarget_OGL* target, int width, int height)
    {
        // The fill of -1 is a value that no test expects, so a read that wrote nothing shows up as
        // a mismatch.
        std::vector<float> depths(static_cast<std::size_t>(width * height), -1.0f);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return depths;
    }
    // A running count that is not reset between draws: tests take it before a call and compare the
    // difference.
    std::uint32_t DrawCalls() const { return m_context->GetState().GetCounters().drawCalls; }

    std::unique_ptr<QuadGeometry> m_quads;
    // These two vectors hold the owning references behind the raw pointers that the tests use.
    std::vector<kor::shared_ptr<Texture_OGL>> m_textures;
    std::vector<kor::shared_ptr<RenderTarget_OGL>> m_targets;
};

TEST_F(QuadGeometryTest, PrimitiveProgramsBuildWithTheirNamesAndLayouts)
{
    PrimitiveShaders& shaders = *PrimitiveShaders::Get();
    const DeviceCaps& caps = m_device->deviceCaps;
    // The size also tells which path the constants take: 176 bytes for a uniform block, 0 when
    // they are set as loose uniforms.
    EXPECT_EQ(shaders.GetConstantsSize(), caps.m_GLUniformBufferObject ? 176u : 0u);
    // Each row pairs a slot with the capability it depends on and the number of vertex attributes
    // its layout must have. Where the capability is missing, the slot is expected to have no GL
    // program.
    const struct {
        std::int32_t slot;
        bool wanted;
        std::size_t attributes;
    } cases[] = {
        {PrimShader_Pos, true, 1},
        {PrimShader_Colour, true, 2},
        {PrimShader_UV, true, 2},
        {PrimShader_UV4Colour, true, 7},
        {PrimShader_UVColourMultisample, caps.m_GLTextureMultisample, 3},
        {PrimShader_UVColourArray, caps.m_GLTextureArray, 3},
        {PrimShader_UVColourUint, caps.m_GLShaderImageLoadStore, 3},
        {PrimShader_Image3D, caps.m_GLTexture3D, 3},
        {PrimShader_RegionUVDepth, caps.m_GLDepthTexture, 2},
        {PrimShader_RegionUVColourMultisample, caps.m_GLTextureMultisample, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PrimitiveShaders::GetProgramName(c.slot));
        ShaderProgram_OGL& program = shaders.GetProgram(c.slot);
        // Waiting first means the GL name is read once the build has settled. Slots that were
        // never built are waited on too, so the wait has to return for those as well.
        program.WaitUntilReady();
        EXPECT_EQ(program.GetGLName() != 0, c.wanted);
        if (!c.wanted)
            continue;
        EXPECT_EQ(program.GetName(), PrimitiveShaders::GetProgramName(c.slot));
        EXPECT_EQ(shaders.GetLayout(c.slot)->GetAttributeCount(), c.attributes);
    }
    // Every built program reads the one block.
    for (std::int32_t slot = 0; slot < PrimShader_Count; ++slot) {
        ShaderProgram_OGL& program = shaders.GetProgram(slot);
        // Slots without a program are passed over, as are devices without uniform buffers, where
        // there is no block to find. A negative index would mean that the program has no block of
        // that name.
        if (program.GetGLName() != 0 && caps.m_GLUniformBufferObject) {
            SCOPED_TRACE(PrimitiveShaders::GetProgramName(slot));
            EXPECT_GE(program.GetUniformBlockIndex(HashedName("PrimitiveShaderConsts")), 0);
        }
    }
}

// Without multisample textures the four multisample slots stay unbuilt and the set still succeeds.
TEST_F(QuadGeometryTest, MissingMultisampleTexturesLeaveTheirSlotsUnbuilt)
{
    m_device->deviceCaps.m_GLTextureMultisample = false;
    // A set of its own is needed: the shared one was built in SetUp with the capability as the
    // device reported it.
    PrimitiveShaders shaders;
    EXPECT_TRUE(shaders.Create());
    for (std::int32_t slot : {PrimShader_UVExplicitDepthMultisample, PrimShader_UVColourMultisample,
                              PrimShader_Image2DDepthMultisample, PrimShader_RegionUVColourMultisample}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(shaders.GetProgram(slot).GetGLName(), 0u);
    }
    // An ordinary slot must still build, which shows that the missing capability takes out only
    // the slots that need it.
    shaders.GetProgram(PrimShader_UV).WaitUntilReady();
    EXPECT_NE(shaders.GetProgram(PrimShader_UV).GetGLName(), 0u);
}

// A replacement source for the fragment texts: one name gets text that cannot compile, every other
// name gets its regular text, so that the build fails at a chosen slot.
std::string BrokenSRGBFragment(std::string_view name)
{
    if (name == "primitives/UVsRGB.fs")
        return "this is not GLSL";
    // The regular text comes from GetPrimitiveFragment, which would call this function again while
    // it is installed and recurse without end. It is taken out for the one call and put back for
    // the names that follow.
    SetPrimitiveFragmentSource(nullptr);
    std::string text = GetPrimitiveFragment(name);
    SetPrimitiveFragmentSource(&BrokenSRGBFragment);
    return text;
}

// A failure of slot 12 leaves the later slots unbuilt and releases every program.
TEST_F(QuadGeometryTest, AFailedBuildReleasesEveryProgram)
{
    SetPrimitiveFragmentSource(&BrokenSRGBFragment);
    PrimitiveShaders shaders;
    const bool created = shaders.Create();
    // The replacement is global, so it is removed before anything is checked; left in place it
    // would break the programs of later tests.
    SetPrimitiveFragmentSource(nullptr);
    EXPECT_FALSE(created);
    // The loop covers the slots before the broken one too: programs that had already been built
    // must have been given up again.
    for (std::int32_t slot = 0; slot < PrimShader_Count; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(shaders.GetProgram(slot).GetGLName(), 0u);
    }
    EXPECT_EQ(shaders.GetProgram(PrimShader_UVExplicitDepth).GetState(), ProgramState_None);
}

// Source and target have the same size, so each pixel centre falls on a texel centre and the bytes
// match exactly under any filter. Green rises with y, which would expose a flipped image, and 8 x
// 6 would expose swapped sides.
TEST_F(QuadGeometryTest, DrawTextureCopiesEveryTexel)
{
    const std::vector<std::uint8_t> pattern = Pattern(8, 6);
    Texture_OGL* texture = MakeTexture(Desc(8, 6), pattern.data(), pattern.size());
    RenderTarget_OGL* target = MakeTarget(8, 6, false);
    DrawState state;
    m_quads->DrawTexture(*m_context, state, target, texture);
    EXPECT_EQ(ReadColour(target, 8, 6), pattern);
    // The caller's state is left as it was.
    EXPECT_EQ(state.m_outputState, nullptr);
    EXPECT_EQ(state.m_pipelineState, nullptr);
}

TEST_F(QuadGeometryTest, DrawTextureRegionStretchesTheRectangle)
{
    const std::vector<std::uint8_t> pattern = Pattern(8, 8);
    Texture_OGL* texture = MakeTexture(Desc(8, 8), pattern.data(), pattern.size());
    RenderTarget_OGL* target = MakeTarget(4, 2, false);
    DrawState state;
    // The rectangle is x, y, width, height in texels. It has the size of the target here, so the
    // copy is one to one and can be compared exactly.
    m_quads->DrawTextureRegion(*m_context, state, target, texture, QuadRect{2, 5, 4, 2});
    const std::vector<std::uint8_t> pixels = ReadColour(target, 4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            // Pixel (3, 1) must show texel (5, 6), which starts at byte (6 * 8 + 5) * 4 = 212 and
            // holds (81, 98, 11, 255).
            const std::uint8_t* expected = &pattern[((y + 5) * 8 + x + 2) * 4];
            const std::uint8_t* actual = &pixels[(y * 4 + x) * 4];
            EXPECT_EQ(std::vector<std::uint8_t>(actual, actual + 4), std::vector<std::uint8_t>(expected, expected + 4));
        }
    }
}

TEST_F(QuadGeometryTest, DrawTextureAtDepthClampsTheDepth)
{
    const std::vector<std::uint8_t> pattern = Pattern(4, 4);
    Texture_OGL* texture = MakeTexture(Desc(4, 4), pattern.data(), pattern.size());
    // Depths outside 0 to 1 go to the nearer end. NaN needs its own case because it fails every
    // comparison, so it can slip through a clamp built from them; it has to come out as 0.
    const struct {
        float depth;
        float expected;
    } cases[] = {{-1.0f, 0.0f}, {0.25f, 0.25f}, {2.5f, 1.0f}, {NAN, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        RenderTarget_OGL* target = MakeTarget(4, 4, true);
        // Pre-fill the depth with 0.5 so that every result shows a write.
        const ClearColourValue black{};
        m_context->Clear(target, &black, 1, 0.5f, 0, 0x100);
        DrawState state;
        // GL writes depth only while the depth test is on, so the test is enabled along with the
        // write. GL_ALWAYS lets each result replace the 0.5 already there; a less-than test would
        // reject the 1.0 of the third case.
        DepthStencilState always;
        always.depthFunc = GL_ALWAYS;
        always.depthTest = 1;
        always.depthWrite = 1;
        state.GetPipelineState()->SetDepthStencilOverride(always);
        m_quads->DrawTextureAtDepth(*m_context, state, target, texture, c.depth);
        EXPECT_EQ(ReadColour(target, 4, 4), pattern);
        for (float d : ReadDepth(target, 4, 4))
            EXPECT_FLOAT_EQ(d, c.expected);
    }
}

TEST_F(QuadGeometryTest, DepthTexturesGoToTheDepthOfATargetWithDepthElseToColour)
{
    // The values are multiples of 1/16, which a float holds exactly, so the depth read back from
    // the target can be compared without a tolerance.
    std::vector<float> depths(16);
    for (int i = 0; i < 16; ++i)
        depths[i] = static_cast<float>(i) / 16.0f;
    Texture_OGL* texture = MakeTexture(Desc(4, 4, TextureFormat_D32F), depths.data(), depths.size() * sizeof(float));
    SamplerState nearest = RenderStateLibrary::Get()->m_samplers[1];

    RenderTarget_OGL* withDepth = MakeTarget(4, 4, true);
    const std::uint32_t before = DrawCalls();
    m_quads->DrawTexture(*m_context, DrawState{}, withDepth, texture, &nearest);
    // The copy into depth must take exactly one draw, with no second one for colour.
    EXPECT_EQ(DrawCalls(), before + 1);
    EXPECT_EQ(ReadDepth(withDepth, 4, 4), depths);

    RenderTarget_OGL* colourOnly = MakeTarget(4, 4, false);
    m_quads->DrawTexture(*m_context, DrawState{}, colourOnly, texture, &nearest);
    const std::vector<std::uint8_t> pixels = ReadColour(colourOnly, 4, 4);
    // Colour has only 8 bits, hence the tolerance: depth 5/16 is 79.69 on the scale of 255 and
    // reads back as 80.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(pixels[i * 4], depths[i] * 255.0f, 1.0f) << i;
}

// Targets whose first colour attachment is not 2-D draw nothing where the helpers do not serve them;
// a cube-map target takes the cube program.
TEST_F(QuadGeometryTest, TargetTypesDecideWhetherAnythingIsDrawn)
{
    const std::vector<std::uint8_t> pattern = Pattern(4, 4);
    Texture_OGL* texture = MakeTexture(Desc(4, 4), pattern.data(), pattern.size());
    // Four by four texels in two slices, four bytes each. The content does not matter, as the
    // volume only serves as an attachment.
    std::vector<std::uint8_t> volumeBytes(4 * 4 * 2 * 4, 0);
    TextureDesc volumeDesc = Desc(4, 4);
    volumeDesc.depth = 2;
    Texture_OGL* volume = MakeTexture(volumeDesc, volumeBytes.data(), volumeBytes.size(), GL_TEXTURE_3D);
    auto volumeTarget = kor::MakeShared<RenderTarget_OGL>();
    Texture_OGL* volumeAttachment[] = {volume};
    volumeTarget->SetColourTextures(volumeAttachment, 1);
    m_targets.push_back(volumeTarget);

    const std::uint32_t before = DrawCalls();
    m_quads->DrawTexture(*m_context, DrawState{}, volumeTarget.Get(), texture);
    m_quads->DrawTextureAtDepth(*m_context, DrawState{}, volumeTarget.Get(), texture, 0.5f);
    // The unchanged count shows that both helpers returned without issuing a draw.
    EXPECT_EQ(DrawCalls(), before);

    // Cube target: the cube program samples the (cube) source on "sTextureCube".
    std::vector<std::uint8_t> faces;
    // GL takes the faces in a fixed order that starts with +X. Red is 0, 40, 80 and so on up to
    // 200, so it tells which face was sampled.
    for (int face = 0; face < 6; ++face) {
        for (int i = 0; i < 16; ++i)
            faces.insert(faces.end(), {static_cast<std::uint8_t>(40 * face), 200, 7, 255});
    }
    TextureDesc cubeDesc = Desc(4, 4);
    // The six faces lie one after another in the one buffer, 64 bytes each and 384 in all.
    Texture_OGL* cubeSource = MakeTexture(cubeDesc, faces.data(), faces.size(), GL_TEXTURE_CUBE_MAP);
    auto cubeTarget = kor::MakeShared<RenderTarget_OGL>();
    TextureDesc none;
    ASSERT_TRUE(cubeTarget->Initialise("cube", GL_TEXTURE_CUBE_MAP, &cubeDesc, 1, none, RenderTargetFlag_Synchronous));
    m_targets.push_back(cubeTarget);
    m_quads->DrawTexture(*m_context, DrawState{}, cubeTarget.Get(), cubeSource);
    EXPECT_EQ(DrawCalls(), before + 1);
    const std::vector<std::uint8_t> pixels = ReadColour(cubeTarget.Get(), 4, 4);
    // uCubemapFace is 0: the +X face.
    EXPECT_EQ(pixels[0], 0);
    // Red 0 alone would also fit a pixel that was never drawn, so green and blue are what prove
    // the draw.
    EXPECT_EQ(pixels[1], 200);
    EXPECT_EQ(pixels[2], 7);
}

TEST_F(QuadGeometryTest, ProgramsOfTheCallerDrawWithTheirOwnUniform)
{
    const std::vector<std::uint8_t> pattern = Pattern(8, 8);
    Texture_OGL* texture = MakeTexture(Desc(8, 8), pattern.data(), pattern.size());
    PrimitiveShaders& shaders = *PrimitiveShaders::Get();
    RenderTarget_OGL* whole = MakeTarget(8, 8, false);
    // The caller's program takes its constants from the caller.
    DrawState withConstants;
    // The constants are put into the state before the draw, since DrawWithProgram is given no
    // others. Identity leaves the quad and its texture coordinates as they are, which makes the
    // draw a plain copy.
    PrimitiveShader::SetUniforms(shaders, withConstants, shaders.GetProgram(PrimShader_UV),
                                 PrimitiveShaderConsts::Identity());
    m_quads->DrawWithProgram(*m_context, withConstants, whole, texture, HashedName("sTexture"),
                             shaders.GetProgram(PrimShader_UV), shaders.GetLayout(PrimShader_UV));
    EXPECT_EQ(ReadColour(whole, 8, 8), pattern);

    RenderTarget_OGL* part = MakeTarget(2, 2, false);
    // The state is empty this time: the region helper has to supply the constants for its
    // rectangle itself, even though the program is the caller's.
    m_quads->DrawTextureRegionWithProgram(*m_context, DrawState{}, part, texture, QuadRect{6, 0, 2, 2},
                                          HashedName("sTexture"), shaders.GetProgram(PrimShader_RegionUV),
                                          shaders.GetLayout(PrimShader_RegionUV));
    const std::vector<std::uint8_t> pixels = ReadColour(part, 2, 2);
    EXPECT_EQ(pixels[0], pattern[(0 * 8 + 6) * 4]);
    // Pixel (1, 1) of the part is texel (7, 1) of the source, whose green is 16 * 1 + 2 = 18.
    EXPECT_EQ(pixels[(1 * 2 + 1) * 4 + 1], pattern[(1 * 8 + 7) * 4 + 1]);
}

// A sampler given with the caller's program governs that draw only: a black and a white texel
// stretched over four pixels blend through a linear sampler, then read as the texture's own
// (nearest) again.
TEST_F(QuadGeometryTest, TheCallersProgramReadsThroughTheGivenSampler)
{
    const std::vector<std::uint8_t> texels = {0, 0, 0, 255, 255, 255, 255, 255};
    Texture_OGL* texture = MakeTexture(Desc(2, 1), texels.data(), texels.size());
    // This is the sampler the draw falls back to when none is passed.
    texture->SetSamplerState(RenderStateLibrary::Get()->m_samplers[1], true);
    SamplerState linear;
    linear.filter = 8;
    PrimitiveShaders& shaders = *PrimitiveShaders::Get();
    DrawState state;
    PrimitiveShader::SetUniforms(shaders, state, shaders.GetProgram(PrimShader_UV), PrimitiveShaderConsts::Identity());
    // Draws onto a new target each time, so that no earlier result can show through, and returns
    // the red byte of each of the four pixels.
    const auto reds = [&](const SamplerState* sampler) {
        RenderTarget_OGL* target = MakeTarget(4, 1, false);
        m_quads->DrawWithProgram(*m_context, state, target, texture, HashedName("sTexture"),
                                 shaders.GetProgram(PrimShader_UV), shaders.GetLayout(PrimShader_UV), nullptr, sampler);
        const std::vector<std::uint8_t> pixels = ReadColour(target, 4, 1);
        return std::vector<int>{pixels[0], pixels[4], pixels[8], pixels[12]};
    };
    const std::vector<int> blended = reds(&linear);
    ASSERT_EQ(blended.size(), 4u);
    EXPECT_EQ(blended[0], 0);
    // The four pixel centres fall at 0.25, 0.75, 1.25 and 1.75 in texels, and the texel centres at
    // 0.5 and 1.5. The second pixel is therefore a quarter of the way from black to white, 63.75,
    // and the third three quarters, 191.25. The outer two lie beyond the texel centres and keep
    // the edge colours.
    EXPECT_NEAR(blended[1], 64, 1);
    EXPECT_NEAR(blended[2], 191, 1);
    EXPECT_EQ(blended[3], 255);
    // The draw without a sampler has to come second: a linear sampler left over from the first
    // would blend the middle pixels here too.
    EXPECT_EQ(reds(nullptr), (std::vector<int>{0, 0, 255, 255}));
}

// Without uniform buffers the block travels as loose uniforms.
TEST_F(QuadGeometryTest, LooseUniformsStandInForTheBlock)
{
    // The set made in SetUp already uses the block, so it is destroyed before the capability
    // changes; the next Get then builds one for loose uniforms.
    PrimitiveShaders::DestroyShared();
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    ASSERT_NE(shaders, nullptr);
    EXPECT_EQ(shaders->GetConstantsSize(), 0u);
    const std::vector<std::uint8_t> pattern = Pattern(8, 8);
    Texture_OGL* texture = MakeTexture(Desc(8, 8), pattern.data(), pattern.size());
    RenderTarget_OGL* whole = MakeTarget(8, 8, false);
    m_quads->DrawTexture(*m_context, DrawState{}, whole, texture);
    EXPECT_EQ(ReadColour(whole, 8, 8), pattern);
    RenderTarget_OGL* part = MakeTarget(2, 2, false);
    m_quads->DrawTextureRegion(*m_context, DrawState{}, part, texture, QuadRect{4, 6, 2, 2});
    // The first pixel of the part is texel (4, 6), with red 16 * 4 + 1 = 65. A region draw depends
    // on its constants, so it shows that the loose uniforms reach the program.
    EXPECT_EQ(ReadColour(part, 2, 2)[0], pattern[(6 * 8 + 4) * 4]);
    // No entry may appear in the store of constant buffers, since nothing was sent as a block.
    EXPECT_EQ(shaders->GetConstants().GetEntryCount(), 0u);
}

TEST_F(QuadGeometryTest, UnchangedConstantsReuseTheirBuffer)
{
    PrimitiveShaders& shaders = *PrimitiveShaders::Get();
    // Without uniform buffers the store stays empty and the counts below could not be reached.
    if (shaders.GetConstantsSize() == 0)
        GTEST_SKIP() << "no uniform buffers";
    const std::vector<std::uint8_t> pattern = Pattern(4, 4);
    Texture_OGL* texture = MakeTexture(Desc(4, 4), pattern.data(), pattern.size());
    RenderTarget_OGL* target = MakeTarget(4, 4, false);
    // Three equal draws have equal constants and share one entry. The region draw below changes
    // them and adds a second entry beside the first. Both counts rely on the set being new for
    // this test.
    for (int i = 0; i < 3; ++i)
        m_quads->DrawTexture(*m_context, DrawState{}, target, texture);
    EXPECT_EQ(shaders.GetConstants().GetEntryCount(), 1u);
    m_quads->DrawTextureRegion(*m_context, DrawState{}, target, texture, QuadRect{1, 1, 2, 2});
    EXPECT_EQ(shaders.GetConstants().GetEntryCount(), 2u);
}

TEST(QuadHelpersTest, SphereVertices)
{
    const std::uint32_t count = SphereVertexCount(60, 60);
    // One vertex for each pole and 59 rings of 60 between them: 59 * 60 + 2 = 3542.
    EXPECT_EQ(count, 3542u);
    struct Vertex {
        float position[3];
        float normal[3];
        float uv[2];
    };
    std::vector<Vertex> vertices(count);
    // The three pointers address the first vertex, and the stride leads from one interleaved
    // vertex to the next.
    GenerateSphereVertices(vertices[0].position, vertices[0].normal, vertices[0].uv, sizeof(Vertex), 60, 60);
    // The first vertex is the pole at y = 1, with v = 1, and the last is the pole at y = -1, with
    // v = 0. Both take the middle of the texture, u = 0.5.
    EXPECT_FLOAT_EQ(vertices.front().position[1], 1.0f);
    EXPECT_FLOAT_EQ(vertices.front().uv[0], 0.5f);
    EXPECT_FLOAT_EQ(vertices.front().uv[1], 1.0f);
    EXPECT_FLOAT_EQ(vertices.back().position[1], -1.0f);
    EXPECT_FLOAT_EQ(vertices.back().uv[0], 0.5f);
    EXPECT_FLOAT_EQ(vertices.back().uv[1], 0.0f);
    for (const Vertex& v : vertices) {
        const float length = std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                                       v.position[2] * v.position[2]);
        // A fatal check stops at the first bad vertex instead of reporting thousands of them.
        ASSERT_NEAR(length, 1.0f, 1e-5f);
    }
    // Ring 1, slice 15 (phi = pi / 2): (0, cos(pi / 60), sin(pi / 60)).
    EXPECT_NEAR(vertices[1 + 15].position[2], std::sin(3.14159265f / 60.0f), 1e-6f);
    // Sizes that cannot form a sphere give a count of 0 instead of a partial mesh.
    EXPECT_EQ(SphereVertexCount(0, 60), 0u);
    EXPECT_EQ(SphereVertexCount(8, 1), 0u);
}

TEST_F(QuadGeometryTest, Texture3DFormatsAndCreation)
{
    // Set by hand so that the sRGB rows do not depend on the driver.
    m_device->deviceCaps.m_GLTextureSRGB = true;
    // Adding 0x40 selects the sRGB form: 0x10 gives RGBA8 and 0x50 gives SRGB8A8. R8 has no such
    // form, so 0x48 gives none, as does a value with no flags at all. Where R8 cannot be rendered
    // to, 0x08 falls back to RGB565. Setting 0x02 beside 0x01 changes nothing.
    const struct {
        std::uint32_t flags;
        bool renderableR8;
        std::int32_t format;
    } cases[] = {
        {0x01, true, TextureFormat_DXT1},      {0x03, true, TextureFormat_DXT1},
        {0x04, true, TextureFormat_ETC2RGBA8}, {0x10, true, TextureFormat_RGBA8},
        {0x08, true, TextureFormat_R8},        {0x08, false, TextureFormat_RGB565},
        {0x50, true, TextureFormat_SRGB8A8},   {0x41, true, TextureFormat_DXT1SRGB},
        {0x48, true, TextureFormat_None},      {0x00, true, TextureFormat_None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        m_device->deviceCaps.m_renderableR8 = c.renderableR8;
        EXPECT_EQ(Texture3DFormatFromFlags(c.flags), c.format);
    }
    m_device->deviceCaps.m_renderableR8 = true;
    // 4 x 4 x 4 texels of four bytes, matching the RGBA8 format that 0x10 selects.
    std::vector<std::uint8_t> bytes(4 * 4 * 4 * 4, 9);
    kor::shared_ptr<Texture_OGL> volume;
    CreateTexture3D(volume, 4, 4, 4, 1, false, bytes.data(), bytes.size(), 0x10);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->GetTarget(), static_cast<std::uint32_t>(GL_TEXTURE_3D));
    EXPECT_EQ(volume->GetDesc().depth, 4);
    EXPECT_EQ(volume->GetOwnSamplerState().filter, RenderStateLibrary::Get()->m_samplers[5].filter);
    kor::shared_ptr<Texture_OGL> none;
    // These flags have no format, so the pointer must stay empty.
    CreateTexture3D(none, 4, 4, 4, 1, false, nullptr, 0, 0x48);
    EXPECT_FALSE(none);
}

TEST_F(QuadGeometryTest, IndexedMeshMakesBothBuffers)
{
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint32_t indices[] = {0, 1, 2};
    IndexedMesh mesh;
    // The vertex data is given as a stride of 12 bytes, three floats, and a count of 3, followed
    // by the three indices.
    EXPECT_TRUE(mesh.Create(vertices, 12, 3, indices, 3));
    EXPECT_NE(mesh.vertices.GetGLName(), 0u);
    EXPECT_NE(mesh.indices.GetGLName(), 0u);
    EXPECT_EQ(mesh.indices.m_indexType, GL_UNSIGNED_INT);
    EXPECT_EQ(mesh.indices.m_indexCount, 3u);
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.indexCount, 3u);
    // The fixture does not keep track of the mesh, so its buffers are released here while the
    // context still exists.
    mesh.Destroy();
}

// The same quad draws give the same pixels on an immediate device and on a deferred one, whose
// draws are recorded on this thread and run on the render thread.
std::vector<std::uint8_t> DrawQuadsWithDevice(const kor::shared_ptr<GLSurface_SDL>& window, bool deferred)
{
    // Each run makes its own device and destroys it at the end, so that the immediate and the
    // deferred run share only the window.
    RenderDevice* device = RenderDevice::Create();
    EXPECT_TRUE(CreateTestContext(*device, window, deferred));
    RenderContext& context = *device->GetContext();
    EXPECT_EQ(context.IsDeferred(), deferred);

    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    {
        // The inner block ends the quads, the target and the texture before the device is torn
        // down below; only the pixels outlive it.
        const std::vector<std::uint8_t> pattern = Pattern(8, 8);
        auto texture = kor::MakeShared<Texture_OGL>(GL_TEXTURE_2D);
        EXPECT_TRUE(texture->Create(Desc(8, 8), pattern.data(), pattern.size()));
        auto target = kor::MakeShared<RenderTarget_OGL>();
        const TextureDesc colour = Desc(8, 8);
        TextureDesc none;
        EXPECT_TRUE(target->Initialise("quads", GL_TEXTURE_2D, &colour, 1, none, RenderTargetFlag_Synchronous));
        EXPECT_TRUE(context.BeginFrame(false));
        QuadGeometry quads;
        quads.DrawTexture(context, DrawState{}, target.Get(), texture.Get());
        // The lower left corner of this viewport is (4, 4) and its size 4 x 4, so the second draw
        // covers the upper right quarter and leaves the rest of the first one visible.
        const Viewport corner{4, 4, 4, 4, 0.0f, 1.0f};
        quads.DrawTextureRegion(context, DrawState{}, target.Get(), texture.Get(), QuadRect{0, 0, 2, 2}, &corner);
        context.EndFrame();
        context.Flush();
        // On a deferred device this thread only records, so the read runs in the callback, on the
        // context that owns GL and after the recorded draws. The pixels are captured by reference
        // and must be filled by the time WaitIdle returns.
        context.WaitIdle([&](RenderContext& owner) {
            owner.ReadPixels(target.Get(), pixels.data(), TextureFormat_RGBA8, 8, 8);
        });
        // The GL objects are released by hand and flushed while the context still exists, instead
        // of being left to the destructors at the end of the block.
        quads.ReleaseBuffers();
        target->ReleaseGLObjects();
        texture->ReleaseGLObjects();
        context.Flush();
    }
    // The context's release of its defaults takes the primitive programs with it.
    device->ReleaseAllResources();
    EXPECT_EQ(PrimitiveShaders::Find(), nullptr);
    BufferPool::DestroyPools();
    RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
    return pixels;
}

TEST(QuadGeometryDeviceTest, DeferredDrawsMatchImmediateOnes)
{
    std::string reason;
    kor::shared_ptr<GLSurface_SDL> window = GLSurface_SDL::Create(8, 8, &reason);
    if (!window)
        GTEST_SKIP() << "no display for drawing tests: " << reason;
    // The immediate run is the reference. Its content is checked first, because two equally empty
    // images would also compare equal.
    const std::vector<std::uint8_t> expected = DrawQuadsWithDevice(window, false);
    const std::vector<std::uint8_t> pattern = Pattern(8, 8);
    // Lower left: the texture itself; upper right: its 2 x 2 corner stretched over 4 x 4 (filtered).
    EXPECT_EQ(expected[0], pattern[0]);
    EXPECT_EQ(expected[(1 * 8 + 2) * 4 + 1], pattern[(1 * 8 + 2) * 4 + 1]);
    // The pattern has red 113 at (7, 7), while the 2 x 2 corner stretched over this quarter has no
    // red above 17. Equal values would mean that the second draw had not landed.
    EXPECT_NE(expected[(7 * 8 + 7) * 4], pattern[(7 * 8 + 7) * 4]);
    EXPECT_EQ(DrawQuadsWithDevice(window, true), expected);
}

}  // namespace
}  // namespace kor::render
