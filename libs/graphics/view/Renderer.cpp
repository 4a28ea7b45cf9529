/*
 * Builds, links, resizes and tears down what the scene is drawn with: worker pool, target pool,
 * passes, particles, shaders, textures and interface. The constructor makes shared objects before
 * those that take pointers to them, and the destructor first runs Shutdown, then drops the members
 * in roughly the opposite order. CreateRenderTargets picks formats from the device's abilities and
 * hands new targets to the passes, while InitPasses publishes the passes through plain pointers.
 * BeginFrame refreshes effects and textures, and ResetFrameState ages them and restores the shared
 * depth buffer.
 */
#include "graphics/view/Renderer.h"


#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "core/threadpool/ThreadPool.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/SkyBoxProgram.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/DepthDownsamplePass.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/ObjectHighlightPass.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/ReflectionPass.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/SceneParticles.h"
#include "graphics/view/LightProbes.h"
#include "graphics/view/SharedRestPose.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/WaterDepthPass.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessBlurs.h"
#include "graphics/view/postprocess/PostProcessEffects.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kRendererTexture2D = 0x0DE1;  // GL_TEXTURE_2D
// The worker priority code that asks for below-normal priority, and the nice value it maps to.
constexpr std::int32_t kBelowNormalPriorityCode = 4;
constexpr int kBelowNormalNice = 2;
// Particle definition entries reserved up front.
constexpr std::size_t kParticleDefinitionReserve = 512;
// Lines for whoever watches the renderer work, less severe than kLogInfo.
constexpr int kRendererDebugLevel = 10;

// Lowers the calling worker thread for code 4 and leaves it as it is for any other; a system that
// refuses (EPERM) leaves it too.
void SetRendererWorkerPriority(std::int32_t code)
{
    if (code != kBelowNormalPriorityCode)
        return;
    // On Linux, PRIO_PROCESS with a thread id changes that one thread only. The process id would
    // lower the main thread instead of the worker that runs this.
    const auto tid = static_cast<id_t>(::gettid());
    // A larger nice value means a lower priority. A refusal is passed over in silence and another
    // failure is logged; either way the worker carries on at its old priority.
    if (::setpriority(PRIO_PROCESS, tid, kBelowNormalNice) != 0 && errno != EPERM)
        core::Logger::Get().Write("ImmediateTP: could not lower a worker's priority", kLogWarning);
}

render::TextureDesc RendererTargetDesc(std::int32_t width, std::int32_t height, std::int32_t format,
                                       std::int32_t samples)
{
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.format = format;
    desc.samples = samples;
    desc.renderTargetAttachment = format != render::TextureFormat_None ? 1 : 0;
    return desc;
}

void SetPointClamp(render::Texture_OGL* texture)
{
    render::RenderStateLibrary* states = render::RenderStateLibrary::Get();
    if (texture && states)
        texture->SetSamplerState(states->m_samplers[1], false);
}

const char* RendererFormatName(std::int32_t format)
{
    switch (format) {
    case render::TextureFormat_RGBA32F: return "RGBA32F";
    case render::TextureFormat_RGBA16F: return "RGBA16F";
    case render::TextureFormat_R11G11B10F: return "R11F_G11F_B10F";
    case render::TextureFormat_RGBA8: return "RGBA8";
    case render::TextureFormat_D32F: return "DEPTH_COMPONENT32F";
    case render::TextureFormat_D24S8: return "DEPTH24_STENCIL8";
    case render::TextureFormat_D24: return "DEPTH_COMPONENT24";
    case render::TextureFormat_RGB565: return "RGB565";
    case render::TextureFormat_D16: return "DEPTH_COMPONENT16";
    case render::TextureFormat_R8: return "R8";
    default: return "?";
    }
}

void ReleaseDirectTarget(kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    // The GL objects are freed explicitly, because dropping this reference alone would keep them
    // alive for as long as another holder, such as a pass, still has the target.
    if (target)
        target->ReleaseGLObjects();
    target.Reset();
}

// How the depth downsample borrows the viewport constants of a registry's effect: the 48 bytes
// read, put back (uploaded again) and set for a viewport of a texture size.
ViewportLookupScaleEffect* ViewportEffectOf(EffectRegistry& registry)
{
    return dynamic_cast<ViewportLookupScaleEffect*>(
        registry.GetEffect(static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE)));
}

ViewportLookupAccess ViewportLookupAccessOf()
{
    // The block is moved as raw bytes, so the two types must stay the same size; a field added to
    // ViewportScales alone stops the build here.
    static_assert(sizeof(ViewportLookupBlock) == sizeof(ViewportScales));
    ViewportLookupAccess access;
    access.read = [](EffectRegistry& registry, ViewportLookupBlock& out) {
        const ViewportLookupScaleEffect* effect = ViewportEffectOf(registry);
        if (effect == nullptr)
            return false;
        std::memcpy(out.values, &effect->m_block, sizeof out.values);
        return true;
    };
    access.restore = [](EffectRegistry& registry, const ViewportLookupBlock& block) {
        if (ViewportLookupScaleEffect* effect = ViewportEffectOf(registry)) {
            // Both halves are needed: the copy restores the values kept on the CPU side, and the
            // upload brings the GPU's buffer back in line with them. A copy alone would leave
            // shaders reading the borrowed viewport.
            std::memcpy(&effect->m_block, block.values, sizeof block.values);
            effect->m_holder.Upload(&effect->m_block, sizeof effect->m_block);
        }
    };
    access.set = [](EffectRegistry& registry, const render::Viewport& viewport, float width, float height) {
        if (ViewportLookupScaleEffect* effect = ViewportEffectOf(registry))
            effect->SetViewport(viewport, width, height);
    };
    return access;
}

}  // namespace

bool ProgramUnits::Take(BindingSlotTable& table, std::initializer_list<std::uint32_t> ids)
{
    // Units are stored in the order of the ids, found or not, so callers can index by position.
    // With ids 14 and 15 of which only 14 is found, units holds one valid unit and one negative
    // number, and usable is false. Clearing first lets the same object be filled again.
    units.clear();
    usable = true;
    for (std::uint32_t id : ids) {
        const std::int32_t unit = table.Find(id);
        units.push_back(unit);
        usable = usable && unit >= 0;
    }
    return usable;
}

std::int32_t Renderer::ImmediateThreadCount(std::uint32_t hardwareThreads)
{
    // Half the hardware threads, counted up to 16, but at least two workers: 1 to 5 threads give
    // 2, 12 give 6, and 16 or more give 8.
    return std::max<std::int32_t>(2, static_cast<std::int32_t>(std::min<std::uint32_t>(hardwareThreads, 16) / 2));
}

std::int32_t Renderer::ChooseHdrFormat(const render::DeviceCaps& caps)
{
    // Formats are tried from the smallest texel to the largest: 4 bytes, 8, then 16. The last
    // resort is not checked and cannot hold values above 1.0, which is why CreateRenderTargets
    // turns m_highDynamicRange off for it.
    if (caps.m_renderableR11G11B10F)
        return render::TextureFormat_R11G11B10F;
    if (caps.m_renderableRGBA16F)
        return render::TextureFormat_RGBA16F;
    if (caps.m_renderableRGBA32F)
        return render::TextureFormat_RGBA32F;
    return render::TextureFormat_RGBA8;
}

std::int32_t Renderer::ChooseDepthFormat(const render::DeviceCaps& caps)
{
    // Prefers depth without stencil and takes the packed format only when neither 32-bit float nor
    // plain 24-bit depth can be rendered to. D16 is returned unchecked as the last resort, so
    // there is always a result.
    if (caps.m_renderableDepth32F)
        return render::TextureFormat_D32F;
    if (caps.m_renderableDepth24)
        return render::TextureFormat_D24;
    if (caps.m_renderableDepth24Stencil8)
        return render::TextureFormat_D24S8;
    return render::TextureFormat_D16;
}

std::int32_t Renderer::ChooseSsaoFormat(const render::DeviceCaps& caps)
{
    // One channel is enough for occlusion. The fallback costs 2 bytes a texel instead of 1, and
    // its first channel has 5 bits rather than 8.
    return caps.m_renderableR8 ? render::TextureFormat_R8 : render::TextureFormat_RGB565;
}

std::int32_t Renderer::ChooseSampleCount(const render::DeviceCaps& caps, std::int32_t requested)
{
    if (!caps.m_GLTextureMultisample)
        return 1;
    // Colour and depth textures share a framebuffer and so need one count, which the smaller limit
    // decides: asking for 8 with limits of 8 and 4 gives 4. A request of 0 or less gives 1.
    const std::int32_t limit = std::min(caps.m_maxColourTextureSamples, caps.m_maxDepthTextureSamples);
    return std::max(1, std::min(requested, limit));
}

std::int32_t Renderer::QueryModeOf(const std::vector<kor::shared_ptr<OcclusionQueryBatch>>& batches)
{
    // Gives 1 as soon as a batch held elsewhere is active and has queries, 2 when batches are held
    // but none is in that state, and 0 when the list is empty or is the sole holder of its
    // batches.
    bool held = false;
    for (const kor::shared_ptr<OcclusionQueryBatch>& batch : batches) {
        // A use count of 1 means that the list itself is the last holder, so whoever asked for the
        // batch has let it go.
        if (batch.GetControlBlock() && batch.UseCount() == 1)
            continue;
        if (batch && batch->m_active && batch->m_queries.GetCount() > 0)
            return 1;
        held = true;
    }
    return held ? 2 : 0;
}

// This form builds nothing. Being marked as shut down makes Shutdown return at once, and the empty
// m_immediateTP keeps the destructor from reporting members that were never made.
Renderer::Renderer() : DeviceResource(), DeviceListener(), m_shutDown(true) {}

void Renderer::Made(RendererMember member)
{
    if (m_setup.memberHook)
        m_setup.memberHook(member, true);
}

void Renderer::Gone(RendererMember member)
{
    if (m_setup.memberHook)
        m_setup.memberHook(member, false);
}

Renderer::Renderer(RendererSetup setup) : m_setup(std::move(setup))
{
    kind = 2;
    const std::uint32_t hardware =
        m_setup.hardwareThreads ? m_setup.hardwareThreads : std::max(1u, std::thread::hardware_concurrency());
    m_immediateTP = std::make_unique<ThreadPool>(ImmediateThreadCount(hardware), "ImmediateTP");
    workerPool = m_immediateTP.get();
    Made(RendererMember::ImmediateTP);
    // The pool must exist before the post-process controller and the SSAO pass, which take its
    // plain pointer. A pool handed in through the setup is owned by the renderer from here on.
    m_targetPool = m_setup.targetPool ? std::move(m_setup.targetPool)
                                      : std::make_unique<render::RenderTargetPool>(
                                            "GlobalRTManager", kPooledTargets, -1, m_setup.registerWithDevice);
    Made(RendererMember::TargetPool);
    m_postProcess = std::make_unique<PostProcessController>(m_targetPool.get());
    Made(RendererMember::PostProcessController);
    m_geometryPass = std::make_unique<GeometryPass>();
    Made(RendererMember::GeometryPass);
    m_waterDepthPass = std::make_unique<WaterDepthPass>();
    Made(RendererMember::WaterDepthPass);
    m_queryPass = std::make_unique<QueryPass>();
    Made(RendererMember::QueryPass);
    m_forwardPass = std::make_unique<ForwardLightingPass>();
    m_forwardPass->postProcess = m_postProcess.get();
    m_forwardPass->transparentDepthWrite = true;
    // The refraction layers: each a Gaussian blur (one pass) of the layer before.
    m_forwardPass->layerBlur = [controller = m_postProcess.get()](render::RenderContext* context,
                                                                  render::RenderTarget_OGL* to,
                                                                  render::Texture_OGL* from, float sigma,
                                                                  std::int32_t slice) {
        // The blur is looked up on every call, since it need not exist when the pass is built;
        // without a blur or a context the layer is left as it is. The captured controller stays
        // valid because the destructor drops the forward pass first.
        if (GaussianBlur* blur = controller->GetGaussianBlur(); blur != nullptr && context != nullptr)
            blur->Render(*context, to, from, sigma, 1, slice);
    };
    Made(RendererMember::ForwardLightingPass);
    m_highlightPass = std::make_unique<ObjectHighlightPass>();
    Made(RendererMember::ObjectHighlightPass);
    m_ssaoPass = std::make_unique<SSAOPass>(&m_ambientOcclusion, m_targetPool.get());
    Made(RendererMember::SsaoPass);
    m_reflectionPass = std::make_unique<ReflectionPass>();
    Made(RendererMember::ReflectionPass);
    m_depthDownsamplePass = std::make_unique<DepthDownsamplePass>();
    Made(RendererMember::DepthDownsamplePass);
    m_causticsPass = std::make_unique<CausticsPass>();
    Made(RendererMember::CausticsPass);
    m_particles = std::make_unique<SceneParticles>(m_immediateTP.get());
    particleRenderer = m_particles.get();
    m_skyProgram = std::make_unique<SkyBoxProgram>();
    m_lightProbes = std::make_unique<LightProbes>();
    lightProbes = m_lightProbes.get();
    Made(RendererMember::Programs);
    if (render::RenderDevice::Get()) {
        m_fullscreenQuad = std::make_unique<render::QuadGeometry>();
        Made(RendererMember::FullscreenQuad);
    }
    m_shaderManager = std::move(m_setup.shaderManager);
    shaders = m_shaderManager.get();
    if (shaders)
        Made(RendererMember::ShaderManager);
    Made(RendererMember::MaterialList);
    m_spriteTextures = std::make_unique<SpriteTextures_OGL>();
    // Takes the sprite textures by reference, which is why the destructor resets the manager
    // before m_spriteTextures.
    m_textureManager = std::make_unique<TextureManager>(*m_spriteTextures);
    // Held as a function so that the frame methods ask for the manager each time and a lent one
    // can take its place.
    textureManager = [this] { return m_textureManager.get(); };
    Made(RendererMember::TextureManager);
    if (m_setup.interfaceRenderer && render::RenderDevice::Get()) {
        m_interfaceDisplay = std::make_unique<DeviceScalerDisplay>();
        // Programs are linked on first use and waited for, so no frame draws with a half-built one.
        m_guiPrograms = std::make_unique<TypeTableGuiProgramSource>(true);
        // The interface is built on the display and uses the program source, so both are made
        // before it and dropped after it.
        m_interface = std::make_unique<InterfaceOwner>(*m_interfaceDisplay, m_setup.registerWithDevice, false);
        if (m_interface->CreateGui(*m_guiPrograms)) {
            Made(RendererMember::InterfaceRenderer);
        } else {
            core::Logger::Get().Write("renderer: no 2-D interface renderer; the interfaces cannot be drawn",
                                      kLogError);
            // What CreateGui managed to make is released before the object goes. With m_interface
            // empty the later steps skip the scaler, and the renderer still starts.
            m_interface->ReleaseGuiResources();
            m_interface.reset();
        }
    }
    m_textureDefinitionLoader = std::move(m_setup.textureDefinitionLoader);
    textureDefinitionLoader = m_textureDefinitionLoader.get();
    if (textureDefinitionLoader)
        Made(RendererMember::TextureDefinitionLoader);
    m_particleManager = std::make_unique<ParticleSystemManager>(m_immediateTP.get());
    m_particleManager->ReserveDefinitions(kParticleDefinitionReserve);
    Made(RendererMember::ParticleSystemManager);
    Made(RendererMember::BindingTables);
    if (m_interface && !m_interface->HasScaler()) {
        m_interface->MakeScaler();
        Made(RendererMember::InterfaceScaler);
    }
    m_queryBatches.reserve(10);
    Made(RendererMember::QueryBatches);
    context = Context();
    m_skyBox = std::make_unique<SkyBox>(*this);
    skyBox = m_skyBox.get();
    Made(RendererMember::SkyManager);
    m_effectRegistry = std::move(m_setup.effectRegistry);
    effects = m_effectRegistry.get();
    if (effects)
        Made(RendererMember::EffectRegistry);

    m_immediateTP->RunOnEachWorker([] { SetRendererWorkerPriority(kBelowNormalPriorityCode); });
    // Built here rather than by whichever thread first reads a colour.
    math::BuildColourPaletteHsl();
    math::BuildColourPaletteHsv();
    if (shaders && effects)
        shaders->SetEffectRegistry(effects);
    m_textureManager->SetReferences(&m_materials.GetRenderMaterials(), m_setup.content, m_setup.textureSource);
    const render::DeviceCaps& caps = Caps();
    m_textureUnits.Reset(caps.m_maxTextureImageUnits);
    m_uniformBindings.Reset(caps.m_maxUniformBufferBindings);
    SharedRestPose::Create();
    if (m_setup.registerWithDevice) {
        if (render::RenderDevice* device = render::RenderDevice::Get()) {
            // The two flags record what was really registered, so the destructor leaves only the
            // lists that this renderer joined.
            device->RegisterResource(this);
            DeviceResource::registered = true;
            device->AddListener(this);
            DeviceListener::registered = true;
        }
    }
    core::Logger::Get().Write("renderer: ImmediateTP has " + std::to_string(m_immediateTP->GetThreadCount()) +
                                  " workers",
                              kLogInfo);
}

Renderer::~Renderer()
{
    // Has to run before any member is dropped, since it calls into them to release their
    // resources. It does nothing if it has already been run.
    Shutdown();
    // Resets a member and reports it only if it was there, so the hook is not told of the loss of
    // something that was never made.
    const auto drop = [this](auto& member, RendererMember which) {
        if (member) {
            member.reset();
            Gone(which);
        }
    };
    // The plain pointer is cleared before its owner goes, so that it does not point at a destroyed
    // registry; the sky, shader, particle and pass pointers below follow the same order.
    effects = nullptr;
    drop(m_effectRegistry, RendererMember::EffectRegistry);
    skyBox = nullptr;
    drop(m_skyBox, RendererMember::SkyManager);
    // The batches are not held by a pointer that could be tested, so the worker pool stands in: it
    // exists only if the full constructor ran. The same test guards the binding tables and the
    // material list.
    if (m_immediateTP) {
        m_queryBatches.clear();
        Gone(RendererMember::QueryBatches);
    }
    if (m_interface && m_interface->HasScaler()) {
        m_interface->DropScaler();
        Gone(RendererMember::InterfaceScaler);
    }
    if (m_immediateTP) {
        Gone(RendererMember::BindingTables);
    }
    drop(m_particleManager, RendererMember::ParticleSystemManager);
    textureDefinitionLoader = nullptr;
    drop(m_textureDefinitionLoader, RendererMember::TextureDefinitionLoader);
    drop(m_interface, RendererMember::InterfaceRenderer);
    m_guiPrograms.reset();
    m_interfaceDisplay.reset();
    textureManager = {};
    if (m_textureManager) {
        m_textureManager.reset();
        m_spriteTextures.reset();
        Gone(RendererMember::TextureManager);
    }
    if (m_immediateTP)
        Gone(RendererMember::MaterialList);
    shaders = nullptr;
    drop(m_shaderManager, RendererMember::ShaderManager);
    drop(m_fullscreenQuad, RendererMember::FullscreenQuad);
    m_capture.reset();
    for (int i = 4; i >= 0; --i)
        m_postEffects[i].Reset();
    lightProbes = nullptr;
    particleRenderer = nullptr;
    if (m_particles || m_skyProgram || m_lightProbes) {
        m_lightProbes.reset();
        m_skyProgram.reset();
        // The particle side lends its overdraw target from the pool: it forgets the pool first.
        if (m_particles)
            m_particles->SetTargetPool(nullptr);
        m_particles.reset();
        Gone(RendererMember::Programs);
    }
    geometryPass = nullptr;
    forwardPass = nullptr;
    waterDepthPass = nullptr;
    queryPass = nullptr;
    depthDownsample = nullptr;
    ssaoPass = nullptr;
    highlightPass = nullptr;
    // The passes go in the reverse of the order they were built in, ahead of the post-process
    // controller and the target pool, whose plain pointers some of them hold.
    drop(m_causticsPass, RendererMember::CausticsPass);
    drop(m_depthDownsamplePass, RendererMember::DepthDownsamplePass);
    drop(m_reflectionPass, RendererMember::ReflectionPass);
    drop(m_ssaoPass, RendererMember::SsaoPass);
    drop(m_highlightPass, RendererMember::ObjectHighlightPass);
    drop(m_forwardPass, RendererMember::ForwardLightingPass);
    drop(m_queryPass, RendererMember::QueryPass);
    drop(m_waterDepthPass, RendererMember::WaterDepthPass);
    drop(m_geometryPass, RendererMember::GeometryPass);
    drop(m_postProcess, RendererMember::PostProcessController);
    drop(m_targetPool, RendererMember::TargetPool);
    workerPool = nullptr;
    drop(m_immediateTP, RendererMember::ImmediateTP);
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        if (DeviceListener::registered)
            device->RemoveListener(this);
        if (DeviceResource::registered)
            device->UnregisterResource(this);
    }
    DeviceListener::registered = false;
    DeviceResource::registered = false;
}

// Fills the texture unit sets of the material kinds and starts the particle side. The result
// speaks for the particle units alone: a failed set for water, terrain, models or billboards does
// not make it false.
bool Renderer::InitParticleMaterials()
{
    constexpr std::uint32_t kCausticsFeature = 25;
    // Id 9 is appended last, so positions 0 to 5 of m_waterUnits mean the same with and without
    // caustics.
    if (effects && effects->CanEnable(kCausticsFeature))
        m_waterUnits.Take(m_textureUnits, {10, 11, 12, 13, 14, 15, 9});
    else
        m_waterUnits.Take(m_textureUnits, {10, 11, 12, 13, 14, 15});
    m_terrainUnits.Take(m_textureUnits, {14, 15});
    const bool particles = m_particleUnits.Take(m_textureUnits, {14, 15});
    m_modelUnits.Take(m_textureUnits, {14, 15});
    m_billboardUnits.Take(m_textureUnits, {14, 15});
    // The light probes' display sphere, once. The particle renderer needs its units; without its
    // quad index buffer (logged) it draws nothing, and the start goes on.
    if (m_lightProbes && m_lightProbes->GetIndices().empty())
        m_lightProbes->Initialise();
    if (particles && m_particles && !m_particlesInitialised) {
        // Set before the work and kept whatever Init does, so this block runs at most once. While
        // the units are not usable the block is not entered, and a later call can still do it.
        m_particlesInitialised = true;
        m_particles->SetAtlasUnits(m_particleUnits.units[0], m_particleUnits.units[1]);
        m_particles->SetTargetPool(m_targetPool.get());
        // Asked at the time of use rather than copied, because CreateRenderTargets may change the
        // flag whenever it picks a format.
        m_particles->GetRenderer().Materials().m_highDynamicRange = [this] {
            return m_postProcess && m_postProcess->m_highDynamicRange;
        };
        // Lit particles scatter in the haze while the environment's haze shows.
        m_particles->GetRenderer().Materials().m_volumetricVisible = [this] {
            const auto* haze = effects != nullptr ? dynamic_cast<const VolumetricScatteringEffect*>(effects->GetEffect(
                                                        static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING)))
                                                  : nullptr;
            return haze != nullptr && haze->IsHazeVisibleNow(*effects);
        };
        m_particles->SetFullscreenQuad(m_fullscreenQuad.get());
        m_particles->Init(shaders, effects);
    }
    return particles;
}

// Links the passes once, then builds the post effects. It returns false without a post-process
// controller or when an effect could not be made, but such a failure does not stop the remaining
// ones.
bool Renderer::InitPasses()
{
    if (!m_postProcess)
        return false;
    // The passes get their GL side and are linked for the scene views, once.
    if (m_geometryPass && !geometryPass) {
        m_forwardPass->SetEnabled(true);
        m_highlightPass->InitBlur();
        m_reflectionPass->SetEnabled(true);
        m_depthDownsamplePass->CreateVertexLayout();
        m_depthDownsamplePass->SetViewportLookupAccess(ViewportLookupAccessOf());
        // Targets made before this call are picked up here; if there are none yet, the passes get
        // empty pointers and CreateRenderTargets supplies the real ones later.
        m_geometryPass->SetTarget(m_gbuffer);
        m_waterDepthPass->SetTarget(m_waterDepth);
        m_highlightPass->SetMainTarget(m_forwardLighting);
        m_ssaoPass->SetInputTarget(m_gbuffer);
        m_ssaoPass->SetOutputTarget(m_ssao);
        // This pointer is also the mark that linking is done: the block runs only while it is
        // null.
        geometryPass = m_geometryPass.get();
        waterDepthPass = m_waterDepthPass.get();
        queryPass = m_queryPass.get();
        forwardPass = m_forwardPass.get();
        highlightPass = m_highlightPass.get();
        ssaoPass = m_ssaoPass.get();
        depthDownsample = m_depthDownsamplePass.get();
    }
    bool ok = m_postProcess->CreateEffects();
    const LuminanceAdaptation* adaptation = m_postProcess->GetLuminanceAdaptation();
    m_postEffects[0] =
        kor::MakeShared<ToneMapBloomEffect>(adaptation ? adaptation->GetEncoding() : LuminanceEncoding_Float);
    m_postEffects[1] = kor::MakeShared<FxaaEffect>();
    m_postEffects[2] = kor::MakeShared<OutlineAndShadowEffect>();
    const kor::shared_ptr<EquirectangularEffect> equirectangular = kor::MakeShared<EquirectangularEffect>();
    m_postEffects[3] = equirectangular;
    m_postEffects[4] = kor::MakeShared<DepthOfFieldEffect>();
    for (int i = 0; i < 5; ++i) {
        // CreateResources stands left of the &&, so it runs for every effect even after an earlier
        // one failed. Only slot 0, the tone mapping with bloom, starts enabled.
        ok = m_postEffects[i]->CreateResources() && ok;
        m_postEffects[i]->m_enabled = i == 0;
    }
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_postEffects)
        m_postProcess->AddEffect(effect);
    const render::DeviceCaps& caps = Caps();
    // The same three checks that ChooseHdrFormat makes: the argument is true exactly when it would
    // choose something other than RGBA8.
    m_postSettings.Reset(m_postProcess.get(),
                         caps.m_renderableR11G11B10F || caps.m_renderableRGBA16F || caps.m_renderableRGBA32F);
    // No sunlight-shadow effect takes a distance yet: the capture keeps its value to itself.
    m_capture = std::make_unique<EquirectangularCapture>(
        m_targetPool.get(), &m_postSettings, equirectangular,
        [this] {
            return std::pair<std::int32_t, std::int32_t>(static_cast<std::int32_t>(GetRenderWidth()),
                                                         static_cast<std::int32_t>(GetRenderHeight()));
        },
        EquirectangularCapture::ShadowDistance{});
    core::Logger::Get().Write("renderer: post effects " + m_postProcess->DescribeOrder() + " (tone mapping on)",
                              kLogInfo);
    return ok;
}

const render::DeviceCaps& Renderer::Caps() const { return m_setup.caps ? *m_setup.caps : render::CapsOrNone(); }

render::RenderContext* Renderer::Context() const
{
    return m_setup.context ? m_setup.context : render::MainContext();
}

// Applies the render scale, stores the size and tells whether it changed; recreating the targets
// is left to the caller. An input of 1281 x 721 at scale 0.5 is stored as 640 x 360, the fractions
// cut off.
bool Renderer::SetRenderSize(std::uint32_t width, std::uint32_t height)
{
    float scale = GetRenderScale();
    // A factor of 0 or below would collapse the world to one pixel: it counts as 1.
    if (!(scale > 0.0f))
        scale = 1.0f;
    if (scale != 1.0f) {
        width = static_cast<std::uint32_t>(static_cast<float>(width) * scale);
        height = static_cast<std::uint32_t>(static_cast<float>(height) * scale);
    }
    // Keeps an empty window or a tiny scale from giving a size of 0, which CreateRenderTargets
    // refuses.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (width == GetRenderWidth() && height == GetRenderHeight())
        return false;
    m_renderWidth.store(width, std::memory_order_relaxed);
    m_renderHeight.store(height, std::memory_order_relaxed);
    return true;
}

// Chooses formats and sample count, builds the frame targets and hands them to the passes. The
// G-buffer has to come before the forward target, which borrows its depth. With a size of 0 or
// without a target pool it returns false and changes nothing.
bool Renderer::CreateRenderTargets(std::int32_t requestedSamples)
{
    const render::DeviceCaps& caps = Caps();
    const std::int32_t hdrFormat = ChooseHdrFormat(caps);
    const std::int32_t depthFormat = ChooseDepthFormat(caps);
    const auto width = static_cast<std::int32_t>(GetRenderWidth());
    const auto height = static_cast<std::int32_t>(GetRenderHeight());
    if (width == 0 || height == 0 || !m_targetPool)
        return false;
    const std::int32_t samples = ChooseSampleCount(caps, requestedSamples);
    render::TextureDesc depth = RendererTargetDesc(width, height, depthFormat, samples);
    const render::TextureDesc colour = RendererTargetDesc(width, height, render::TextureFormat_RGBA8, samples);
    render::TextureDesc noDepth = RendererTargetDesc(0, 0, render::TextureFormat_None, 1);

    m_gbuffer = kor::MakeShared<render::RenderTarget_OGL>();
    const render::TextureDesc gbufferColours[4] = {colour, colour, colour, colour};
    m_gbuffer->Initialise("GBufferNormalDepth", kRendererTexture2D, gbufferColours,
                          std::min<std::uint32_t>(m_gbufferColourCount, 4), depth, 0);
    for (render::Texture_OGL* texture : m_gbuffer->GetColourTextures())
        SetPointClamp(texture);
    SetPointClamp(m_gbuffer->GetDepthStencilTexture());
    m_gbuffer->SetFlags(m_gbuffer->GetFlags() | 1);
    if (m_geometryPass)
        m_geometryPass->SetTarget(m_gbuffer);

    m_waterDepth = kor::MakeShared<render::RenderTarget_OGL>();
    m_waterDepth->Initialise("WaterDepthRT", kRendererTexture2D, nullptr, 0, depth, 0);
    SetPointClamp(m_waterDepth->GetDepthStencilTexture());
    if (m_waterDepthPass)
        m_waterDepthPass->SetTarget(m_waterDepth);
    if (m_queryPass) {
        // The query pass has its own fixed depth size, so its old targets are dropped and the
        // default size is set whatever the render size is.
        m_queryPass->DropTargets();
        m_queryPass->SetDepthSize(QueryPass::kDefaultWidth, QueryPass::kDefaultHeight);
    }

    m_forwardLighting = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc hdr = colour;
    hdr.format = hdrFormat;
    if (m_postProcess)
        m_postProcess->m_highDynamicRange = hdrFormat != render::TextureFormat_RGBA8;
    m_forwardLighting->Initialise("ForwardLighting", kRendererTexture2D, &hdr, 1, noDepth, 0);
    // Shares the G-buffer's depth instead of having its own, so forward drawing is tested against
    // the depth already there. Size and sample count must match for that, which holds because both
    // descriptions are built from the same values.
    if (m_forwardLighting->GetDepthStencilTexture() != m_gbuffer->GetDepthStencilTexture())
        m_forwardLighting->SetDepthStencilTexture(m_gbuffer->GetDepthStencilTexture());

    render::TextureDesc probeColour = RendererTargetDesc(kLightProbeSize, kLightProbeSize,
                                                         render::TextureFormat_RGBA8, samples);
    const render::TextureDesc probeDepth = RendererTargetDesc(kLightProbeSize, kLightProbeSize, depthFormat, samples);
    // Given back before the next one is acquired, so that recreating the targets does not keep two
    // probe targets taken from the pool.
    m_targetPool->Release(m_lightProbe);
    m_lightProbe = m_targetPool->Acquire("LightProbe", kRendererTexture2D, &probeColour, 1, probeDepth, 1, true);

    const render::TextureDesc ssaoColour = RendererTargetDesc(width, height, ChooseSsaoFormat(caps), 1);
    m_targetPool->Release(m_ssao);
    m_ssao = m_targetPool->Acquire("SSAO", kRendererTexture2D, &ssaoColour, 1, noDepth, 0, true);

    if (m_ssaoPass) {
        m_ssaoPass->SetInputTarget(m_gbuffer);
        m_ssaoPass->SetOutputTarget(m_ssao);
    }
    if (m_highlightPass)
        m_highlightPass->SetMainTarget(m_forwardLighting);
    for (const auto* target : {&m_ssao, &m_forwardLighting}) {
        if (*target) {
            for (render::Texture_OGL* texture : (*target)->GetColourTextures())
                SetPointClamp(texture);
        }
    }
    SetPointClamp(m_forwardLighting->GetDepthStencilTexture());

    m_viewOutput = kor::MakeShared<render::RenderTarget_OGL>();
    // The count after clamping, which a resize passes back in as its request; with the same
    // limits, clamping it again gives the same number.
    m_frameSamples = samples;
    core::Logger::Get().Write("renderer: targets " + std::to_string(width) + "x" + std::to_string(height) +
                                  ", forward " + RendererFormatName(hdrFormat) + ", depth " +
                                  RendererFormatName(depthFormat) + ", SSAO " +
                                  RendererFormatName(ChooseSsaoFormat(caps)) + ", " + std::to_string(samples) +
                                  " sample(s)",
                              kLogInfo);
    // From here on there are targets to free, so Shutdown does its work again even if it ran
    // before.
    m_shutDown = false;
    return true;
}

render::Texture_OGL* Renderer::GetSceneDepthTexture() const
{
    // Both targets are set up with the same depth texture, so the forward one is only a fallback
    // for when there is no G-buffer. Null means that neither target exists.
    if (m_gbuffer)
        return m_gbuffer->GetDepthStencilTexture();
    if (m_forwardLighting)
        return m_forwardLighting->GetDepthStencilTexture();
    return nullptr;
}

// Frees what CreateRenderTargets made and leaves the passes with empty targets. Those the renderer
// built itself are freed directly, while the SSAO, probe and icon targets were taken from the pool
// and go back to it.
void Renderer::ReleaseRenderTargets()
{
    if (m_geometryPass)
        m_geometryPass->SetTarget({});
    if (m_waterDepthPass)
        m_waterDepthPass->SetTarget({});
    if (m_queryPass)
        m_queryPass->DropTargets();
    // Goes before the G-buffer, whose depth texture it has attached.
    ReleaseDirectTarget(m_forwardLighting);
    ReleaseDirectTarget(m_gbuffer);
    ReleaseDirectTarget(m_waterDepth);
    if (m_ssaoPass) {
        m_ssaoPass->SetInputTarget({});
        m_ssaoPass->SetOutputTarget({});
    }
    if (m_highlightPass)
        m_highlightPass->SetMainTarget({});
    if (m_targetPool)
        m_targetPool->Release(m_ssao);
    ReleaseDirectTarget(m_viewOutput);
    if (m_targetPool) {
        m_targetPool->Release(m_lightProbe);
        for (auto& icon : m_itemIcons)
            m_targetPool->Release(icon);
        // Comes last, once the SSAO, probe and icon targets are back in the pool and can be
        // trimmed with the rest.
        m_targetPool->Trim(true);
    }
}

void Renderer::Shutdown()
{
    // Makes a repeated call do nothing, so an explicit Shutdown can be followed by the
    // destructor's. CreateRenderTargets clears the mark.
    if (m_shutDown)
        return;
    m_shutDown = true;
    render::RenderContext* ctx = Context();
    // The steps in their fixed order; members that later work adds release in theirs.
    auto step = [](int number, const char* what) {
        core::Logger::Get().Write("renderer shutdown " + std::to_string(number) + "/12: " + what,
                                  kRendererDebugLevel);
    };
    step(1, "object-highlight resources");
    if (m_highlightPass)
        m_highlightPass->ReleaseResources();
    SharedRestPose::Delete();
    step(2, "graphics shutdown callbacks and the shared rest pose");
    m_queryBatches.clear();
    m_materials.FreeDefinitions();
    if (ctx)
        ctx->Flush();
    step(3, "particle systems and query batches emptied, render context flushed");
    if (m_particles)
        m_particles->Release(ctx);
    if (m_shaderManager)
        m_shaderManager->Shutdown();
    if (m_particleManager)
        m_particleManager->Shutdown();
    if (m_interface)
        m_interface->ReleaseGuiResources();
    step(4, "particle manager, texture definitions, interface batch, materials and programs");
    step(5, "effect objects");
    if (m_skyBox)
        m_skyBox->Shutdown();
    step(6, "sky maps");
    // A texture manager lent from outside may outlive this renderer: it places nothing from the
    // list after this. The own one lets its textures, sprite pages and atlases go.
    TextureManager* textures = textureManager ? textureManager() : nullptr;
    // Only a list that is still this renderer's own is taken away; a manager already pointed at
    // another list keeps it.
    if (textures && textures != m_textureManager.get() &&
        &textures->GetMaterialDefinitions() == &m_materials.GetRenderMaterials())
        textures->SetMaterialDefinitions(nullptr);
    if (m_textureManager) {
        m_textureManager->GetTextureCache().Clear();
        m_textureManager->GetCubeCache().Clear();
        m_textureManager->GetDataCache().Clear();
        m_textureManager->GetSpriteCache().Clear();
        m_textureManager->ReleaseAtlases();
    }
    step(7, "texture caches and atlases");
    // The capture was given the equirectangular effect, the settings and the target pool, so it
    // goes before the effects release their resources.
    m_capture.reset();
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_postEffects) {
        if (effect)
            effect->ReleaseResources();
    }
    if (m_postProcess)
        m_postProcess->Shutdown();
    step(8, "post-process effects and controller");
    if (m_skyProgram)
        m_skyProgram->Release();
    // Receives the pool, so it has to run before ReleaseRenderTargets trims it.
    if (m_lightProbes)
        m_lightProbes->Release(m_targetPool.get());
    step(9, "scene programs");
    ReleaseRenderTargets();
    step(10, "frame render targets");
    step(11, "scene-node pool, palettes and primitive shaders");
    if (ctx)
        ctx->Flush();
    step(12, "render context flushed");
}

void Renderer::BeginFrame(double frameSeconds)
{
    m_frameSeconds = frameSeconds;
    m_queryMode = QueryModeOf(m_queryBatches);
    if (m_queryPass)
        m_queryPass->SetMode(m_queryMode);
    if (effects)
        effects->UpdateAll();
    if (TextureManager* textures = textureManager ? textureManager() : nullptr) {
        // Set again every frame, since the manager may be a lent one that was not given this list
        // by the constructor.
        textures->SetMaterialDefinitions(&m_materials.GetRenderMaterials());
        textures->UpdateFrame();
    }
}

void Renderer::Update()
{
    m_materials.Update();
    if (TextureManager* textures = textureManager ? textureManager() : nullptr)
        textures->Update();
    TextureDefinitionTable& textures = TextureDefinitionTable::Get();
    if (textureDefinitionLoader)
        textures.BuildFrom(*textureDefinitionLoader);
    if (shaders && m_setup.stepShaderPreload)
        shaders->PreloadStep();
    // Reported once, and only when both sides have something: the materials are ready and at least
    // one texture definition is there. Until then the check repeats on each call.
    if (!m_materialsReported && m_materials.IsReady() && textures.GetCount() > 0) {
        m_materialsReported = true;
        core::Logger::Get().Write("materials: " + std::to_string(m_materials.GetTotalLoaded()) + " loaded, " +
                                      std::to_string(m_materials.GetConvertedCount()) +
                                      " render materials; texture definitions: " + std::to_string(textures.GetCount()),
                                  kLogInfo);
    }
}

void Renderer::ResetFrameState()
{
    for (const kor::shared_ptr<OcclusionQueryBatch>& batch : m_queryBatches) {
        // Skips batches that only this list still holds, the same test as in QueryModeOf, so their
        // queries are not retained for another frame.
        if (!batch || batch.UseCount() == 1)
            continue;
        for (std::uint32_t i = 0; i < batch->m_queries.GetCount(); ++i) {
            if (kor::shared_ptr<render::GpuQuery> query = batch->m_queries.Get(i))
                query->RetainForFrame();
        }
    }
    if (effects)
        effects->AgeAll();
    if (m_lightProbes)
        m_lightProbes->Age();
    if (m_particles)
        m_particles->OnFrameEnd();
    // Undoes a change of depth attachment made during the frame, so the next one again shares the
    // G-buffer's depth.
    if (m_gbuffer && m_forwardLighting)
        m_forwardLighting->SetDepthStencilTexture(m_gbuffer->GetDepthStencilTexture());
}

void Renderer::OnBackBufferResized(const render::DeviceRect& rect)
{
    if (!m_followResize)
        return;
    // The right and bottom edges serve as width and height, so the rectangle is taken to start at
    // 0, 0. Negative edges become 0 here, and SetRenderSize raises a 0 to 1.
    std::uint32_t width = static_cast<std::uint32_t>(std::max(rect.right, 0));
    std::uint32_t height = static_cast<std::uint32_t>(std::max(rect.bottom, 0));
    if (m_setup.drawableSize)
        m_setup.drawableSize(width, height);
    // An event that leaves the scaled size as it was ends here, which spares the costly rebuild of
    // the targets.
    if (!SetRenderSize(width, height))
        return;
    core::Logger::Get().Write("renderer: render size " + std::to_string(GetRenderWidth()) + "x" +
                                  std::to_string(GetRenderHeight()) + " after a resize; targets recreated",
                              kLogInfo);
    // The old targets are released first, so that the old and the new set do not take up memory
    // together.
    ReleaseRenderTargets();
    CreateRenderTargets(m_frameSamples);
}

}  // namespace kor::graphics
