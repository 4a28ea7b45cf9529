/*
 * Draws batches of particle quads through OpenGL and owns the buffers they need. Vertex data goes
 * into buffers taken from a pool, one ring per stream: mapping appends a buffer, drawing binds the
 * newest of each ring, and the end of a frame hands old ones back. CreateResources must succeed
 * before anything is mapped or drawn, and mapped streams are unmapped before the draw reads them.
 * An overdraw view can redirect batches into a separate target that is blended over the output
 * afterwards. The program helper at the end fetches shader programs and connects their uniform
 * blocks to the binding points that drawing fills.
 */
#include "graphics/forgeline7/particles/ParticleGLBackend.h"

#include "core/log/Logger.h"
#include "graphics/shaders/DirectPrograms.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderStageSource.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/DrawState.h"

#include <cstring>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kParticleArrayTarget = 0x8892;    // GL_ARRAY_BUFFER
constexpr std::uint32_t kParticleElementTarget = 0x8893;  // GL_ELEMENT_ARRAY_BUFFER
constexpr std::uint32_t kParticleStaticDraw = 0x88E4;     // GL_STATIC_DRAW
constexpr std::uint32_t kParticleDynamicDraw = 0x88E8;    // GL_DYNAMIC_DRAW
constexpr std::uint16_t kParticleUnsignedShort = 0x1403;
constexpr std::uint32_t kParticleStreamFlags = 17;
// The overdraw composite's stored texts: its vertex main, the colour conversions and its fragment
// main; the stages' GL names.
constexpr std::int32_t kOverdrawCompositeVertexFragment = 147;
constexpr std::uint32_t kOverdrawConversionFragment = 9;
constexpr std::uint32_t kOverdrawCompositeFragment = 146;
constexpr std::uint16_t kParticleVertexStage = 0x8B31;
constexpr std::uint16_t kParticleFragmentStage = 0x8B30;
constexpr std::uint32_t kOverdrawTexture2D = 0x0DE1;
// The full-screen quad's streams: position (usage 1) and texture coordinate (usage 6).
const VertexAttribute kOverdrawQuadAttributes[] = {
    {"aPos", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
    {"aTexCoord", 0, static_cast<std::uint8_t>(render::VertexFormat::Float2), false, 6, 0},
};

// Batch buffers a ring let go of while a recorded frame may still read them.
struct RetiredParticleStreams {
    std::deque<std::unique_ptr<render::VertexBuffer>> buffers;
    // Runs when the last shared pointer goes away. The buffers must reach the pool before the
    // unique pointers destroy them, as the members are destroyed after this body.
    ~RetiredParticleStreams()
    {
        for (std::unique_ptr<render::VertexBuffer>& buffer : buffers)
            render::BufferPool::RecycleVertexBuffer(*buffer);
    }
};

// Handed to a program's poll so that its uniform blocks are tied to the same binding points that
// Draw and BindParticleScattering fill. If the two sides used different points, the shader would
// read the wrong buffer or none.
class ParticleBlockBinder final : public ProgramBinder {
public:
    ParticleBlockBinder(ShaderProgram& program, bool uniformBuffers) : m_program(program), m_uniformBuffers(uniformBuffers)
    {
    }
    void BindProgram(render::ShaderProgram_OGL&) override
    {
        // Without uniform buffers there is no block to tie; the values are then sent as plain
        // uniforms at each draw.
        if (!m_uniformBuffers)
            return;
        Effect::BindBlockToProgram(m_program, render::HashedName("ParticleConsts"), kParticleConstsBinding);
        Effect::BindBlockToProgram(m_program, render::HashedName("VolumetricScatteringConsts"),
                                   kParticleScatteringBinding);
    }

private:
    // A reference only, so the binder must not outlive the program it was made for.
    ShaderProgram& m_program;
    bool m_uniformBuffers;
};

// Without uniform buffers: the block's values as the program's plain uniforms (names the program
// lacks are skipped; unchanged values are not sent again).
void SetPlainParticleUniforms(render::ShaderProgram_OGL& program, const std::uint8_t* block)
{
    using namespace particle_consts;
    // Static, so each name is hashed once, on the first call, and not at every draw.
    static const render::HashedName kNameSoftScale("uParticleInvSoftScale");
    static const render::HashedName kNameAtlasMeta("uAtlasMeta");
    static const render::HashedName kNameTransforms("uParticleEmitterTransforms");
    static const render::HashedName kNameRegions("uParticleEmitterUVScrollRegionOffsetAndSize");
    static const render::HashedName kNameRates("uParticleEmitterUVScrollRateAndRadialFalloff");
    static const render::HashedName kNameTransformRanges("uParticleEmitterTransformRanges");
    static const render::HashedName kNameScrollRanges("uParticleEmitterUVScrollRanges");
    constexpr std::uint32_t n = kParticleEmittersPerBatch;
    // The block is a plain byte array, so values are copied into typed locals; this assumes
    // nothing about the alignment of the block.
    float scalar = 0.0f;
    float meta[4];
    float matrices[16 * n];
    float vectors[4 * n];
    std::uint32_t ranges[2 * n];
    std::memcpy(&scalar, block + kInvSoftScale, sizeof scalar);
    program.SetUniformFloat(program.GetUniformLocation(kNameSoftScale), scalar);
    std::memcpy(meta, block + kAtlasMeta, sizeof meta);
    program.SetUniform4fByName(kNameAtlasMeta, meta[0], meta[1], meta[2], meta[3]);
    std::memcpy(matrices, block + kTransforms, sizeof matrices);
    program.SetUniformMatrix4Array(program.GetUniformLocation(kNameTransforms), n, matrices, 1);
    std::memcpy(vectors, block + kScrollRegions, sizeof vectors);
    program.SetUniformVec4ArrayByName(kNameRegions, n, vectors, 1);
    // The buffer of the scroll regions is reused here, which relies on the call above being done
    // with its values when it returns.
    std::memcpy(vectors, block + kScrollRates, sizeof vectors);
    program.SetUniformVec4ArrayByName(kNameRates, n, vectors, 1);
    // The ranges lie 16 bytes apart in the block and are packed in pairs as uniforms.
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(ranges + 2 * i, block + kTransformRanges + 16 * i, 8);
    // Entry i now sits in elements 2i and 2i + 1. For i = 3, eight bytes were copied from offset
    // 48 to elements 6 and 7, leaving out the padding.
    program.SetUniformUVec2ArrayByName(kNameTransformRanges, n, ranges);
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(ranges + 2 * i, block + kScrollRanges + 16 * i, 8);
    program.SetUniformUVec2ArrayByName(kNameScrollRanges, n, ranges);
}

}  // namespace

void SetTextureAtlasUniforms(render::DrawState& state, render::ShaderProgram_OGL& program,
                             const ParticleTextureSet* textures, std::int32_t atlasUnit, std::int32_t settingsUnit)
{
    static const render::HashedName kNameAtlas("uTextureAtlas");
    static const render::HashedName kNameSettings("uTextureAtlasSettings");
    // A unit of -1 means the program has no place for the atlas; the settings texture is then
    // skipped as well, even if it has a unit.
    if (textures == nullptr || textures->atlas == nullptr || atlasUnit == -1)
        return;
    render::PipelineState* pipeline = state.GetPipelineState();
    pipeline->SetTexture(static_cast<std::uint32_t>(atlasUnit), textures->atlasTexture,
                         program.GetUniformLocation(kNameAtlas));
    // The settings texture is optional, so a missing unit leaves only the atlas bound.
    if (settingsUnit != -1)
        pipeline->SetTexture(static_cast<std::uint32_t>(settingsUnit), textures->settingsTexture,
                             program.GetUniformLocation(kNameSettings));
}

ParticleGLBackend::ParticleGLBackend(kor::shared_ptr<render::VertexLayout> layout) : m_layout(std::move(layout))
{
    // Without a device the members keep their default values, and no capability is assumed.
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        const render::DeviceCaps& caps = device->deviceCaps;
        m_uniformBuffers = caps.m_GLUniformBufferObject;
        // Persistent mapping needs both capabilities: storage that allows it and the permission to
        // write through it.
        if (caps.m_GLBufferStorage && caps.m_persistentWriteMapping)
            m_mapType = render::BufferMap_PersistentWrite;
    }
}

ParticleGLBackend::~ParticleGLBackend()
{
    // With a null context the ring buffers go straight back to the pool. While a deferred context
    // may still hold draws that read them, ReleaseResources has to be called with that context
    // first.
    ReleaseResources(nullptr);
}

bool ParticleGLBackend::CreateResources()
{
    // One index buffer serves all batches, since the quads differ only in their vertex data and in
    // the index ranges drawn.
    const std::vector<std::uint16_t> indices = BuildParticleQuadIndices();
    m_ready = m_quadIndices.Create("ParticleQuadIndices", kParticleElementTarget, kParticleStaticDraw,
                                   kParticleDynamicDraw, kParticleQuadIndexBytes, 0, indices.data());
    // This is the one failure that makes the function return false, and m_ready then stays false,
    // which turns MapStream and Draw into no-ops.
    if (!m_ready) {
        core::Logger::Get().Write("particles: the quad index buffer could not be made; particles are not drawn",
                                  kLogError);
        return false;
    }
    // Must agree with the index type passed to MultiDrawIndexed in Draw.
    m_quadIndices.m_indexType = kParticleUnsignedShort;
    m_quadIndices.UpdateIndexCount();
    // The overdraw composite: the stored vertex main; the fragment header with the colour
    // conversions, then the composite main.
    const std::string vertex = BuildShaderStageSource(kOverdrawCompositeVertexFragment, kParticleVertexStage, 0);
    const std::string fragment =
        BuildShaderStageSource(static_cast<std::int32_t>(kOverdrawConversionFragment), kParticleFragmentStage, 0) +
        std::string(ShaderLibrary::Get().GetFragment(kOverdrawCompositeFragment));
    m_overdrawLayout = MakeShared<render::VertexLayout>(kOverdrawQuadAttributes, std::size(kOverdrawQuadAttributes));
    GetOrBuildProgram(render::GetShaderProgramCache(), m_overdrawProgram, vertex, fragment, *m_overdrawLayout);
    // Only a program already known to have failed is given back here. One that is still building
    // is kept, and CompositeOverdraw waits for it.
    if (m_overdrawProgram && m_overdrawProgram->GetState() == render::ProgramState_Failed)
        render::GetShaderProgramCache().Release(m_overdrawProgram);
    if (!m_overdrawProgram)
        core::Logger::Get().Write("particles: the overdraw composite program was not built; the overdraw view "
                                  "composites nothing",
                                  kLogWarning);
    // A quad lent from outside is used as it is; otherwise one is made here, and m_overdrawQuad
    // records that this object owns it.
    if (m_quad == nullptr) {
        m_overdrawQuad = std::make_unique<render::QuadGeometry>();
        m_quad = m_overdrawQuad.get();
    }
    return true;
}

// Makes sure a target of the given size exists. Draw calls this for every overdraw batch, so a
// target that fits must keep its content: the layers of earlier batches are already in it.
void ParticleGLBackend::PrepareOverdrawTarget(render::RenderContext& context, std::int32_t width, std::int32_t height)
{
    if (m_overdrawTarget) {
        const render::AttachmentList& colours = m_overdrawTarget->GetColourTextures();
        if (!colours.empty() && colours[0]->GetDesc().width == width && colours[0]->GetDesc().height == height)
            return;
        if (m_targetPool != nullptr)
            m_targetPool->Release(m_overdrawTarget);
        // The old handle is dropped before the checks below, so an early return leaves no target
        // rather than one of the wrong size.
        m_overdrawTarget = {};
    }
    // Leaves the target empty, and Draw then skips the batch.
    if (m_targetPool == nullptr || width <= 0 || height <= 0)
        return;
    render::TextureDesc colour;
    colour.width = width;
    colour.height = height;
    // One 8-bit channel is enough for a sum of layers, and no depth is attached.
    colour.format = render::TextureFormat_R8;
    render::TextureDesc noDepth;
    noDepth.format = render::TextureFormat_None;
    m_overdrawTarget = m_targetPool->Acquire("ParticleSystemRenderer_OverdrawRT", kOverdrawTexture2D, &colour, 1,
                                             noDepth, 0, false);
    if (!m_overdrawTarget)
        return;
    const render::ClearColourValue clear{{0.0f, 0.0f, 0.0f, 0.0f}};
    // A pooled target may hold old pixels, so it starts from zero. 0x4000 is GL_COLOR_BUFFER_BIT.
    context.Clear(m_overdrawTarget.Get(), &clear, 1, 1.0f, 0, 0x4000);
}

void ParticleGLBackend::CompositeOverdraw(render::RenderContext& context, render::RenderTarget_OGL* target,
                                          const render::Viewport* viewport, bool overdrawView)
{
    if (!m_overdrawTarget)
        return;
    // Once the view is switched off, the target goes back to the pool instead of being kept for
    // later.
    if (!overdrawView) {
        if (m_targetPool != nullptr)
            m_targetPool->Release(m_overdrawTarget);
        m_overdrawTarget = {};
        return;
    }
    const render::AttachmentList& colours = m_overdrawTarget->GetColourTextures();
    if (m_overdrawProgram && m_quad && !colours.empty()) {
        // The program may still be building, since CreateResources does not wait for it.
        m_overdrawProgram->WaitUntilReady();
        render::DrawState state;
        render::BlendState blend;
        // 0x0302 and 0x0303 are GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA, and 0x8006 is
        // GL_FUNC_ADD. Alpha uses a source factor of 1, so coverage adds up correctly.
        blend.targets[0] = {0x0302, 0x0303, 0x8006, 1, 0x0303, 0x8006, 1, 0xF};  // source alpha over
        render::DepthStencilState depth;
        // The quad covers the picture and must neither be hidden by the scene's depth nor change
        // it.
        depth.depthTest = 0;
        depth.depthWrite = 0;
        render::PipelineState* pipeline = state.GetPipelineState();
        pipeline->SetBlendOverride(blend);
        pipeline->SetDepthStencilOverride(depth);
        static const render::HashedName kNameTexture("sTexture");
        m_quad->DrawWithProgram(context, state, target, colours[0], kNameTexture, *m_overdrawProgram,
                                        m_overdrawLayout, viewport);
    }
    const render::ClearColourValue clear{{0.0f, 0.0f, 0.0f, 0.0f}};
    // Cleared after use, also when nothing could be composited, so that the next layers add up
    // from zero. PrepareOverdrawTarget does not clear a target it keeps.
    context.Clear(m_overdrawTarget.Get(), &clear, 1, 1.0f, 0, 0x4000);
}

void ParticleGLBackend::ReleaseRing(Ring& ring, render::RenderContext* context)
{
    // The counters describe the buffers in the ring, so both are reset together.
    ring.counters = {};
    if (ring.buffers.empty())
        return;
    // The buffers can be recycled at once on the render thread, without a context, or with one
    // that does not defer its work. Otherwise recorded draws may still name them.
    if (render::RenderDevice::IsRenderThread() || context == nullptr || !context->IsDeferred()) {
        for (std::unique_ptr<render::VertexBuffer>& buffer : ring.buffers)
            render::BufferPool::RecycleVertexBuffer(*buffer);
        ring.buffers.clear();
        return;
    }
    kor::shared_ptr<RetiredParticleStreams> retired = MakeShared<RetiredParticleStreams>();
    // The swap empties the ring without touching the buffers, and the context then holds them
    // until it lets go of the shared object.
    retired->buffers.swap(ring.buffers);
    context->RetainResource(retired, 1);
}

void ParticleGLBackend::ReleaseResources(render::RenderContext* context)
{
    // Comes first, because m_mapped holds raw pointers to buffers that the rings own and are about
    // to give up.
    UnmapStreams();
    m_consts.ReleaseDeferred();
    for (Ring& ring : m_rings)
        ReleaseRing(ring, context);
    // A name of 0 means the buffer does not exist, for instance because CreateResources was not
    // called.
    if (m_quadIndices.GetGLName() != 0)
        m_quadIndices.Destroy();
    if (m_overdrawTarget && m_targetPool != nullptr)
        m_targetPool->Release(m_overdrawTarget);
    m_overdrawTarget = {};
    if (m_overdrawProgram)
        render::GetShaderProgramCache().Release(m_overdrawProgram);
    // A lent quad stays its owner's.
    if (m_overdrawQuad) {
        // Cleared before the owned quad is destroyed, so no dangling pointer remains and a later
        // CreateResources makes a new quad.
        m_quad = nullptr;
        m_overdrawQuad.reset();
    }
    m_ready = false;
}

// Appends a new buffer to the ring of the given stream and returns the address to write to, or
// null on failure. Each call adds a buffer rather than reusing one, so data that earlier draws may
// still read is not overwritten.
void* ParticleGLBackend::MapStream(std::uint32_t stream, std::uint32_t bytes)
{
    if (!m_ready || stream >= kParticleStreamCount || bytes == 0)
        return nullptr;
    Ring& ring = m_rings[stream];
    auto buffer = std::make_unique<render::VertexBuffer>();
    // Stays valid after the move below, since only the owning pointer goes into the ring and the
    // buffer itself does not move.
    render::VertexBuffer* raw = buffer.get();
    ring.buffers.push_back(std::move(buffer));
    const bool persistent = m_mapType == render::BufferMap_PersistentWrite;
    // The storage has to be requested with the persistent flag, or a persistent mapping of it
    // would be refused.
    const std::uint32_t flags = kParticleStreamFlags | (persistent ? render::BufferFlag_Persistent : 0u);
    if (!render::BufferPool::AllocateVertexBuffer(*raw, bytes, flags, nullptr))
        return nullptr;
    void* pointer = raw->Map("ParticleStream", kParticleArrayTarget, kParticleStaticDraw, kParticleDynamicDraw,
                             m_mapType, 0, bytes);
    // A pooled buffer made without storage for persistent mapping is written unsynchronised.
    if (pointer == nullptr && persistent)
        pointer = raw->Map("ParticleStream", kParticleArrayTarget, kParticleStaticDraw, kParticleDynamicDraw,
                           render::BufferMap_WriteUnsynchronised, 0, bytes);
    // Only buffers that were really mapped are noted, so UnmapStreams does not unmap one twice or
    // without need.
    if (pointer != nullptr)
        m_mapped.push_back(raw);
    return pointer;
}

void ParticleGLBackend::UnmapStreams()
{
    // Runs after the vertex data is written and before Draw, because OpenGL does not allow drawing
    // from a buffer that is mapped without the persistent flag.
    for (render::VertexBuffer* buffer : m_mapped)
        buffer->Unmap("ParticleStream", kParticleArrayTarget);
    m_mapped.clear();
}

void ParticleGLBackend::BindParticleScattering(render::PipelineState& pipeline, const FeatureMask& programFeatures) const
{
    // Nothing is bound for a program compiled without the feature, as it has no use for the
    // buffer.
    if (m_registry == nullptr || !programFeatures.Test(Feature::VOLUMETRIC_SCATTERING))
        return;
    const auto* haze = dynamic_cast<const VolumetricScatteringEffect*>(
        m_registry->GetEffect(static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING)));
    // The cast gives null both for a missing effect and for one of another type, and either case
    // ends without a binding.
    const render::BufferInterface_OGL* buffer = haze != nullptr ? haze->GetScatteringBuffer() : nullptr;
    if (buffer != nullptr)
        pipeline.m_bindingGroups[0].uniformBuffers.Set(kParticleScatteringBinding, buffer);
}

// Draws one batch with the newest buffer of each stream. Every ring must hold a buffer by then, so
// MapStream has to come first for all streams: back() on an empty ring is undefined.
void ParticleGLBackend::Draw(const ParticleBatchDraw& draw)
{
    const ParticlePass& pass = *draw.pass;
    if (!m_ready || draw.program == nullptr || pass.context == nullptr || draw.ranges->counts.empty())
        return;
    // Works on a copy, so the overrides set below do not leak into the pass's own state.
    render::DrawState state = pass.drawState != nullptr ? render::DrawState(*pass.drawState) : render::DrawState();
    render::VertexInputState* input = state.GetVertexInputState();
    render::BufferInterface_OGL* streams[kParticleStreamCount];
    for (std::uint32_t k = 0; k < kParticleStreamCount; ++k)
        streams[k] = m_rings[k].buffers.back().get();
    input->SetVertexBuffers(m_layout, kParticleStreamCount, streams);
    input->m_indexBuffer = &m_quadIndices;
    render::PipelineState* pipeline = state.GetPipelineState();
    draw.program->gl.WaitUntilReady();
    pipeline->m_program = &draw.program->gl;
    // Translucent shadows multiply into the target: the source factor is GL_DST_COLOR and the
    // destination factor 0, so 0.5 over 0.8 gives 0.4. The mask 0x1 lets only red through. A
    // shadow pass without the feature keeps the pass's blend and depth state.
    if (pass.passKind == kParticlePassKindShadow && pass.features.Test(Feature::TRANSLUCENT_SHADOWS)) {
        render::BlendState multiply;
        multiply.targets[0] = {0x0306, 0, 0x8006, 0x0304, 0, 0x8006, 1, 0x1};
        pipeline->SetBlendOverride(multiply);
        render::DepthStencilState depth;
        depth.depthFunc = 0x0203;  // GL_LEQUAL
        // Particles are tested against the stored depth but do not write theirs, so overlapping
        // layers all contribute.
        depth.depthWrite = 0;
        pipeline->SetDepthStencilOverride(depth);
    } else if (pass.passKind == kParticlePassKindReflection || pass.passKind == kParticlePassKindForward) {
        render::DepthStencilState depth;
        // Without depth writes, a near particle does not cut out those behind it that are drawn
        // later.
        depth.depthWrite = 0;
        pipeline->SetDepthStencilOverride(depth);
    }
    pipeline->SetRasterOverride(render::RasterState{0x1B02, 0});
    if (m_registry != nullptr) {
        // A copy, so the mask stored in the material stays as it is whatever is done with this
        // one.
        FeatureMask mask = draw.material->m_passPrograms[pass.passKind].active;
        // The batch's viewport map is the texture the viewport-map effect binds for this draw.
        if (mask.Test(Feature::VIEWPORTMAP))
            if (auto* viewportMap = dynamic_cast<ViewportMapEffect*>(
                    m_registry->GetEffect(static_cast<std::uint32_t>(Feature::VIEWPORTMAP))))
                viewportMap->SetTextureId(draw.viewportMapTexture);
        // Has to follow SetTextureId above; otherwise the viewport-map effect would be applied
        // with the texture of an earlier batch.
        m_registry->ApplyEffects(state, *pass.context, *draw.program, mask);
    }
    SetTextureAtlasUniforms(state, draw.program->gl, draw.textures, m_atlasUnits[0], m_atlasUnits[1]);
    if (draw.overdraw) {
        // Every layer adds into the overdraw target, as large as the pass's output.
        render::OutputState* output = state.GetOutputState();
        // The size comes from the first colour texture of the output, or else from its first
        // viewport. If neither exists it stays 0 by 0, no target is made and the batch is dropped.
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (output->m_renderTarget != nullptr && !output->m_renderTarget->GetColourTextures().empty()) {
            width = output->m_renderTarget->GetColourTextures()[0]->GetDesc().width;
            height = output->m_renderTarget->GetColourTextures()[0]->GetDesc().height;
        } else if (!output->m_viewports.empty()) {
            width = output->m_viewports[0].width;
            height = output->m_viewports[0].height;
        }
        PrepareOverdrawTarget(*pass.context, width, height);
        if (!m_overdrawTarget)
            return;
        // Done only now, since the size above was read from the viewports and the target that are
        // replaced here.
        output->m_viewports.clear();
        output->SetRenderTarget(m_overdrawTarget.Get());
        render::BlendState additive;
        // Both factors are 1, so layers simply add: three layers of 0.25 give 0.75, and the 8-bit
        // target stops at 1.0. This is set last so that it takes the place of the blend chosen for
        // the pass.
        additive.targets[0] = {1, 1, 0x8006, 1, 1, 0x8006, 1, 0xF};
        pipeline->SetBlendOverride(additive);
    }
    if (m_uniformBuffers) {
        // The block is bound only if the upload worked, and the binding point is the one
        // ParticleBlockBinder gave the program.
        if (m_consts.Upload(kParticleConstsSize, draw.consts))
            pipeline->m_bindingGroups[0].uniformBuffers.Set(kParticleConstsBinding, m_consts.GetCurrent());
        BindParticleScattering(*pipeline, draw.material->m_passPrograms[pass.passKind].active);
    } else {
        SetPlainParticleUniforms(draw.program->gl, draw.consts);
    }
    pass.context->ApplyDrawState(state);
    // One call draws all ranges. Count i belongs to offset i, so both arrays must have the same
    // length.
    pass.context->MultiDrawIndexed(static_cast<std::int32_t>(draw.ranges->counts.size()), draw.ranges->counts.data(),
                                   draw.ranges->offsets.data(), kParticleUnsignedShort);
}

void ParticleGLBackend::OnFrameEnd()
{
    m_consts.Age();
    for (Ring& ring : m_rings) {
        // The size is taken before any buffer is removed. The result must not exceed it, because
        // front() on an empty ring is undefined.
        const std::size_t released = AgeParticleRing(ring.counters, ring.buffers.size());
        for (std::size_t i = 0; i < released; ++i) {
            // New buffers are added at the back, so the front is the oldest and the one least
            // likely to be in use still.
            render::BufferPool::RecycleVertexBuffer(*ring.buffers.front());
            ring.buffers.pop_front();
        }
    }
}

// The uniformBuffers value has to match what the backend found in the device capabilities. If it
// were false here and true there, Draw would fill binding points that no block was tied to.
ParticleShaderPrograms::ParticleShaderPrograms(ShaderManager& shaders, EffectRegistry* registry, bool uniformBuffers,
                                               std::uint8_t buildFlags)
    : m_shaders(shaders), m_registry(registry), m_uniformBuffers(uniformBuffers), m_buildFlags(buildFlags)
{
}

kor::shared_ptr<ShaderProgram> ParticleShaderPrograms::GetProgram(std::uint32_t type, const FeatureMask& mask,
                                                                  const render::VertexLayout* layout)
{
    // The layout is dereferenced below, so a null one yields an empty pointer, and Draw skips a
    // batch that has no program.
    if (layout == nullptr)
        return {};
    return m_shaders.GetProgram(type, m_registry, mask, *layout, m_buildFlags, 0);
}

void ParticleShaderPrograms::Poll(ShaderProgram& program)
{
    // Lives only for this call and carries the program and the uniform buffer choice into the
    // poll.
    ParticleBlockBinder binder(program, m_uniformBuffers);
    program.Poll(m_registry, &binder);
}

}  // namespace kor::graphics
