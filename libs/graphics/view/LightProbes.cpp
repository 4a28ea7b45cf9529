/*
 * Draws light probes as spheres for a developer display and keeps a small pool of read-back
 * objects for captures. Initialise builds the unit sphere, its index buffer and the pool, and has
 * to run before drawing. When a probe is collected, SubmitDraws adds one item per geometry or
 * forward pass with the program picked for that pass; when the bucket is drawn, the item calls
 * back into DrawProbe. That draw lends the probe's lighting to the shared irradiance effect and
 * restores the old values afterwards. Display mode 0 submits nothing, mode 1 shows the captured
 * cube and mode 2 the probe's own lighting.
 */
#include "graphics/view/LightProbes.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBoxUtilities.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"
#include "hal/render/vertex/VertexLayout.h"

#include <cmath>
#include <numbers>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kProbeBucket = 3;
// SetUp and DrawProbe must use the same binding, or the block would not find the uploaded matrix.
constexpr std::uint32_t kProbeConstsBinding = 19;
constexpr std::uint32_t kProbeTriangles = 4;          // GL_TRIANGLES
constexpr std::uint32_t kProbeUnsignedInt = 0x1405;   // GL_UNSIGNED_INT
constexpr std::uint32_t kProbeCubeTarget = 0x8513;    // GL_TEXTURE_CUBE_MAP
constexpr std::int32_t kProbeRasterNoCull = 3;
const render::HashedName kProbeConstsBlock{"LightProbeConsts"};
const render::HashedName kProbeModelMatrix{"uModelMatrix"};
const render::HashedName kProbeEnvironmentMap{"uGlobalEnvironmentMap"};

// The order must match the vertices DrawProbe builds: three position floats, then three normal
// floats, 24 bytes per vertex.
const VertexAttribute kProbeAttributes[] = {
    {"aVertexPosition", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
    {"aVertexNormal", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 4, 0},
};

// The draw of one probe sphere in a pass's bucket: the renderer's light probes draw it with the
// program chosen at submission.
class LightProbeDrawItem final : public DrawObject {
public:
    LightProbeDrawItem(LightProbeInstance& probe, ShaderProgram* program) : m_probe(probe), m_program(program) {}
    // The item deletes itself, so it has to be made with new, as SubmitDraws does, and must not be
    // used after this call.
    void Release() override { delete this; }
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry& registry) override
    {
        // The program is null when the item was submitted without a shader manager; such an item
        // draws nothing.
        if (renderer.lightProbes != nullptr && renderer.context != nullptr && m_program != nullptr)
            renderer.lightProbes->DrawProbe(m_probe, *renderer.context, drawState, registry, *m_program,
                                            renderer.m_targetPool.get());
    }
    // Held by reference: the probe has to outlive the items submitted for it.
    LightProbeInstance& m_probe;
    ShaderProgram* m_program;
};

}  // namespace

void LightProbeInstance::CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode*,
                                            const RenderList& list, EffectRegistry& registry)
{
    if (renderer.lightProbes == nullptr)
        return;
    // Readiness is judged by the renderer's shared probe target, not by this probe's own
    // captureTarget, which DrawProbe checks later.
    const bool targetReady = renderer.m_lightProbe && !renderer.m_lightProbe->GetColourTextures().empty();
    renderer.lightProbes->SubmitDraws(*this, tables, list, targetReady, renderer.shaders, &registry);
}

// Only stores the factory; the sphere and the pool are made by Initialise.
LightProbes::LightProbes(ReadbackFactory factory) : m_factory(std::move(factory)) {}

// No target pool is at hand here, so the display cube's reference is simply dropped. Call Release
// with the pool first to hand the cube back to it.
LightProbes::~LightProbes() { Release(nullptr); }

const kor::shared_ptr<render::VertexLayout>& LightProbes::GetLayout()
{
    // Built on the first call and shared from then on, so the program lookup and the draw use the
    // same layout object.
    static const kor::shared_ptr<render::VertexLayout> layout =
        kor::MakeShared<render::VertexLayout>(kProbeAttributes, std::size(kProbeAttributes));
    return layout;
}

void LightProbes::SetUp(ShaderProgram& program)
{
    // Without uniform buffers there is no block to bind; DrawProbe sets the model matrix as a
    // plain uniform instead.
    if (Effect::DeviceHasUniformBuffers())
        Effect::BindBlockToProgram(program, kProbeConstsBlock, kProbeConstsBinding);
}

void LightProbes::Initialise()
{
    m_positions.clear();
    m_normals.clear();
    // The indices refer to vertices by number, so this order has to stay: top pole, 14 rings of 30
    // from top to bottom, bottom pole, 422 vertices in all.
    m_positions.push_back({0.0f, 1.0f, 0.0f});
    for (std::int32_t r = 0; r < kRings - 1; ++r) {
        // The r + 1 leaves out the poles, which are single vertices: r = 0 lies 12 degrees from
        // the top and r = 13 lies 168 degrees from it.
        const double polar = std::numbers::pi * static_cast<double>(r + 1) / kRings;
        for (std::int32_t j = 0; j < kSegments; ++j) {
            const double around = 2.0 * std::numbers::pi * static_cast<double>(j) / kSegments;
            m_positions.push_back({static_cast<float>(std::sin(polar) * std::cos(around)),
                                   static_cast<float>(std::cos(polar)),
                                   static_cast<float>(std::sin(polar) * std::sin(around))});
        }
    }
    m_positions.push_back({0.0f, -1.0f, 0.0f});
    // On a unit sphere around the origin each position is also its own normal.
    m_normals = m_positions;
    BuildSphereIndices(&m_indices, kSegments, kRings);
    // An existing buffer is kept. Without a device none is made, and DrawProbe then returns early.
    if (!m_indexBuffer && render::RenderDevice::Get() != nullptr) {
        auto indexBuffer = std::make_unique<render::VertexBuffer>();
        // Stored only once Create succeeds, so a non-null m_indexBuffer means filled indices and a
        // later Initialise can try again.
        if (indexBuffer->Create("LightProbeIndices", render::kElementArrayBuffer, render::kStaticDraw,
                                render::kStaticDraw, static_cast<std::uint32_t>(m_indices.size() * sizeof(std::uint32_t)),
                                0, m_indices.data()))
            m_indexBuffer = std::move(indexBuffer);
    }

    // A missing factory skips the loop, and a null read-back ends it, since retrying a factory
    // that keeps failing would loop forever.
    while (m_pool.size() < kPoolCapacity && m_factory) {
        std::unique_ptr<LightProbeReadback> readback = m_factory();
        if (!readback)
            break;
        m_pool.push_back(std::move(readback));
    }
}

bool LightProbes::AcquireReadback(LightProbeCaptureSlot& capture)
{
    // An empty pool refuses even when a factory exists; the factory here only replaces a pooled
    // read-back that lost its texture.
    if (m_pool.empty())
        return false;
    std::unique_ptr<LightProbeReadback> readback = std::move(m_pool.back());
    m_pool.pop_back();
    // The stale read-back is destroyed by the assignment. If no new one can be made, the pool
    // stays one shorter until something is returned or Initialise refills it.
    if (!readback || !readback->HasColourTexture()) {
        readback = m_factory ? m_factory() : nullptr;
        if (!readback)
            return false;
    }
    capture.readback = std::move(readback);
    return true;
}

void LightProbes::ReleaseReadback(LightProbeCaptureSlot& capture)
{
    if (!capture.readback)
        return;
    // The move leaves capture.readback null, so the reset below destroys a read-back only when the
    // pool was full. Either way the capture ends up holding none.
    if (m_pool.size() < kPoolCapacity)
        m_pool.push_back(std::move(capture.readback));
    capture.readback.reset();
}

void LightProbes::SubmitDraws(LightProbeInstance& probe, BucketTable* tables, const RenderList& list,
                              bool cubeTargetReady, ShaderManager* shaders, EffectRegistry* registry)
{
    if (m_displayMode == 0 || !cubeTargetReady)
        return;
    for (FullscreenPass* pass : list.m_passes) {
        const std::uint32_t type = pass->GetPassType();
        if (type != PassType_Geometry && type != PassType_ForwardLighting)
            continue;
        // A reference, so the probe keeps the changed mask: entry 0 for the geometry pass, entry 1
        // for forward lighting.
        FeatureMask& mask = probe.passFeatures[type == PassType_Geometry ? 0 : 1];
        if (m_displayMode == 2)
            mask.Set(Feature::IRRADIANCE_LIGHTING);
        else
            mask.Clear(Feature::IRRADIANCE_LIGHTING);
        ShaderProgram* program = nullptr;
        if (shaders != nullptr) {
            // VIEW_TRANSFORMS goes into a copy, used just for the program lookup, and so does not
            // end up in the probe's stored mask.
            FeatureMask programMask = mask;
            programMask.Set(Feature::VIEW_TRANSFORMS);
            program = shaders->GetProgram(static_cast<std::uint32_t>(ProgramType::LightProbe), registry,
                                          programMask, *GetLayout(), 0, 255)
                          .Get();
        }
        // The item is added even when program is null. It is freed through Release, not by a
        // delete here.
        tables[type][kProbeBucket].Add(0, new LightProbeDrawItem(probe, program), nullptr);
    }
}

void LightProbes::PrepareProbeConstants(const LightProbeInstance& probe, const FeatureMask& programMask,
                                        EffectRegistry& registry, IrradianceSH& irradiance,
                                        math::Matrix4& model) const
{
    // Both conditions are needed: a program without irradiance lighting gets the probe's own
    // lighting even while the soft disable is on.
    const bool neutral = programMask.Test(Feature::IRRADIANCE_LIGHTING) &&
                         registry.IsEnabled(static_cast<std::uint32_t>(Feature::SOFT_DISABLE_IRRADIANCE));
    irradiance = neutral ? IrradianceSH::Neutral() : probe.lighting;
    // Groups 0 to 2 scale and group 3 moves: for a probe at (10, 20, 30) the sphere's top (0, 1,
    // 0) lands at (10, 1020, 30).
    model = math::Matrix4();
    model.SetGroup(0, {kDisplayScale, 0.0f, 0.0f, 0.0f});
    model.SetGroup(1, {0.0f, kDisplayScale, 0.0f, 0.0f});
    model.SetGroup(2, {0.0f, 0.0f, kDisplayScale, 0.0f});
    model.SetGroup(3, {probe.position.x, probe.position.y, probe.position.z, 1.0f});
}

bool LightProbes::EnsureDisplayCube(render::RenderTargetPool& pool)
{
    // A size of 0 means no capture size has been set, so there is nothing to make a cube for.
    if (m_captureSize == 0)
        return false;
    // One cube serves the draws of all probes and is replaced only when the capture size changes.
    if (m_displayCube && m_displayCubeSize == m_captureSize)
        return true;
    pool.Release(m_displayCube);
    render::TextureDesc colour;
    colour.width = colour.height = m_captureSize;
    colour.format = render::TextureFormat_RGBA8;
    colour.mipLevels = 1;
    colour.renderTargetAttachment = 1;
    render::TextureDesc none;
    m_displayCube = pool.Acquire("LightProbeDisplay", kProbeCubeTarget, &colour, 1, none, 0, false);
    // Size 0 marks a failed request, so the next draw asks the pool again.
    m_displayCubeSize = m_displayCube ? m_captureSize : 0;
    return static_cast<bool>(m_displayCube);
}

void LightProbes::DrawProbe(LightProbeInstance& probe, render::RenderContext& context, render::DrawState& drawState,
                            EffectRegistry& registry, ShaderProgram& program, render::RenderTargetPool* pool)
{
    // These checks and the upload check below come before the state is copied and the irradiance
    // changed, so an early return has nothing to undo.
    if (!m_indexBuffer || program.gl.GetGLProgram() == 0)
        return;
    SetUp(program);

    // The interleaved sphere (position, normal).
    std::vector<float> vertices;
    vertices.reserve(m_positions.size() * 6);
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const math::Vector3& p = m_positions[i];
        const math::Vector3& n = m_normals[i];
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    // The sphere is handed over on every draw: 422 vertices of 24 bytes, 10128 bytes.
    if (!m_vertexData.Upload(static_cast<std::uint32_t>(vertices.size() * sizeof(float)), vertices.data()) ||
        m_vertexData.GetCurrent() == nullptr)
        return;

    // Works on a copy of the caller's draw state. No return follows this line, so state.Release()
    // and the irradiance restore below are reached.
    render::DrawState state(drawState);
    render::PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_program = &program.gl;
    if (const render::RenderStateLibrary* library = render::RenderStateLibrary::Get())
        pipeline->m_raster = &library->m_rasterStates[kProbeRasterNoCull];

    // The probe's lighting goes into the irradiance block for this draw only.
    IrradianceSH lighting;
    math::Matrix4 model;
    PrepareProbeConstants(probe, program.mask, registry, lighting, model);
    auto* irradiance = FindEffect<IrradianceSHEffect>(registry, static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING));
    // The effect belongs to the registry and serves other draws too, so its coefficients are saved
    // here and put back after the draw.
    const IrradianceSH previous = irradiance ? irradiance->m_coefficients : IrradianceSH();
    if (irradiance)
        irradiance->SetCoefficients(lighting);
    // The new coefficients have to be set before ApplyEffects, which puts the effects' values on
    // this draw. It gets a copy of the mask, so the program's own stays as it is.
    FeatureMask applied = program.mask;
    registry.ApplyEffects(state, context, program, applied);

    if (Effect::DeviceHasUniformBuffers()) {
        if (m_constants.Upload(sizeof model.m, model.m))
            Effect::BindBufferIntoDraw(state, program, kProbeConstsBlock, kProbeConstsBinding, m_constants.GetCurrent());
    } else {
        Effect::SetMat4(program, kProbeModelMatrix, &model.m[0][0]);
    }

    // EnsureDisplayCube comes last, so a cube is taken from the pool only in mode 1 and for a
    // probe that has a capture.
    if (m_displayMode == 1 && probe.captureTarget != nullptr && pool != nullptr && EnsureDisplayCube(*pool)) {
        render::Texture_OGL* cube = m_displayCube->GetColourTextures().empty() ? nullptr
                                                                                : m_displayCube->GetColourTextures()[0];
        if (cube != nullptr) {
            // Each face is cut from the capture at x = slot x size: at size 64, slot 2 starts at x
            // = 128. The next probe's draw overwrites the cube, so the copies must come just
            // before this probe's own draw.
            const auto size = static_cast<std::int32_t>(m_captureSize);
            for (std::int32_t slot = 0; slot < 6; ++slot)
                context.CopyToTexture(probe.captureTarget, cube, 0, 0, 0, 0, slot * size, 0, size, size,
                                      static_cast<std::int32_t>(kCubeCaptureFaceTargets[slot]));
            Effect::BindTextureIntoDraw(state, program, kProbeEnvironmentMap, 0, cube);
        }
    }

    render::VertexInputState* input = state.GetVertexInputState();
    // The cache hands out a const buffer while the vertex input takes non-const pointers, hence
    // the cast.
    render::BufferInterface_OGL* const buffers[] = {
        const_cast<render::BufferInterface_OGL*>(m_vertexData.GetCurrent())};
    input->SetVertexBuffers(GetLayout(), 1, buffers);
    input->m_indexBuffer = m_indexBuffer.get();
    // Refreshed after both the vertex and index buffers are set and before the state is applied,
    // so the draw uses the names of these buffers.
    input->RefreshBufferNames();
    context.ApplyDrawState(state);
    // (15 x 6 - 6) x 30 = 2520 indices, or 840 triangles: 30 at each pole and 60 in each of the 13
    // bands between the rings.
    context.DrawIndexed(kProbeTriangles, static_cast<std::int32_t>(DrawIndexCount()), 0, kProbeUnsignedInt);
    state.Release();
    if (irradiance)
        irradiance->SetCoefficients(previous);
}

void LightProbes::Age()
{
    m_constants.Age();
    m_vertexData.Age();
}

// Positions and normals stay, but without the index buffer DrawProbe does nothing until Initialise
// has run again. The factory is kept as well, so that call can refill the pool. Read-backs held by
// captures are not touched.
void LightProbes::Release(render::RenderTargetPool* pool)
{
    m_constants.ReleaseDeferred();
    m_vertexData.ReleaseDeferred();
    if (pool != nullptr)
        pool->Release(m_displayCube);
    m_displayCube.Reset();
    m_displayCubeSize = 0;
    m_indexBuffer.reset();
    m_indices.clear();
    m_pool.clear();
}

}  // namespace kor::graphics
