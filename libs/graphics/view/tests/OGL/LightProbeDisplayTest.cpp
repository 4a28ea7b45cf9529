/*
 * Draws one light probe as a sphere through the forward pass into an off-screen target and checks
 * single pixels of the result. SetUp builds a renderer whose registry makes real effects for the
 * view and irradiance features and placeholders for the rest, fills the view block from one
 * ViewRecord and creates the target. DrawProbe turns a probe into draw entries, runs the pass and
 * returns the target's bytes. The tests choose what is shown through the display mode of the
 * renderer's light probes, so the mode has to be set before DrawProbe is called.
 */
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/LightProbes.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBoxUtilities.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kProbeTestView = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
constexpr std::uint32_t kProbeTestIrradiance = static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING);

// Compares the four bytes one at a time and stops at the first that differs by more than 2: 0xCE
// passes for 0xCC, 0xCF does not. The added failure prints both pixels in hex, which the
// EXPECT_TRUE around the call could not do.
bool NearProbeColour(std::uint32_t pixel, std::uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 2) {
            ADD_FAILURE() << std::hex << pixel << " against " << expected;
            return false;
        }
    }
    return true;
}

// The probe display drawn through the forward pass: a camera 3,000 units in front of a probe at
// the origin (drawn with a radius of 1,000), looking along +z.
class LightProbeDisplayTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        InstallStoredShaderTexts();
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = m_context;
        setup.shaderManager = std::make_unique<ShaderManager>();
        // GetEffect's results are later static_cast to ViewTransformsEffect and IrradianceSHEffect
        // without a check, so these two features must keep giving exactly those classes.
        setup.effectRegistry = std::make_unique<EffectRegistry>([](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kProbeTestView)
                return std::make_unique<ViewTransformsEffect>();
            if (feature == kProbeTestIrradiance)
                return std::make_unique<IrradianceSHEffect>();
            return std::make_unique<PlaceholderEffect>();
        });
        renderer = std::make_unique<Renderer>(std::move(setup));
        renderer->SetRenderSize(kTargetSize, kTargetSize);
        renderer->CreateRenderTargets(1);
        renderer->InitPasses();
        renderer->InitParticleMaterials();
        EffectRegistry& registry = *renderer->effects;
        registry.SetFeature(kProbeTestView, true);
        registry.SetFeature(kProbeTestIrradiance, true);

        math::LookAtMatrix(record.view, {0.0f, 0.0f, -3000.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(record.projection, 1.2f, 1.0f, 10.0f, 10000.0f, true);
        // Repeats the eye position given to LookAtMatrix; change both together.
        record.position = {0.0f, 0.0f, -3000.0f};
        auto* view = static_cast<ViewTransformsEffect*>(registry.GetEffect(kProbeTestView));
        // The block is filled before it is uploaded, and from the same record that DrawProbe hands
        // to its render list, so the effect and the list agree on the camera.
        render::ViewTransforms::SetFromMatrices(view->m_block, record.view, record.projection);
        view->UploadBlock();

        target = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc colour;
        colour.width = colour.height = kTargetSize;
        colour.format = render::TextureFormat_RGBA8;
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D24S8;
        // A failed assertion here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(target->Initialise("ProbeScene", GL_TEXTURE_2D, &colour, 1, depth,
                                       render::RenderTargetFlag_Synchronous));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the target first, then the renderer, and the base
        // fixture last.
        target.Reset();
        renderer->Shutdown();
        renderer.reset();
        ViewGLFixture::TearDown();
    }

    // Collects the probe as the scene view would and runs the forward pass over a black clear.
    std::vector<std::uint8_t> DrawProbe(LightProbeInstance& probe)
    {
        RenderList list;
        list.SetView(record);
        list.m_target = target.Get();
        list.m_clearMask = 0x4100;
        list.m_clearColours.push_back(render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}});
        list.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
        list.m_occlusion = false;
        ScenePass& pass = *renderer->forwardPass;
        list.AddPass(&pass);
        // The tables are local, so a second DrawProbe in the same test starts without the entries
        // of the first.
        BucketTable tables[kBucketTableCount];
        probe.CollectDrawEntries(tables, *renderer, nullptr, list, *renderer->effects);
        render::DrawState state;
        if (pass.Begin(state, m_context, *renderer->effects, list, tables))
            pass.Render(*renderer, state, *renderer->effects, list, tables);
        state.Release();
        m_context->Flush();
        // The buckets are emptied after Render, which still needs the entries collected above.
        DrawList::ClearBuckets(tables);
        return ReadTarget(*target);
    }

    std::unique_ptr<Renderer> renderer;
    ViewRecord record;
    kor::shared_ptr<render::RenderTarget_OGL> target;
};

// Mode 2 lights the sphere with the probe's own coefficients (band 0 only: a flat colour of
// 0.2820765 x s0 per channel) and leaves the rest of the view alone; mode 0 draws nothing. The
// renderer's block is the focus square's again after the probe.
TEST_F(LightProbeDisplayTest, IrradianceModeLightsTheSphereWithItsOwnCoefficients)
{
    ASSERT_NE(renderer->lightProbes, nullptr);
    ASSERT_EQ(renderer->lightProbes->GetIndices().size(), 2520u);
    LightProbeInstance probe;
    const float c0 = 0.2820765f;
    // Dividing by c0 cancels the band 0 factor, so the sphere should come out as 0.8, 0.4 and 0.2.
    // Times 255 that is 204, 102 and 51, the bytes CC, 66 and 33 expected below, with alpha FF in
    // the lowest byte.
    IrradianceSH::PackCoefficients(probe.lighting, {0.8f / c0}, {0.4f / c0}, {0.2f / c0}, 1.0f, 1.0f, 1.0f);
    auto* irradiance = static_cast<IrradianceSHEffect*>(renderer->effects->GetEffect(kProbeTestIrradiance));
    // Taken before the first draw and compared exactly afterwards: the block has to be put back,
    // not worked out again to a close value.
    const float before = irradiance->m_coefficients.coefficients[0].w;

    std::vector<std::uint8_t> pixels = DrawProbe(probe);
    EXPECT_TRUE(NearProbeColour(PixelAt(pixels, 32, 32), 0x000000FFu));

    renderer->lightProbes->m_displayMode = 2;
    pixels = DrawProbe(probe);
    EXPECT_TRUE(NearProbeColour(PixelAt(pixels, 32, 32), 0xCC6633FFu));
    EXPECT_TRUE(NearProbeColour(PixelAt(pixels, 1, 1), 0x000000FFu));
    EXPECT_EQ(irradiance->m_coefficients.coefficients[0].w, before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Mode 1 copies the probe's capture (six faces side by side in the projection's slot order) into
// the display cube: the sphere's middle faces the camera, so it shows the -z face, slot 4.
TEST_F(LightProbeDisplayTest, CubeModeShowsTheCapturedFaceTowardTheCamera)
{
    constexpr std::uint32_t kFace = 8;
    // Has to equal the face width of the strip built below, which is 48 x 8 texels for six faces
    // of 8.
    renderer->lightProbes->m_captureSize = kFace;
    auto capture = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc colour;
    colour.width = kFace * 6;
    colour.height = kFace;
    colour.format = render::TextureFormat_RGBA8;
    render::TextureDesc none;
    ASSERT_TRUE(capture->Initialise("ProbeCapture", GL_TEXTURE_2D, &colour, 1, none, render::RenderTargetFlag_Synchronous));
    std::vector<std::uint8_t> texels(kFace * 6 * kFace * 4);
    for (std::uint32_t y = 0; y < kFace; ++y) {
        for (std::uint32_t x = 0; x < kFace * 6; ++x) {
            std::uint8_t* texel = &texels[(y * kFace * 6 + x) * 4];
            // Dividing x by the face width gives the slot: x from 32 to 39 falls in slot 4. That
            // face is painted green and the other five red, so a wrong slot shows up as a wrong
            // colour.
            const bool minusZ = kCubeCaptureFaceTargets[x / kFace] == 0x851A;
            texel[0] = minusZ ? 0 : 255;
            texel[1] = minusZ ? 255 : 0;
            texel[2] = 0;
            texel[3] = 255;
        }
    }
    glBindTexture(GL_TEXTURE_2D, capture->GetColourTextures()[0]->GetGLName());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFace * 6, kFace, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    LightProbeInstance probe;
    // The probe gets a raw pointer, so the capture has to stay alive until DrawProbe returns.
    probe.captureTarget = capture.Get();
    renderer->lightProbes->m_displayMode = 1;
    const std::vector<std::uint8_t> pixels = DrawProbe(probe);
    ASSERT_NE(renderer->lightProbes->GetDisplayCube(), nullptr);
    // Green means the -z face was sampled at the middle; any other slot would read 0xFF0000FF. The
    // corner pixel checks that the sphere leaves the clear colour beside it.
    EXPECT_TRUE(NearProbeColour(PixelAt(pixels, 32, 32), 0x00FF00FFu));
    EXPECT_TRUE(NearProbeColour(PixelAt(pixels, 1, 1), 0x000000FFu));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kor::graphics
