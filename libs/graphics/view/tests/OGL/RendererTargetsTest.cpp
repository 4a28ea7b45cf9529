/*
 * Brings the renderer up on a real GL device and checks the targets it makes, which passes hold
 * them, how they are remade on a resize and that shutdown leaves nothing behind. Texture formats
 * are asked of GL itself, after the context has been flushed, and not only read from the
 * descriptions. Two smaller subjects follow: constant uploads that are shared by content, and a
 * staging object that has to live until a deferred frame has read it. That last test uses a device
 * fixture of its own, since it needs a context that records commands for later.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ProgramSlot.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneParticles.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/RendererSupport.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/WaterDepthPass.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

class RendererTargetsTest : public testing::ViewGLFixture {
protected:
    // The caps are passed on by pointer, so a test that gives its own must keep them alive for as
    // long as the renderer.
    RendererSetup Setup(const render::DeviceCaps* caps = nullptr)
    {
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.caps = caps;
        setup.context = m_context;
        return setup;
    }

    // The internal format GL reports for a texture's level 0.
    static GLint InternalFormat(const render::Texture_OGL* texture)
    {
        // A missing texture yields 0, which equals none of the formats the tests compare with, so
        // the check fails with a value and does not crash.
        if (!texture)
            return 0;
        const GLenum target = texture->GetTarget();
        glBindTexture(target, texture->GetGLName());
        GLint format = 0;
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // Leaves nothing bound to this target on the active unit; a binding made before the call
        // is not put back.
        glBindTexture(target, 0);
        return format;
    }
    // Null when there is no target or it has no colour texture, which InternalFormat accepts.
    // Callers that go on to read the description must know that the texture exists.
    static const render::Texture_OGL* Colour(const kor::shared_ptr<render::RenderTarget_OGL>& target)
    {
        return target && !target->GetColourTextures().empty() ? target->GetColourTextures()[0] : nullptr;
    }
};

TEST_F(RendererTargetsTest, BringUpMakesTheFrameTargetsOnThisDevice)
{
    Renderer renderer(Setup());
    EXPECT_TRUE(renderer.SetRenderSize(320, 200));
    renderer.InitPasses();
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    // Work handed to the context has to be carried out before GL is asked about the textures
    // below.
    m_context->Flush();

    ASSERT_TRUE(renderer.m_gbuffer);
    EXPECT_EQ(renderer.m_gbuffer->GetName(), "GBufferNormalDepth");
    EXPECT_EQ(renderer.m_gbuffer->GetColourTextures().size(), 1u);
    EXPECT_EQ(InternalFormat(Colour(renderer.m_gbuffer)), GL_RGBA8);
    EXPECT_EQ(InternalFormat(renderer.m_gbuffer->GetDepthStencilTexture()), GL_DEPTH_COMPONENT32F);
    EXPECT_EQ(renderer.m_gbuffer->GetFlags() & 1, 1);
    ASSERT_TRUE(renderer.m_waterDepth);
    EXPECT_EQ(renderer.m_waterDepth->GetName(), "WaterDepthRT");
    EXPECT_TRUE(renderer.m_waterDepth->GetColourTextures().empty());
    EXPECT_NE(renderer.m_waterDepth->GetDepthStencilTexture(), nullptr);
    // The scene view's water stage draws through the renderer's water depth pass into it.
    ASSERT_NE(renderer.m_waterDepthPass, nullptr);
    EXPECT_EQ(renderer.waterDepthPass, renderer.m_waterDepthPass.get());
    EXPECT_EQ(renderer.m_waterDepthPass->GetTarget().Get(), renderer.m_waterDepth.Get());

    ASSERT_TRUE(renderer.m_forwardLighting);
    EXPECT_EQ(renderer.m_forwardLighting->GetName(), "ForwardLighting");
    EXPECT_EQ(InternalFormat(Colour(renderer.m_forwardLighting)), GL_R11F_G11F_B10F);
    // A floating-point forward target: the post-process controller's high-dynamic-range flag is on,
    // and the particle programs read it (they keep HDR_SCALE).
    ASSERT_TRUE(renderer.m_postProcess);
    EXPECT_TRUE(renderer.m_postProcess->m_highDynamicRange);
    ASSERT_TRUE(renderer.InitParticleMaterials());
    ASSERT_TRUE(renderer.m_particles);
    // The particle renderer composites with the renderer's one full-screen quad.
    ASSERT_NE(renderer.m_fullscreenQuad, nullptr);
    EXPECT_EQ(renderer.m_particles->GetFullscreenQuad(), renderer.m_fullscreenQuad.get());
    const std::function<bool()>& hdr = renderer.m_particles->GetRenderer().Materials().m_highDynamicRange;
    ASSERT_TRUE(hdr);
    EXPECT_TRUE(hdr());
    // Flipping the flag after the materials were set up shows that the function looks at the
    // controller on each call and keeps no copy of the value.
    renderer.m_postProcess->m_highDynamicRange = false;
    EXPECT_FALSE(hdr());
    // And the haze gate of the lit particles reads the volumetric effect of the renderer's registry.
    const std::function<bool()>& haze = renderer.m_particles->GetRenderer().Materials().m_volumetricVisible;
    ASSERT_TRUE(haze);
    constexpr auto kHazeFeature = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING);
    EffectRegistry hazeRegistry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                    if (feature == kHazeFeature)
                                        return std::make_unique<VolumetricScatteringEffect>();
                                    return nullptr;
                                },
                                false};
    // The renderer's own registry pointer is remembered because the local one is put in its place.
    // The local registry is destroyed before the renderer, so the pointer must be put back before
    // the test ends.
    EffectRegistry* const ownEffects = renderer.effects;
    renderer.effects = &hazeRegistry;
    EXPECT_FALSE(haze());  // no density
    VolumetricEnvironment hazeValues;
    hazeValues.density = 20.0f;
    hazeValues.sunScatterX = 1.0f;
    static_cast<VolumetricScatteringEffect*>(hazeRegistry.GetEffect(kHazeFeature))
        ->SetEnvironmentParameters(hazeValues, 0, 0);
    EXPECT_TRUE(haze());
    // Without a registry the gate has to answer no, and not reach through the null pointer.
    renderer.effects = nullptr;
    EXPECT_FALSE(haze());
    renderer.effects = ownEffects;
    const render::Texture_OGL* depth = renderer.m_gbuffer->GetDepthStencilTexture();
    ASSERT_NE(depth, nullptr);
    // One depth texture serves both targets, so forward drawing is tested against the depth that
    // the geometry pass left.
    EXPECT_EQ(renderer.m_forwardLighting->GetDepthStencilTexture(), depth);
    EXPECT_EQ(renderer.m_forwardLighting->GetDepthStencilTexture()->GetGLName(), depth->GetGLName());

    ASSERT_TRUE(renderer.m_ssao);
    EXPECT_EQ(InternalFormat(Colour(renderer.m_ssao)), GL_R8);
    EXPECT_EQ(Colour(renderer.m_ssao)->GetDesc().samples, 1);
    EXPECT_EQ(Colour(renderer.m_ssao)->GetDesc().width, 320);
    ASSERT_TRUE(renderer.m_lightProbe);
    EXPECT_EQ(Colour(renderer.m_lightProbe)->GetDesc().width, 256);
    EXPECT_EQ(Colour(renderer.m_lightProbe)->GetDesc().height, 256);
    EXPECT_TRUE(renderer.m_viewOutput);

    // After a presented frame the forward target shares the G-buffer's depth again.
    renderer.m_forwardLighting->SetDepthStencilTexture(nullptr);
    m_context->BeginFrame(false);
    m_context->EndFrame();
    m_context->Present();
    // The renderer is told of the frame through the device. The depth was taken off the forward
    // target before the frame so that its return is visible here.
    m_device->NotifyFramePresented();
    EXPECT_EQ(renderer.m_forwardLighting->GetDepthStencilTexture(), depth);
}

TEST_F(RendererTargetsTest, CapabilityOverridesPickTheFallbackFormats)
{
    // A copy of the real capabilities with some flags cleared. The driver can still do these
    // formats, so the fallbacks below are chosen from the flags alone.
    render::DeviceCaps caps = m_device->deviceCaps;
    caps.m_renderableR11G11B10F = caps.m_renderableRGBA16F = caps.m_renderableRGBA32F = false;
    caps.m_renderableR8 = false;
    caps.m_renderableDepth32F = caps.m_renderableDepth24 = caps.m_renderableDepth24Stencil8 = false;
    Renderer renderer(Setup(&caps));
    renderer.SetRenderSize(64, 48);
    ASSERT_TRUE(renderer.CreateRenderTargets(8));
    m_context->Flush();
    EXPECT_EQ(InternalFormat(Colour(renderer.m_forwardLighting)), GL_RGBA8);
    ASSERT_TRUE(renderer.m_postProcess);
    EXPECT_FALSE(renderer.m_postProcess->m_highDynamicRange);
    // The results follow from the flags cleared above: no float colour format leaves RGBA8 for the
    // forward target, no R8 leaves RGB565 for ambient occlusion, and no 24 or 32 bit depth leaves
    // 16 bits.
    EXPECT_EQ(InternalFormat(Colour(renderer.m_ssao)), GL_RGB565);
    EXPECT_EQ(InternalFormat(renderer.m_gbuffer->GetDepthStencilTexture()), GL_DEPTH_COMPONENT16);
    // This device without multisampling: one sample.
    caps.m_GLTextureMultisample = false;
    // Eight samples are still asked for, but the frame must end up with one.
    EXPECT_TRUE(renderer.CreateRenderTargets(8));
    EXPECT_EQ(renderer.GetFrameSamples(), 1);
}

TEST_F(RendererTargetsTest, QueryPassHoldsItsSmallDepthOnlyInItsOwnMode)
{
    Renderer renderer(Setup());
    EXPECT_TRUE(renderer.SetRenderSize(640, 480));
    renderer.InitPasses();
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    ASSERT_NE(renderer.m_queryPass, nullptr);
    QueryPass& pass = *renderer.m_queryPass;
    // Every feature gets a placeholder, since the query pass is only prepared and begun here and
    // no effect has to do any work.
    EffectRegistry registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList list;
    list.m_viewports.push_back(render::Viewport{0, 0, 640, 480, 0.0f, 1.0f});
    list.m_occlusion = false;
    BucketTable tables[kBucketTableCount];

    // Own depth: "OcclusionDepth" at 320 x 240 whatever the render size, in the scene's depth format,
    // kept from frame to frame.
    pass.SetMode(1);
    pass.Prepare(renderer, registry, list, tables);
    // A counted pointer and not a bare one: it keeps the target alive after the pass lets go, and
    // it is one of the two holders counted further down.
    const kor::shared_ptr<render::RenderTarget_OGL> held = pass.GetOcclusionDepth();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetName(), "OcclusionDepth");
    EXPECT_TRUE(held->GetColourTextures().empty());
    EXPECT_EQ(pass.GetTargetWidth(), 320);
    EXPECT_EQ(pass.GetTargetHeight(), 240);
    EXPECT_EQ(held->GetDepthStencilTexture()->GetDesc().format,
              renderer.GetSceneDepthTexture()->GetDesc().format);
    render::DrawState state;
    EXPECT_TRUE(pass.Begin(state, m_context, registry, list, tables));
    // Begin has to direct the output at the small target and not at the scene's.
    EXPECT_EQ(state.m_outputState->m_renderTarget, held.Get());
    state.Release();
    pass.Prepare(renderer, registry, list, tables);
    EXPECT_EQ(pass.GetOcclusionDepth().Get(), held.Get());

    // Scene depth: the small target goes back to the pool in the next Prepare and the pass draws
    // into the scene's depth at the render size.
    pass.SetMode(2);
    pass.Prepare(renderer, registry, list, tables);
    EXPECT_FALSE(pass.GetOcclusionDepth());
    // A third holder would mean that the pass still had hold of the target after giving it back.
    EXPECT_EQ(held.UseCount(), 2);  // this test and the pool
    EXPECT_EQ(pass.GetPassTarget()->GetDepthStencilTexture(), renderer.GetSceneDepthTexture());
    EXPECT_EQ(pass.GetTargetWidth(), 640);
    m_context->Flush();
    DrawList::ClearBuckets(tables);
}

TEST_F(RendererTargetsTest, PassesHoldTheCurrentTargetsAndLetThemGoOnRelease)
{
    Renderer renderer(Setup());
    renderer.SetRenderSize(64, 48);
    renderer.InitPasses();
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    ASSERT_TRUE(renderer.m_geometryPass && renderer.m_waterDepthPass && renderer.m_ssaoPass && renderer.m_queryPass);
    EffectRegistry registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList list;
    // Already the size that the renderer is resized to below, not the 64 x 48 it starts with.
    list.m_viewports.push_back(render::Viewport{0, 0, 96, 80, 0.0f, 1.0f});
    list.m_occlusion = false;
    BucketTable tables[kBucketTableCount];
    QueryPass& query = *renderer.m_queryPass;
    query.SetMode(1);
    // Differs from the default in both directions, so the return to 320 x 240 after the resize
    // cannot go unnoticed.
    query.SetDepthSize(100, 50);

    // Remade targets go to the passes, and the query pass's own depth is back at 320 x 240.
    renderer.OnBackBufferResized({0, 0, 96, 80});
    // Remaking the targets is not enough, because each pass keeps its own pointer. One that was
    // not handed the new target would go on drawing into the old size.
    EXPECT_EQ(renderer.m_geometryPass->GetTarget(), renderer.m_gbuffer);
    EXPECT_EQ(renderer.m_waterDepthPass->GetTarget(), renderer.m_waterDepth);
    EXPECT_EQ(renderer.m_ssaoPass->GetInputTarget(), renderer.m_gbuffer);
    EXPECT_EQ(renderer.m_ssaoPass->GetOutputTarget(), renderer.m_ssao);
    EXPECT_EQ(Colour(renderer.m_geometryPass->GetTarget())->GetDesc().width, 96);
    query.Prepare(renderer, registry, list, tables);
    EXPECT_EQ(query.GetTargetWidth(), QueryPass::kDefaultWidth);
    EXPECT_EQ(query.GetTargetHeight(), QueryPass::kDefaultHeight);

    // The passes must drop their pointers too, otherwise they would keep the targets alive after
    // the renderer has released its own.
    renderer.ReleaseRenderTargets();
    EXPECT_FALSE(renderer.m_geometryPass->GetTarget());
    EXPECT_FALSE(renderer.m_waterDepthPass->GetTarget());
    EXPECT_FALSE(renderer.m_ssaoPass->GetInputTarget());
    EXPECT_FALSE(renderer.m_ssaoPass->GetOutputTarget());
    EXPECT_FALSE(query.GetOcclusionDepth());
    m_context->Flush();
    DrawList::ClearBuckets(tables);
}

TEST_F(RendererTargetsTest, ResizeRebuildsAndShutdownLeavesNoGLObject)
{
    // Bare GL names are noted, because the objects they belong to are gone by the time they are
    // looked up again.
    std::vector<GLuint> textures;
    std::vector<GLuint> framebuffers;
    {
        Renderer renderer(Setup());
        renderer.SetRenderSize(64, 48);
        ASSERT_TRUE(renderer.CreateRenderTargets(1));
        // Only the address is kept, for a comparison before the next rebuild.
        render::Texture_OGL* before = renderer.m_gbuffer->GetDepthStencilTexture();
        // A resize to the same size changes nothing; a new size rebuilds the targets.
        renderer.OnBackBufferResized({0, 0, 64, 48});
        EXPECT_EQ(renderer.m_gbuffer->GetDepthStencilTexture(), before);
        renderer.OnBackBufferResized({0, 0, 96, 80});
        EXPECT_EQ(renderer.GetRenderWidth(), 96u);
        EXPECT_EQ(Colour(renderer.m_ssao)->GetDesc().width, 96);
        // A rebuild must also renew the sharing: the forward target takes the new G-buffer depth
        // and not the one from before the resize.
        EXPECT_EQ(renderer.m_forwardLighting->GetDepthStencilTexture(), renderer.m_gbuffer->GetDepthStencilTexture());
        m_context->Flush();
        for (const auto* target : {&renderer.m_gbuffer, &renderer.m_waterDepth, &renderer.m_forwardLighting,
                                   &renderer.m_ssao, &renderer.m_lightProbe}) {
            for (render::Texture_OGL* texture : (*target)->GetColourTextures())
                textures.push_back(texture->GetGLName());
            // The shared depth is entered twice, once for the G-buffer and once for the forward
            // target. That does no harm, as each name is only asked whether it still exists.
            if ((*target)->GetDepthStencilTexture())
                textures.push_back((*target)->GetDepthStencilTexture()->GetGLName());
            framebuffers.push_back((*target)->GetFramebuffer());
        }
        for (GLuint name : textures)
            EXPECT_TRUE(glIsTexture(name)) << name;
        // Called by hand so that the members can be inspected while the renderer object still
        // exists.
        renderer.Shutdown();
        EXPECT_FALSE(renderer.m_gbuffer);
        EXPECT_TRUE(renderer.m_targetPool->GetEntries().empty());
        // The destructor's second run finds nothing to release.
    }
    // The destroyed renderer is no longer told of frames.
    m_device->NotifyFramePresented();
    // Deletions may still be waiting in the context, so it is flushed before GL is asked for the
    // names.
    m_context->Flush();
    for (GLuint name : textures)
        EXPECT_FALSE(glIsTexture(name)) << name;
    for (GLuint name : framebuffers)
        EXPECT_FALSE(glIsFramebuffer(name)) << name;
}

// GL names the driver holds among the first few thousand: textures, framebuffers, buffers.
std::vector<int> LiveGLNames()
{
    std::vector<int> live(3, 0);
    // Starts at 1 because name 0 is never an object. GL answers yes only for a name that has been
    // bound or otherwise created and not yet deleted, so names that are merely reserved are not
    // counted.
    for (GLuint name = 1; name < 4096; ++name) {
        live[0] += glIsTexture(name) ? 1 : 0;
        live[1] += glIsFramebuffer(name) ? 1 : 0;
        live[2] += glIsBuffer(name) ? 1 : 0;
    }
    return live;
}

TEST_F(RendererTargetsTest, BringUpWithTheInterfaceRendererLeavesNoGLObjectAfterShutdown)
{
    // The context's own defaults (read-back copies and the like) are made on first use and go with
    // it: both counts are taken without them.
    m_context->ReleaseDeviceObjects();
    m_context->Flush();
    const std::vector<int> before = LiveGLNames();
    // Both lists stand outside the block because the hook writes to them by reference until the
    // renderer is gone.
    std::vector<RendererMember> made;
    std::vector<RendererMember> gone;
    {
        RendererSetup setup = Setup();
        setup.interfaceRenderer = true;
        // Called with true when a member has been made and with false when it goes, so the two
        // lists record the order of construction and of destruction.
        setup.memberHook = [&](RendererMember member, bool isMade) { (isMade ? made : gone).push_back(member); };
        Renderer renderer(std::move(setup));
        ASSERT_NE(renderer.m_interface, nullptr);
        ASSERT_NE(renderer.m_interface->GetGui(), nullptr);
        ASSERT_TRUE(renderer.m_interface->HasScaler());
        EXPECT_TRUE(renderer.m_interface->GetScaler().registered);
        renderer.SetRenderSize(64, 48);
        ASSERT_TRUE(renderer.InitParticleMaterials());
        ASSERT_TRUE(renderer.CreateRenderTargets(1));
        ASSERT_TRUE(renderer.InitPasses());
        // A frame is begun before the count, so whatever it makes has to be gone at the end as
        // well.
        renderer.BeginFrame(0.016);
        m_context->Flush();
        const std::vector<int> running = LiveGLNames();
        // These two checks give the final comparison its meaning: textures and buffers really were
        // added before they were taken away.
        EXPECT_GT(running[0], before[0]);
        EXPECT_GT(running[2], before[2]);  // the 2-D renderer's index buffers among them
        renderer.Shutdown();
    }
    m_device->NotifyFramePresented();
    m_context->ReleaseDeviceObjects();
    m_context->Flush();
    // All three counts must be back exactly where they were, framebuffers included.
    EXPECT_EQ(LiveGLNames(), before);
    // With a device: the full-screen quad after the programs, the interface scaler after the 2-D
    // renderer and the binding tables, before the query batches; they go in the reverse order.
    using M = RendererMember;
    // Gives the position of a member in the order of making, or made.size() if it was never made.
    // The two assertions that follow rule out that second answer for the quad and the scaler.
    const auto at = [&made](RendererMember member) {
        return std::find(made.begin(), made.end(), member) - made.begin();
    };
    ASSERT_LT(at(M::FullscreenQuad), static_cast<std::ptrdiff_t>(made.size()));
    ASSERT_LT(at(M::InterfaceScaler), static_cast<std::ptrdiff_t>(made.size()));
    EXPECT_LT(at(M::Programs), at(M::FullscreenQuad));
    EXPECT_LT(at(M::FullscreenQuad), at(M::InterfaceRenderer));
    EXPECT_LT(at(M::InterfaceRenderer), at(M::BindingTables));
    EXPECT_LT(at(M::BindingTables), at(M::InterfaceScaler));
    EXPECT_LT(at(M::InterfaceScaler), at(M::QueryBatches));
    // Comparing whole lists covers more than the order: each member that was made must have been
    // released exactly once, and nothing may be released that was not made.
    EXPECT_EQ(gone, std::vector<RendererMember>(made.rbegin(), made.rend()));
}

TEST_F(RendererTargetsTest, HashedUploadOfTheSameBytesUploadsOnce)
{
    ContentHashCache cache;
    // Thirteen bytes, so the size handed to the upload need not be a multiple of four.
    const std::uint8_t bytes[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_TRUE(HashedConstantUpload(cache, sizeof(bytes), bytes));
    const render::BufferInterface_OGL* first = cache.GetCurrent();
    ASSERT_NE(first, nullptr);
    // Lowered by hand so that the second upload has something to renew: an entry that is found
    // again goes back to 6 frames.
    cache.m_lastEntry->framesLeft = 2;
    ASSERT_TRUE(HashedConstantUpload(cache, sizeof(bytes), bytes));
    EXPECT_EQ(cache.GetCurrent(), first);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.m_lastEntry->framesLeft, 6);
    // The same first four bytes as before but a shorter size, which must count as different
    // content and get an entry of its own.
    const std::uint8_t other[4] = {1, 2, 3, 4};
    ASSERT_TRUE(HashedConstantUpload(cache, sizeof(other), other));
    EXPECT_EQ(cache.GetEntryCount(), 2u);
    cache.ReleaseDeferred();
}

}  // namespace
}  // namespace kor::graphics

namespace kor::graphics {
namespace {

// A small staging object: the recording thread fills the values, and a command that runs later
// adds them up.
struct FrameStage {
    void Clear() { values.clear(); }
    std::vector<int> values;
};

class StagingRenderThreadTest : public render::GLDeferredTestDevice {};

// A used staging object retired by the recording thread stays alive for the frame that reads it,
// and is deleted after that frame ran.
TEST_F(StagingRenderThreadTest, RetiredObjectOutlivesTheFrameThatReadsIt)
{
    // In immediate mode there is no delay between recording and running, so the test would prove
    // nothing about lifetime.
    if (!m_context->IsDeferred())
        GTEST_SKIP() << "the driver kept the context immediate";
    StagingHolder<FrameStage> holder;
    // Written by the submitted command, which may run on another thread, and read here after the
    // flush. It is captured by reference and so has to outlive the frame.
    std::atomic<int> seen{0};
    ASSERT_TRUE(m_context->BeginFrame(false));
    holder.Get().values.assign(64, 7);
    holder.MarkUsed();
    // Taken before the reset, since Get() returns a different object afterwards. The command
    // captures only this bare pointer and does nothing itself to keep the object alive.
    FrameStage* recorded = &holder.Get();
    m_context->Submit(render::RenderCommand::FromCallable([recorded, &seen](render::RenderContext&) {
        int sum = 0;
        for (int v : recorded->values)
            sum += v;
        seen.store(sum);
    }));
    // Called after the command was submitted but before the frame has ended, so the object is
    // retired while a recorded command still refers to it.
    holder.ResetForFrame(m_context);
    EXPECT_NE(&holder.Get(), recorded);
    m_context->EndFrame();
    m_context->Present();
    m_context->Flush();
    // 64 values of 7 add up to 448. An object that had been cleared before the command ran would
    // give 0.
    EXPECT_EQ(seen.load(), 64 * 7);
}

}  // namespace
}  // namespace kor::graphics
