#pragma once

#include "core/SharedPtr.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/MaterialList.h"
#include "graphics/view/TextureDefinitions.h"
#include "graphics/view/postprocess/PostProcessSettings.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/rendertargets/RenderTargetPool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kor {
class Kx5Client;
class ThreadPool;
}  // namespace kor

namespace kor::render {
class DrawState;
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class Texture_OGL;
struct DeviceCaps;
}  // namespace kor::render

namespace kor::graphics {

class ParticleSystemManager;
class SceneParticles;
class EquirectangularCapture;
class PostProcessController;
class PostProcessEffect;
class DepthDownsamplePass;
class EffectRegistry;
class FullscreenPass;
class ForwardLightingPass;
class GeometryPass;
class CausticsPass;
class WaterDepthPass;
class QueryPass;
class ObjectHighlightPass;
class ReflectionPass;
class SSAOPass;
class BillboardProgram;
class ModelProgram;
class RenderList;
class TerrainProgram;
class WaterProgram;
class ScenePass;
class ShaderManager;
class LightProbes;
class SkyBox;
class SkyBoxProgram;
class GuiProgramSource;
class InterfaceOwner;
class ScalerDisplay;
class SpriteTextures_OGL;
class TextureDataProvider;
class TextureManager;

// The renderer's members in declaration order, which is the order they are made in; they go in the
// reverse order. The set-up's member hook hears of each owned one as it is made and as it goes.
enum class RendererMember : std::uint8_t {
    ContentClient,
    ArchiveTable,
    RenderSize,
    FollowResize,
    ClipRect,
    FrameSamples,
    GBufferColourCount,
    ImmediateTP,
    TargetPool,
    PostProcessController,
    GeometryPass,
    WaterDepthPass,
    QueryPass,
    ForwardLightingPass,
    ObjectHighlightPass,
    SsaoPass,
    ReflectionPass,
    DepthDownsamplePass,
    CausticsPass,
    Programs,
    FrameUpdatables,
    FrameTargets,
    PostSettings,
    PostEffects,
    AmbientOcclusionTuning,
    FullscreenQuad,
    ShaderManager,
    MaterialList,
    TextureManager,
    InterfaceRenderer,
    TextureDefinitionLoader,
    ParticleSystemManager,
    BindingTables,
    InterfaceScaler,
    QueryBatches,
    SkyManager,
    EffectRegistry,
    Count
};
static_assert(static_cast<int>(RendererMember::Count) == 37);

// A renderer that draws its own share of every whole-bucket draw of a pass (the particles).
class BucketDrawExtra {
public:
    virtual ~BucketDrawExtra() = default;
    virtual void DrawPass(render::RenderContext* context, render::DrawState& drawState, const RenderList& list,
                          std::uint32_t passType, EffectRegistry& registry) = 0;
};

// A batch of occlusion queries the renderer hands out to scene objects.
struct OcclusionQueryBatch {
    bool m_active = false;
    render::GpuQuerySet m_queries;
};

// The ambient-occlusion pass's tuning values, as the renderer starts them.
struct AmbientOcclusionTuning {
    float hbaoRadius = 250.0f;
    float hbaoAngleBias = 0.1f;
    float ssaoRadiusScale = 0.14f;
    float ssaoRadius = 150.0f;
    float ssaoDepthBias = 0.0005f;
    float ssaoIntensity = 48.0f;
    float hbaoPower = 2.75f;
    bool blurEnabled = true;
    float secondHbaoRadius = 750.0f;
    float secondHbaoAngleBias = 0.1f;
    float secondHbaoPower = 2.0f;
    std::int32_t unusedCount = 8;  // read by nothing
    float blurSharpness = 0.1f;
    float unusedZero = 0.0f;  // read by nothing
    float unusedLast = 0.8f;  // read by nothing
};

// The texture units a scene program samples from, one per slot id.
struct ProgramUnits {
    // Takes the unit of every id from the table; false when one found no free unit (-1): the
    // program then has no usable unit set and cannot draw.
    bool Take(BindingSlotTable& table, std::initializer_list<std::uint32_t> ids);
    std::vector<std::int32_t> units;
    bool usable = false;
};

// The renderer's viewport rectangle: what the view being drawn covers.
struct ViewportRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ViewportRect&) const = default;
};

// What the renderer takes from outside; every member has a default.
struct RendererSetup {
    // Hardware threads the worker pool is sized from; 0: the machine's.
    std::uint32_t hardwareThreads = 0;
    // The capabilities formats and sample counts are chosen from; null: the render device's.
    const render::DeviceCaps* caps = nullptr;
    // The render context GL work goes to; null: the render device's main context.
    render::RenderContext* context = nullptr;
    // The window's render-scale factor; empty: the renderer's own factor (SetRenderScale).
    std::function<float()> renderScale;
    // The drawable's size a back-buffer resize follows; empty: the context's back buffer.
    std::function<void(std::uint32_t& width, std::uint32_t& height)> drawableSize;
    // Register with the render device (when one exists) for resizes and presented frames.
    bool registerWithDevice = true;
    // Update builds one program of the shader preload list; off where another step builds them.
    bool stepShaderPreload = true;
    // Objects the renderer takes over (owns from then on) instead of making or going without:
    // the render-target pool, the program manager and the effect registry.
    std::unique_ptr<render::RenderTargetPool> targetPool;
    std::unique_ptr<ShaderManager> shaderManager;
    std::unique_ptr<EffectRegistry> effectRegistry;
    std::unique_ptr<TextureDefinitionLoader> textureDefinitionLoader;
    // What the texture manager reads its content through (not owned; null: it loads nothing until
    // set). Both must outlive the renderer.
    Kx5Client* content = nullptr;
    TextureDataProvider* textureSource = nullptr;
    // Make the 2-D interface renderer and its scaler over the render device's back buffer (needs a
    // render device; without one, or when its resources cannot be made, there is none).
    bool interfaceRenderer = false;
    // Told of each owned member as it is made (true) and as it goes (false); may be empty.
    std::function<void(RendererMember member, bool made)> memberHook;
};

// The one object that owns what the scene renderer needs across frames: the worker pool
// "ImmediateTP", the render-target pool "GlobalRTManager", the post-processing controller, the scene
// passes, the particle renderer and manager, the shader manager, the material list, the texture
// manager, the 2-D interface renderer, the texture definitions' loader, the binding tables, the query
// batches, the sky manager, the effect registry and the frame render targets; it rebuilds the targets
// when the back buffer is resized. The passes and lists read the links below. A default-made
// renderer owns nothing and only carries the links. Main thread.
class Renderer final : public render::DeviceResource, public render::DeviceListener {
public:
    // Workers of "ImmediateTP": min(hardware threads, 16) / 2, at least 2.
    static std::int32_t ImmediateThreadCount(std::uint32_t hardwareThreads);
    // Format choices of the frame targets (TextureFormat codes) and the frame sample count.
    static std::int32_t ChooseHdrFormat(const render::DeviceCaps& caps);
    // The HDR colour format of this renderer's device.
    std::int32_t GetHdrFormat() const { return ChooseHdrFormat(Caps()); }
    static std::int32_t ChooseDepthFormat(const render::DeviceCaps& caps);
    static std::int32_t ChooseSsaoFormat(const render::DeviceCaps& caps);
    static std::int32_t ChooseSampleCount(const render::DeviceCaps& caps, std::int32_t requested);
    // 1 when a batch someone else holds is active with queries, else 2 when one is held elsewhere,
    // else 0. A batch is held elsewhere when it has no control block or its use count is not 1.
    static std::int32_t QueryModeOf(const std::vector<kor::shared_ptr<OcclusionQueryBatch>>& batches);
    // The side and size of the light-probe target.
    static constexpr std::int32_t kLightProbeSize = 256;
    static constexpr std::uint32_t kPooledTargets = 128;

    Renderer();
    explicit Renderer(RendererSetup setup);
    // Shutdown, then the members in reverse order.
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Render size: the drawable's size times the window's render-scale factor (0 or below counts
    // as 1), truncated; 0 becomes 1. False when it equals the stored size.
    bool SetRenderSize(std::uint32_t width, std::uint32_t height);
    // The factor SetRenderSize applies when the set-up gives none (the game's render-scale option);
    // the next SetRenderSize takes it.
    void SetRenderScale(float scale) { m_renderScale = scale; }
    float GetRenderScale() const { return m_setup.renderScale ? m_setup.renderScale() : m_renderScale; }
    // Any thread (reports read it).
    std::uint32_t GetRenderWidth() const { return m_renderWidth.load(std::memory_order_relaxed); }
    std::uint32_t GetRenderHeight() const { return m_renderHeight.load(std::memory_order_relaxed); }
    // (Re)creates the frame targets at the render size; false (nothing made) while it is 0 x 0.
    bool CreateRenderTargets(std::int32_t requestedSamples);
    void ReleaseRenderTargets();
    // Bring-up after the render size: the programs' texture units (the particle renderer's must all
    // be found), then the targets, then the post-process effects. Each false on failure.
    bool InitParticleMaterials();
    bool InitPasses();
    // Releases every GPU-side object; a second run finds nothing left to release.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }

    // Frame upkeep: the query mode of the query pass, the effects' per-frame update and the texture
    // manager's frame step (atlas loads and uploads, sprite retries, cache expiry); the frame's time
    // in seconds is kept for the views.
    void BeginFrame(double frameSeconds);
    double GetFrameSeconds() const { return m_frameSeconds; }
    // The frame-time record: the client frame's start on a monotonic clock, in nanoseconds.
    void SetFrameTimeNs(std::int64_t nanoseconds) { m_frameTimeNs = nanoseconds; }
    std::int64_t GetFrameTimeNs() const { return m_frameTimeNs; }
    // Per client frame: one queued shader preload built (when the set-up asks for it); the material
    // definitions loaded and converted once their group is held, and the texture definition table
    // built once its loader has the records.
    void Update();
    // After a presented frame: effects' buffer reset, query batches retired, depth re-shared.
    void ResetFrameState();
    void OnBackBufferResized(const render::DeviceRect& rect) override;
    void OnFramePresented() override { ResetFrameState(); }

    // The depth attachment of "GBufferNormalDepth", else of "ForwardLighting", as the calling
    // thread sees it; null when neither exists.
    render::Texture_OGL* GetSceneDepthTexture() const;

    std::int32_t GetFrameSamples() const { return m_frameSamples; }
    std::int32_t GetQueryMode() const { return m_queryMode; }
    double m_frameSeconds = 0.0;
    std::int64_t m_frameTimeNs = 0;
    bool m_followResize = true;

    // ---- links the passes, lists and effects read ----
    render::RenderContext* context = nullptr;     // not owned; null: no GL work
    BucketDrawExtra* particleRenderer = nullptr;  // not owned; may be null
    // The client's frame number, which tells how old an occlusion buffer is.
    std::uint32_t frameNumber = 0;
    // Shader programs made so far: program numbers in draw keys lie below it.
    std::uint32_t programCount = 0;
    ShaderManager* shaders = nullptr;                 // null: nothing that needs a program draws
    EffectRegistry* effects = nullptr;                // null: no effect upkeep
    DepthDownsamplePass* depthDownsample = nullptr;  // not owned; null: no occlusion depth is requested
    ThreadPool* workerPool = nullptr;                // null: occlusion reprojection runs inline
    // The passes the occlusion source is chosen from (not owned; null: none).
    ScenePass* geometryPass = nullptr;
    ScenePass* forwardPass = nullptr;
    // The further passes of a scene view's stages (not owned; null: the stage draws without them).
    FullscreenPass* waterDepthPass = nullptr;
    FullscreenPass* ssaoPass = nullptr;
    FullscreenPass* highlightPass = nullptr;
    FullscreenPass* queryPass = nullptr;
    // Draw the mesh groups' billboard items and the primitives' model items (not owned; null:
    // those items draw nothing).
    BillboardProgram* billboardProgram = nullptr;
    ModelProgram* modelProgram = nullptr;
    // Draws the terrain patches' draw calls (not owned; null: they draw nothing).
    TerrainProgram* terrainProgram = nullptr;
    // Draws the water patches' draw calls (not owned; null: they draw nothing).
    WaterProgram* waterProgram = nullptr;
    // The skies by environment key with their "SkyBoxMap" targets (owned below; null: no sky).
    SkyBox* skyBox = nullptr;
    // The light probes' capture pool and developer display (owned below).
    LightProbes* lightProbes = nullptr;
    // The rectangle of the view being drawn; a scene view sets it for its main stage.
    ViewportRect viewportRect;
    // The texture definitions' loader (the owned one unless replaced; null: the table is not built).
    TextureDefinitionLoader* textureDefinitionLoader = nullptr;
    // The texture manager whose atlases and caches the frame upkeep steps and which places
    // materials from this renderer's list: the owned one unless replaced (empty or null: none).
    std::function<TextureManager*()> textureManager;

    // ---- owned, in construction order (RendererMember); destroyed in the reverse order ----
    std::unique_ptr<ThreadPool> m_immediateTP;
    std::unique_ptr<render::RenderTargetPool> m_targetPool;
    std::unique_ptr<PostProcessController> m_postProcess;
    // The scene passes, made with the renderer; InitPasses gives them their GL side and links them above.
    std::unique_ptr<GeometryPass> m_geometryPass;
    std::unique_ptr<WaterDepthPass> m_waterDepthPass;
    std::unique_ptr<QueryPass> m_queryPass;
    std::unique_ptr<ForwardLightingPass> m_forwardPass;
    // The highlight outlines and silhouettes, composited over the game view after post-processing.
    std::unique_ptr<ObjectHighlightPass> m_highlightPass;
    // The ambient-occlusion pass: reads "GBufferNormalDepth", writes "SSAO".
    std::unique_ptr<SSAOPass> m_ssaoPass;
    // Run by the world view's water reflection (none is built yet).
    std::unique_ptr<ReflectionPass> m_reflectionPass;
    // Reduces a scene pass's depth into its occlusion read-back (linked as depthDownsample).
    std::unique_ptr<DepthDownsamplePass> m_depthDownsamplePass;
    std::unique_ptr<CausticsPass> m_causticsPass;
    // The particle renderer (sorting on "ImmediateTP"), linked as particleRenderer and the one
    // per-frame updatable; completed by InitParticleMaterials.
    std::unique_ptr<SceneParticles> m_particles;
    // The sky quad's program.
    std::unique_ptr<SkyBoxProgram> m_skyProgram;
    // The light probes' capture pool and developer display.
    std::unique_ptr<LightProbes> m_lightProbes;
    kor::shared_ptr<render::RenderTarget_OGL> m_gbuffer;
    kor::shared_ptr<render::RenderTarget_OGL> m_waterDepth;
    kor::shared_ptr<render::RenderTarget_OGL> m_ssao;
    kor::shared_ptr<render::RenderTarget_OGL> m_forwardLighting;
    kor::shared_ptr<render::RenderTarget_OGL> m_viewOutput;
    kor::shared_ptr<render::RenderTarget_OGL> m_itemIcons[4];
    kor::shared_ptr<render::RenderTarget_OGL> m_lightProbe;
    // The post-process settings records; the top one is in force (reset by InitPasses).
    PostProcessSettingsStack m_postSettings;
    // Post-process effects: tone mapping, FXAA, outline and shadow, equirectangular, depth of field.
    kor::shared_ptr<PostProcessEffect> m_postEffects[5];
    // The 360-degree capture the console toggles (made by InitPasses).
    std::unique_ptr<EquirectangularCapture> m_capture;
    AmbientOcclusionTuning m_ambientOcclusion;
    // The full-screen quad the particle renderer composites with (made only with a render device).
    std::unique_ptr<render::QuadGeometry> m_fullscreenQuad;
    std::unique_ptr<ShaderManager> m_shaderManager;
    // The render materials by id; its loader is the client's (MaterialList::SetLoader).
    MaterialList m_materials;
    // Textures, cube maps, decoded data, material atlases and the interface sprite cache; places
    // the materials of the list above. Linked as textureManager.
    std::unique_ptr<SpriteTextures_OGL> m_spriteTextures;
    std::unique_ptr<TextureManager> m_textureManager;
    // The 2-D interface renderer with its scaler (made after the binding tables) and clip rectangle,
    // and what it draws with: the back buffer's size and the interface programs (null unless the
    // set-up asks for it).
    std::unique_ptr<ScalerDisplay> m_interfaceDisplay;
    std::unique_ptr<GuiProgramSource> m_guiPrograms;
    std::unique_ptr<InterfaceOwner> m_interface;
    // The texture definitions' loader (from the set-up; null: the table is not built).
    std::unique_ptr<TextureDefinitionLoader> m_textureDefinitionLoader;
    // The particle definitions, live systems and attached sets, updated on "ImmediateTP" once per
    // drawn frame.
    std::unique_ptr<ParticleSystemManager> m_particleManager;
    BindingSlotTable m_textureUnits;
    BindingSlotTable m_uniformBindings;
    // Texture units of the water, terrain, particle, model and billboard programs.
    ProgramUnits m_waterUnits;
    ProgramUnits m_terrainUnits;
    ProgramUnits m_particleUnits;
    ProgramUnits m_modelUnits;
    ProgramUnits m_billboardUnits;
    std::vector<kor::shared_ptr<OcclusionQueryBatch>> m_queryBatches;
    // The skies by environment key with their "SkyBoxMap" targets.
    std::unique_ptr<SkyBox> m_skyBox;
    std::unique_ptr<EffectRegistry> m_effectRegistry;

private:
    void Made(RendererMember member);
    void Gone(RendererMember member);
    const render::DeviceCaps& Caps() const;
    render::RenderContext* Context() const;

    RendererSetup m_setup;
    std::atomic<std::uint32_t> m_renderWidth{0};
    std::atomic<std::uint32_t> m_renderHeight{0};
    float m_renderScale = 1.0f;
    std::int32_t m_frameSamples = 1;
    std::uint32_t m_gbufferColourCount = 1;
    std::int32_t m_queryMode = 0;
    bool m_shutDown = false;
    bool m_particlesInitialised = false;
    bool m_materialsReported = false;
};

}  // namespace kor::graphics
