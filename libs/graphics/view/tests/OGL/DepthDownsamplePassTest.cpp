/*
 * Checks the depth downsample pass against a CPU model of the same reduction: the farthest of five
 * taps, inverted so that 0 is the far plane. The fixture keeps the viewport constants in a small
 * effect owned by the registry, and the pass reaches them through three hooks that count their
 * calls. A test gives the pass a source depth, renders into a target and reads the pixels back.
 * One test follows the depth further, through the asynchronous readback into the occlusion grid
 * that culls boxes. The source has to be set before rendering, because without one the pass draws
 * nothing.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DepthDownsamplePass.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/readback/GpuReadback.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kViewportFeature = static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE);
constexpr std::uint32_t kMsaaFeature = static_cast<std::uint32_t>(Feature::MSAA);
constexpr int kSourceSize = 128;
// With a 128 x 128 source, one output cell covers 128 / 96 = 1.33 source texels across and 128 /
// 54 = 2.37 down. The two grids don't line up, so a wrong tap position shows up as a wrong value.
constexpr int kOutW = 96;
constexpr int kOutH = 54;

// The viewport-constant feature as the programs read it: its 48 bytes in a uniform buffer.
class ViewportBlockEffect final : public Effect {
public:
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program) override
    {
        static const render::HashedName block("ViewportLookupScale");
        // The block is bound only when the upload succeeded and left a buffer to bind; otherwise
        // the program gets nothing from this effect.
        if (m_buffer.Upload(sizeof m_block.values, m_block.values) && m_buffer.GetCurrent() != nullptr) {
            BindBlockToProgram(program, block, kBinding);
            BindBufferIntoDraw(drawState, program, block, kBinding, m_buffer.GetCurrent());
        }
    }

    // The program's block and the buffer in the draw state must use the same binding point, so
    // both calls take it from here.
    static constexpr std::uint32_t kBinding = 14;
    ViewportLookupBlock m_block;
    // Both counters are raised by the hooks installed in SetUp, not by the effect itself. They
    // show whether the pass touched the constants at all.
    int m_reads = 0;
    int m_sets = 0;
    kor::ContentHashCache m_buffer;
};

class DepthDownsamplePassTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // The registry owns the effects it asks for here. m_effect is a plain pointer into it, so
        // it is valid only until the registry is reset.
        m_registry = std::make_unique<EffectRegistry>(
            [this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                if (feature == kViewportFeature) {
                    auto effect = std::make_unique<ViewportBlockEffect>();
                    m_effect = effect.get();
                    return effect;
                }
                if (feature == kMsaaFeature)
                    return std::make_unique<PlaceholderEffect>();
                // Other features get no effect, so the tests can rely on just these two.
                return nullptr;
            },
            true);
        m_registry->SetFeature(kViewportFeature, true);
        m_shaders = std::make_unique<ShaderManager>();
        m_renderer.context = m_context;
        m_renderer.shaders = m_shaders.get();
        m_pass = std::make_unique<DepthDownsamplePass>();
        m_pass->CreateVertexLayout();
        // The hooks are, in order: copy the block out, put a block back, and compute the block for
        // a viewport on a target of w by h. Putting a block back isn't counted, so m_sets counts
        // computed blocks alone.
        m_pass->SetViewportLookupAccess(
            {[this](EffectRegistry&, ViewportLookupBlock& out) {
                 ++m_effect->m_reads;
                 out = m_effect->m_block;
                 return true;
             },
             [this](EffectRegistry&, const ViewportLookupBlock& block) { m_effect->m_block = block; },
             [this](EffectRegistry&, const render::Viewport& v, float w, float h) {
                 ++m_effect->m_sets;
                 const float x = static_cast<float>(v.x), y = static_cast<float>(v.y);
                 const float vw = static_cast<float>(v.width), vh = static_cast<float>(v.height);
                 // Twelve floats make up the 48 bytes. A full 96 x 54 viewport at the origin gives
                 // 1/96, 1/54, 96, 54, then offset 0, 0 and scale 1, 1, then 1/96, 1/54, 96, 54
                 // for the target.
                 m_effect->m_block = {{1 / vw, 1 / vh, vw, vh, x / w, y / h, vw / w, vh / h, 1 / w, 1 / h, w, h}};
             }});
        m_list.m_viewports.push_back({0, 0, kSourceSize, kSourceSize, 0.0f, 1.0f});
    }

    void TearDown() override
    {
        // Everything built on the fixture's context goes before the base class tears down. After
        // the registry's reset m_effect dangles and must not be used.
        m_pass.reset();
        m_shaders.reset();
        m_registry.reset();
        m_targets.clear();
        ViewGLFixture::TearDown();
    }

    // The returned pointer is borrowed: m_targets holds the reference that keeps the target alive
    // until TearDown. TextureFormat_None as the depth format gives a target with colour alone.
    render::RenderTarget_OGL* MakeTarget(int width, int height, std::int32_t colourFormat, std::int32_t depthFormat)
    {
        auto target = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc colour;
        colour.width = width;
        colour.height = height;
        colour.format = colourFormat;
        colour.mipLevels = 1;
        // Depth starts as a copy of the colour description so that both attachments agree in size
        // and mip count; just the format differs.
        render::TextureDesc depth = colour;
        depth.format = depthFormat;
        render::TextureDesc none;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(target->Initialise("downsample", GL_TEXTURE_2D, &colour, 1,
                                       depthFormat != render::TextureFormat_None ? depth : none,
                                       render::RenderTargetFlag_Synchronous));
        m_targets.push_back(target);
        return target.Get();
    }

    // A depth texture holding depths (GL rows, bottom first).
    render::Texture_OGL* MakeDepth(const std::vector<float>& depths)
    {
        // The colour attachment is there only to complete the target. The depth texture belongs to
        // the target and lives as long as it does.
        render::RenderTarget_OGL* target = MakeTarget(kSourceSize, kSourceSize, render::TextureFormat_RGBA8,
                                                      render::TextureFormat_D32F);
        render::Texture_OGL* depth = target->GetDepthStencilTexture();
        glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSourceSize, kSourceSize, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth;
    }

    void RenderInto(render::RenderTarget_OGL* output)
    {
        // A fresh draw state for each call keeps one render's bindings from reaching the next. The
        // pass finds its output through this state, not through an argument.
        render::DrawState state;
        state.GetOutputState()->SetRenderTarget(output);
        m_pass->Render(m_renderer, state, *m_registry, m_list, nullptr);
    }

    std::vector<float> ReadFloats(render::RenderTarget_OGL* target, int width, int height)
    {
        std::vector<float> values(static_cast<std::size_t>(width) * height);
        m_context->ReadPixels(target, values.data(), render::TextureFormat_R32F, width, height);
        return values;
    }

    Renderer m_renderer;
    std::unique_ptr<EffectRegistry> m_registry;
    ViewportBlockEffect* m_effect = nullptr;
    std::unique_ptr<ShaderManager> m_shaders;
    std::unique_ptr<DepthDownsamplePass> m_pass;
    RenderList m_list;
    std::vector<kor::shared_ptr<render::RenderTarget_OGL>> m_targets;
};

// The depth the reduction reads at a point of the view (u right, t down from the top, 0..1).
float DepthAtView(const std::vector<float>& depths, double u, double t)
{
    const double v = 1.0 - t;  // GL rows run from the bottom
    // The limits matter for the packed output: its last right-hand sample lies at u = 47.5 / 48 +
    // 1 / 96 = 1, and floor(1 * 128) = 128 would be one past the last texel, 127.
    const int x = std::clamp(static_cast<int>(std::floor(std::clamp(u, 0.0, 1.0) * kSourceSize)), 0, kSourceSize - 1);
    const int y = std::clamp(static_cast<int>(std::floor(std::clamp(v, 0.0, 1.0) * kSourceSize)), 0, kSourceSize - 1);
    return depths[static_cast<std::size_t>(y) * kSourceSize + x];
}

// The farthest of the centre and the four diagonal taps at offset (in view units).
float FarthestOfFive(const std::vector<float>& depths, double u, double t, double du, double dt)
{
    // Larger depth is farther, so a single tap that sees past an edge decides the cell. A cell
    // therefore never claims more cover than its taps found.
    float d = DepthAtView(depths, u, t);
    for (const double su : {-1.0, 1.0}) {
        for (const double st : {-1.0, 1.0})
            d = std::max(d, DepthAtView(depths, u + su * du, t + st * dt));
    }
    return d;
}

// A near wall, a nearer box and the far plane, with some unevenness in the wall.
std::vector<float> SceneDepths()
{
    std::vector<float> depths(kSourceSize * kSourceSize, 1.0f);
    // A fixed seed gives the same wall on each run, so a failure can be repeated.
    std::mt19937 random(122);
    std::uniform_real_distribution<float> rough(0.0f, 0.05f);
    for (int y = 0; y < kSourceSize; ++y) {
        for (int x = 0; x < kSourceSize; ++x) {
            float& d = depths[static_cast<std::size_t>(y) * kSourceSize + x];
            if (x >= 10 && x < 70 && y >= 20 && y < 90)
                d = 0.4f + rough(random);
            // Written after the wall, so the nearer box wins where they overlap (x 55 to 69, y 70
            // to 89). The wall itself stays between 0.4 and 0.45.
            if (x >= 55 && x < 120 && y >= 70 && y < 127)
                d = 0.2f;
        }
    }
    return depths;
}

TEST_F(DepthDownsamplePassTest, FloatOutputHoldsTheInvertedFarthestOfFiveTaps)
{
    const std::vector<float> depths = SceneDepths();
    m_pass->SetSourceDepth(MakeDepth(depths));
    render::RenderTarget_OGL* output = MakeTarget(kOutW, kOutH, render::TextureFormat_R32F, render::TextureFormat_None);
    // The first draw must clear what was there.
    render::ClearColourValue grey;
    std::fill(std::begin(grey.rgba), std::end(grey.rgba), 0.7f);
    m_context->Clear(output, &grey, 1, 1.0f, 0, 0x4000);
    RenderInto(output);
    const std::vector<float> got = ReadFloats(output, kOutW, kOutH);
    int farCells = 0;
    for (int row = 0; row < kOutH; ++row) {
        for (int column = 0; column < kOutW; ++column) {
            // Output row 0 is the top of the view, while the source's row 0 is the bottom;
            // DepthAtView does the flip.
            const double u = (column + 0.5) / kOutW, t = (row + 0.5) / kOutH;
            // The taps sit a third of a cell from its centre. For column 0 the centre is at 0.67
            // source texels and the taps at 0.22 and 1.11, so they read texels 0 and 1.
            const float expected =
                1.0f - FarthestOfFive(depths, u, t, 1.0 / (3.0 * kOutW), 1.0 / (3.0 * kOutH));
            // The exact comparison holds because a tap on the far plane gives 1.0 - 1.0.
            farCells += expected == 0.0f ? 1 : 0;
            ASSERT_NEAR(got[static_cast<std::size_t>(row) * kOutW + column], expected, 1e-4)
                << "row " << row << " column " << column;
        }
    }
    // The far plane reads back as 0 and the scene holds some of it.
    EXPECT_GT(farCells, 0);
}

TEST_F(DepthDownsamplePassTest, PackedOutputDecodesToTheSameReduction)
{
    const std::vector<float> depths = SceneDepths();
    m_pass->SetSourceDepth(MakeDepth(depths));
    // Each RGBA8 texel carries two depths of two bytes each, so 48 texels across hold the 96
    // columns of the grid.
    render::RenderTarget_OGL* output =
        MakeTarget(kOutW / 2, kOutH, render::TextureFormat_RGBA8, render::TextureFormat_None);
    RenderInto(output);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kOutW / 2) * kOutH * 4);
    m_context->ReadPixels(output, bytes.data(), render::TextureFormat_RGBA8, kOutW / 2, kOutH);
    // Raw packed values first: the far plane is stored as 0.999999.
    bool sawFar = false;
    for (std::size_t texel = 0; texel < bytes.size() / 4 && !sawFar; ++texel) {
        const std::uint8_t* b = &bytes[texel * 4];
        // Only the far plane gets a high byte this large: the wall's greatest depth, 0.45, comes
        // to about 114.
        if (b[0] >= 254) {
            // The second byte counts in steps of 1 / (255 * 255). Bytes 254 and 255, for example,
            // give 254 / 255 + 255 / 65025 = 1.0, which is within the tolerance.
            EXPECT_NEAR(b[0] / 255.0 + b[1] / 65025.0, 0.999999, 1e-4);
            sawFar = true;
        }
    }
    EXPECT_TRUE(sawFar);
    OcclusionBuffer buffer;
    buffer.Resize(kOutW, kOutH);
    buffer.ConvertReadback(bytes.data(), bytes.size(), render::TextureFormat_RGBA8, 1);
    ASSERT_TRUE(buffer.HasGrid());
    const float* grid = buffer.GetCurrentGrid();
    const double texelW = 2.0 / kOutW, texelH = 1.0 / kOutH;
    for (int row = 0; row < kOutH; ++row) {
        for (int texel = 0; texel < kOutW / 2; ++texel) {
            const double u = (texel + 0.5) * texelW, t = (row + 0.5) * texelH;
            // Across, a sixth of the double-width texel is 1/288, the same offset as in the float
            // output. Down, it is 1/324, half of the float output's 1/162.
            const float left = FarthestOfFive(depths, u, t, texelW / 6, texelH / 6);
            const float right = FarthestOfFive(depths, u + texelW / 2, t, texelW / 6, texelH / 6);
            const std::size_t at = static_cast<std::size_t>(row) * kOutW + 2 * texel;
            // The far plane was stored as 0.999999, so the expected value is capped the same way
            // and comes out near 0.000001 instead of 0.
            ASSERT_NEAR(grid[at], 1.0f - std::min(left, 0.999999f), 1e-4) << row << ", " << texel;
            ASSERT_NEAR(grid[at + 1], 1.0f - std::min(right, 0.999999f), 1e-4) << row << ", " << texel;
        }
    }
}

TEST_F(DepthDownsamplePassTest, ViewportConstantsAreGivenBackAndNothingRunsWithoutASource)
{
    render::RenderTarget_OGL* output = MakeTarget(kOutW, kOutH, render::TextureFormat_R32F, render::TextureFormat_None);
    render::ClearColourValue grey;
    std::fill(std::begin(grey.rgba), std::end(grey.rgba), 0.7f);
    m_context->Clear(output, &grey, 1, 1.0f, 0, 0x4000);
    // These values differ from what the set hook computes for this output, so a block the pass
    // failed to give back would be noticed.
    const ViewportLookupBlock before{{0.5f, 0.25f, 2, 4, 0, 0, 1, 1, 0.5f, 0.25f, 2, 4}};
    m_effect->m_block = before;

    RenderInto(output);
    // Without a source the pass must return before it reads the constants, requests a program or
    // touches the output; the cleared 0.7 has to survive.
    EXPECT_EQ(m_effect->m_reads + m_effect->m_sets, 0);
    EXPECT_EQ(m_effect->m_block, before);
    EXPECT_TRUE(m_shaders->GetPrograms().empty());
    for (const float v : ReadFloats(output, kOutW, kOutH))
        ASSERT_EQ(v, 0.7f);

    m_pass->SetSourceDepth(MakeDepth(SceneDepths()));
    RenderInto(output);
    // One computed block and an unchanged value together show that the pass replaced the constants
    // for its draw and then put the old ones back.
    EXPECT_EQ(m_effect->m_sets, 1);
    EXPECT_EQ(m_effect->m_block, before);
    // The first cell looks at the far plane in the top left corner, so it changes from 0.7 to 0.
    EXPECT_NE(ReadFloats(output, kOutW, kOutH)[0], 0.7f);
}

TEST_F(DepthDownsamplePassTest, MultisampleSourcesAloneLetTheMultisampleFeatureThrough)
{
    // The feature stays on throughout, so a program without it can only come from the pass's own
    // filter.
    m_registry->SetFeature(kMsaaFeature, true);
    render::RenderTarget_OGL* output = MakeTarget(kOutW, kOutH, render::TextureFormat_R32F, render::TextureFormat_None);
    // Only the description is read for the choice; the texture itself has no storage.
    render::Texture_OGL multisampled(GL_TEXTURE_2D_MULTISAMPLE);
    multisampled.m_desc.width = kSourceSize;
    multisampled.m_desc.height = kSourceSize;
    multisampled.m_desc.format = render::TextureFormat_D32F;
    multisampled.m_desc.samples = 4;
    render::Texture_OGL* single = MakeDepth(SceneDepths());
    struct Step {
        render::Texture_OGL* source;
        bool msaa;
    };
    // Going back to the multisampled source at the end shows that the choice follows the current
    // source in both directions and doesn't stick.
    for (const Step& step : {Step{&multisampled, true}, Step{single, false}, Step{&multisampled, true}}) {
        m_pass->SetSourceDepth(step.source);
        RenderInto(output);
        EXPECT_EQ(m_pass->GetAllowedFeatures().Test(Feature::MSAA), step.msaa);
        EXPECT_TRUE(m_pass->GetAllowedFeatures().Test(Feature::VIEWPORTLOOKUPSCALE));
    }
    bool requestedWith = false, requestedWithout = false;
    for (const auto& [key, program] : m_shaders->GetPrograms()) {
        if (program->mask.Test(Feature::MSAA))
            requestedWith = true;
        else
            requestedWithout = true;
    }
    EXPECT_TRUE(requestedWith);
    EXPECT_TRUE(requestedWithout);
}

// A camera at the origin looking along +z, with GL's -1..1 depth range.
RenderList ForwardCamera()
{
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 100.0f, true);
    return testing::CameraList(view, projection);
}

// The window depth of a view distance for ForwardCamera's projection.
float WindowDepth(float z)
{
    // These must equal the near and far distances given to PerspectiveMatrix in ForwardCamera, or
    // the drawn depths no longer match the camera that tests the boxes.
    const float n = 1.0f, f = 100.0f;
    // Distance 1 gives -1 and so depth 0, and distance 100 gives depth 1. The wall at 10 comes to
    // 1.0202 - 0.2020 = 0.8182, a depth of 0.909; the box at 80 comes to 0.997.
    const float ndc = (f + n) / (f - n) - 2.0f * f * n / ((f - n) * z);
    return (ndc + 1.0f) * 0.5f;
}

TEST_F(DepthDownsamplePassTest, ReadBackDepthFillsTheGridThatCullsWhatTheWallHides)
{
    if (!m_device->deviceCaps.m_GLShaderStorageBufferObject)
        GTEST_SKIP() << "the driver has no storage buffers";
    // A wall 10 units away over the left half of the view, a box 80 units away on the right.
    std::vector<float> depths(kSourceSize * kSourceSize, 1.0f);
    for (int y = 0; y < kSourceSize; ++y) {
        for (int x = 0; x < kSourceSize; ++x) {
            float& d = depths[static_cast<std::size_t>(y) * kSourceSize + x];
            if (x < kSourceSize / 2)
                d = WindowDepth(10.0f);
            else if (x >= 80 && x < 110 && y >= 40 && y < 80)
                d = WindowDepth(80.0f);
        }
    }
    std::vector<std::string> log;
    testing::RecordingPass pass(PassType_Geometry, "geometry", &log);
    pass.SetEnabled(true);
    ASSERT_NE(pass.GetReadback(), nullptr);
    RenderList list = ForwardCamera();
    list.m_occlusion = true;
    list.m_viewports.push_back({0, 0, kSourceSize, kSourceSize, 0.0f, 1.0f});
    // The geometry pass is handed the renderer, and this pointer is how it gets at the downsample
    // pass.
    m_renderer.depthDownsample = m_pass.get();
    m_renderer.frameNumber = 40;
    BucketTable tables[kBucketTableCount];

    // Frame by frame as the pass does it: read what came back, then ask for this frame's depth.
    render::Texture_OGL* depth = MakeDepth(depths);
    render::GpuReadback& readback = *pass.GetReadback();
    int frames = 0;
    // The loop ends with the frame that fills the grid, and frames then counts that frame too: a
    // value of 1 would mean the data came back at once. The limit of 8 turns a readback that never
    // arrives into a failure instead of a hang.
    for (; frames < 8 && !pass.GetOcclusionBuffer().HasGrid(); ++frames) {
        m_renderer.frameNumber = 40 + static_cast<std::uint32_t>(frames);
        pass.ReadOcclusionDepth(list, m_renderer.frameNumber);
        pass.RequestOcclusionDepth(m_renderer, *m_registry, list, tables, depth);
        readback.OnFramePresented();
    }
    // Nothing arrives on the frame it was asked for.
    EXPECT_GT(frames, 1);
    OcclusionBuffer& buffer = pass.GetOcclusionBuffer();
    ASSERT_TRUE(buffer.HasGrid());
    EXPECT_TRUE(buffer.IsFresh(m_renderer.frameNumber));
    const float* grid = buffer.GetCurrentGrid();
    for (int row = 0; row < kOutH; ++row) {
        for (int column = 0; column < kOutW; ++column) {
            const double u = (column + 0.5) / kOutW, t = (row + 0.5) / kOutH;
            const float expected =
                1.0f - FarthestOfFive(depths, u, t, 1.0 / (3.0 * kOutW), 1.0 / (3.0 * kOutH));
            ASSERT_NEAR(grid[static_cast<std::size_t>(row) * kOutW + column], expected, 1e-4)
                << "row " << row << " column " << column;
        }
    }
    // The camera that drew the depth went with it.
    EXPECT_TRUE(pass.GetSnapshots()[readback.GetReadSlot()].m_view.viewProjection.Equals(list.m_view.viewProjection));

    struct Case {
        const char* what;
        math::AABB box;
        bool visible;
    };
    // In inverted depth the wall is 0.091. A box starting at 20 is at most 0.040 and so lies
    // behind it; one ending at 6 is at least 0.158 and lies in front. To the right the farthest
    // cover is the box at 80, about 0.003, so the third box stays visible.
    for (const Case& c : {Case{"behind the wall", {{-3, -1, 20}, {-1, 1, 25}}, false},
                          Case{"in front of the wall", {{-3, -1, 5}, {-1, 1, 6}}, true},
                          Case{"beside the wall, before the far box", {{2, -1, 20}, {4, 1, 25}}, true}}) {
        EXPECT_EQ(buffer.IsVisible(c.box, list, nullptr, 1.0f), c.visible) << c.what;
    }
}

// A plain TEST without the GL fixture is enough, because the choice is a static function of the
// output format. Float formats hold one depth per texel, and the 8-bit ones need the packed
// program.
TEST(DepthDownsampleProgramTest, FloatOutputsTakeTheSingleValueProgram)
{
    struct Case {
        std::int32_t format;
        ProgramType type;
    };
    for (const Case& c : {Case{render::TextureFormat_R32F, ProgramType::DepthDownsample},
                          Case{render::TextureFormat_R16F, ProgramType::DepthDownsample},
                          Case{render::TextureFormat_RGBA8, ProgramType::DepthDownsamplePacked},
                          Case{render::TextureFormat_BGRA8, ProgramType::DepthDownsamplePacked}}) {
        EXPECT_EQ(DepthDownsamplePass::ProgramTypeFor(c.format), static_cast<std::uint32_t>(c.type)) << c.format;
    }
}

}  // namespace
}  // namespace kor::graphics
