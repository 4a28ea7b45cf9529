/*
 * Chooses the environment cube map that programs sample and cross-fades from one map to the next
 * in a render target. ChangeCubeMap opens a time window, BlendAllFaces draws the mix into the
 * target while the window lasts and then promotes the next map, and GetCurrentCubeMap decides from
 * that shared state which texture is bound. The constants are recomputed after the blend step so
 * that they describe the map chosen in the same frame. Initialise has to find a texture unit
 * before the target is made, and SetDevice has to supply a context and shader manager before
 * anything is drawn.
 */
#include "graphics/shaders/effects/GlobalEnvMapping.h"

#include "core/log/Logger.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"
#include "hal/render/vertex/VertexLayout.h"

#include <string>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kEnvCubeMapTarget = 0x8513;      // GL_TEXTURE_CUBE_MAP
// The six face targets are consecutive in OpenGL, so adding a face index of 0 to 5 reaches them in
// the order +X, -X, +Y, -Y, +Z, -Z.
constexpr std::uint32_t kEnvFirstCubeFace = 0x8515;      // GL_TEXTURE_CUBE_MAP_POSITIVE_X
constexpr std::uint32_t kEnvClearColour = 0x4000;
constexpr std::uint32_t kEnvTriangleStrip = 5;
constexpr std::uint8_t kEnvBuildTag = 255;
constexpr int kEnvLogLevel = 10;

const render::HashedName kGlobalEnvironmentMap{"uGlobalEnvironmentMap"};
const render::HashedName kGlobalEnvironmentMappingParams{"uGlobalEnvironmentMappingParams"};
const render::HashedName kCubeMapBlendConsts{"CubeMapBlendConsts"};
const render::HashedName kTextureCubeA{"sTextureCubeA"};
const render::HashedName kTextureCubeB{"sTextureCubeB"};
const render::HashedName kCubemapFace{"uCubemapFace"};
const render::HashedName kLerpValue{"uLerpValue"};

const VertexAttribute kEnvBlendAttributes[] = {
    {"aVertexPosition", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
};

// The constants of one face draw. The padding fills the block to a whole 16-byte vec4, and the
// member order has to match the shader's block.
struct CubeMapBlendBlock {
    std::int32_t face = 0;
    float lerp = 0.0f;
    float pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(CubeMapBlendBlock) == 16);

}  // namespace

const render::HashedName GlobalEnvMappingEffect::kBlockName{"GlobalEnvMappingConsts"};

GlobalEnvMappingEffect::GlobalEnvMappingEffect(const EffectHost& host) : m_host(host), m_holder(kBlockName, kBinding)
{
}

GlobalEnvMappingEffect::~GlobalEnvMappingEffect() = default;

bool GlobalEnvMappingEffect::Initialise()
{
    // A host without a unit table counts as no free unit, and Setup is then not reached, so no
    // cube target is taken from the pool.
    m_textureUnit = m_host.textureUnits ? m_host.textureUnits->Find(kUnitKey) : -1;
    if (m_textureUnit < 0)
        return false;
    return Setup();
}

bool GlobalEnvMappingEffect::Setup()
{
    m_holder.m_size = sizeof(GlobalEnvMappingBlock);
    // The cube target needs a render device; without one the feature stays off.
    if (!m_target && m_host.targets && render::RenderDevice::Get() != nullptr) {
        // The sRGB format is used when the device reports support for it; missing caps fall back
        // to plain RGBA8. An existing target is kept, so a repeated Setup acquires nothing new.
        const render::DeviceCaps* caps = render::Caps();
        render::TextureDesc colour;
        colour.width = colour.height = kTargetSize;
        colour.format = caps && caps->m_GLTextureSRGB ? render::TextureFormat_SRGB8A8 : render::TextureFormat_RGBA8;
        colour.mipLevels = 1;
        colour.renderTargetAttachment = 1;
        render::TextureDesc none;
        m_target = m_host.targets->Acquire("GlobalEnvironmentMapping", kEnvCubeMapTarget, &colour, 1, none, 0, true);
    }
    // A target just acquired has undefined contents as far as this class knows, so the flag makes
    // the next BlendAllFaces clear it.
    m_facesCleared = false;
    return static_cast<bool>(m_target);
}

void GlobalEnvMappingEffect::SetDevice(render::RenderContext* context, ShaderManager* shaders)
{
    m_context = context;
    m_shaders = shaders;
}

render::Texture_OGL* GlobalEnvMappingEffect::TargetTexture() const
{
    if (!m_target || m_target->GetColourTextures().empty())
        return nullptr;
    return m_target->GetColourTextures()[0];
}

bool GlobalEnvMappingEffect::IsBlendRunning(std::uint64_t now) const
{
    return m_blendStart < m_blendEnd && now < m_blendEnd;
}

render::Texture_OGL* GlobalEnvMappingEffect::GetCurrentCubeMap(bool duringBlend) const
{
    if (m_override)
        return m_override.Get();
    // Running is judged by the window alone, not by the clock: it stays true past the end time
    // until BlendAllFaces closes the window, which keeps the blended texture in use up to the
    // frame that promotes the next map.
    const bool running = m_blendStart < m_blendEnd;
    if (m_current && (!duringBlend || !running))
        return m_current.Get();
    // Until the first mix of this window has been drawn, the target still holds clear colour or an
    // older blend, so the current map stays in use.
    if (m_current && !m_blendRendered)
        return m_current.Get();
    return TargetTexture();
}

void GlobalEnvMappingEffect::BindEnvironmentMap(render::DrawState& drawState, ShaderProgram& program) const
{
    BindTextureIntoDraw(drawState, program, kGlobalEnvironmentMap, m_textureUnit, GetCurrentCubeMap(true));
}

void GlobalEnvMappingEffect::UpdateConstants(const kor::shared_ptr<render::Texture_OGL>& override, std::uint64_t now)
{
    m_override = override;
    const render::Texture_OGL* map = GetCurrentCubeMap(true);
    // The level count belongs to the map selected just above, which is why the override is stored
    // first. A map with 8 levels gives x = 8, and no map gives 0.
    m_block.params = {map ? static_cast<float>(map->GetDesc().mipLevels) : 0.0f, 8192.0f,
                      math::LerpOverTime(m_intensityA, now), math::LerpOverTime(m_intensityB, now)};
    m_holder.Upload(&m_block, sizeof m_block);
}

void GlobalEnvMappingEffect::ChangeCubeMap(const kor::shared_ptr<render::Texture_OGL>& cubeMap, std::uint64_t now)
{
    // A change during a blend does not continue from the partial mix. With A requested at 0 ms and
    // B at 2000 ms, A becomes current at once and B blends in over it until 7000 ms.
    if (m_next)
        m_current = m_next;
    m_next = cubeMap;
    m_blendStart = now;
    m_blendEnd = now + kBlendMs;
    // The target still shows the previous pair of maps, so it must not be sampled for this window
    // before it is redrawn.
    m_blendRendered = false;
    if (!m_current && !m_next)
        ClearFaces();
}

void GlobalEnvMappingEffect::ClearFaces()
{
    // Returning with the flag still false lets BlendAllFaces try again on a later frame, once a
    // target and a context exist.
    if (!m_target || m_context == nullptr)
        return;
    render::ClearColourValue colour;
    for (std::size_t i = 0; i < 4; ++i)
        colour.rgba[i] = m_clearColour[i];
    for (std::uint32_t face = 0; face < 6; ++face) {
        m_target->SetCubeFace(kEnvFirstCubeFace + face);
        m_context->Clear(m_target.Get(), &colour, 1, 1.0f, 0, kEnvClearColour);
    }
    m_facesCleared = true;
}

void GlobalEnvMappingEffect::BlendAllFaces(std::uint64_t now, EffectRegistry& registry)
{
    if (!m_facesCleared)
        ClearFaces();
    const bool transitions = registry.IsEnabled(static_cast<std::uint32_t>(Feature::TRANSITIONS));
    if (transitions) {
        // An end of 0 means that no window is open, so the promotion runs once per change. An
        // empty next map leaves the current one in place. This test comes before the blend, so the
        // fraction computed below stays under 1.
        if (m_blendEnd != 0 && now >= m_blendEnd) {
            m_blendStart = m_blendEnd = 0;
            if (m_next)
                m_current = m_next;
            m_next = {};
            core::Logger::Get().Write("environment map: blend finished", kEnvLogLevel);
        } else if (m_blendStart < m_blendEnd && m_current && m_next && m_target) {
            // Only while start < end: the window never divides by zero.
            const float x = now <= m_blendStart ? 0.0f
                                                : static_cast<float>(static_cast<double>(now - m_blendStart) /
                                                                     static_cast<double>(m_blendEnd - m_blendStart));
            for (std::uint32_t face = 0; face < 6; ++face) {
                m_target->SetCubeFace(kEnvFirstCubeFace + face);
                BlendFace(*m_target, *m_current, *m_next, face, x, registry);
            }
            m_blendRendered = true;
        }
    }
    // This runs with transitions on or off, because the intensities vary with time even when no
    // map is changing.
    UpdateConstants(m_override, now);
}

void GlobalEnvMappingEffect::BlendFace(render::RenderTarget_OGL& target, render::Texture_OGL& cubeA,
                                       render::Texture_OGL& cubeB, std::uint32_t face, float lerp,
                                       EffectRegistry& registry)
{
    // The value is recorded ahead of the device check, so the progress of a blend can be read even
    // where no drawing is possible. The test keeps the index inside the six entries.
    if (face < 6)
        m_lastFaceLerps[face] = lerp;
    if (m_context == nullptr || m_shaders == nullptr)
        return;
    // The layout and the quad are made on the first draw and reused; ReleaseBuffers drops the
    // quad, and the next draw builds it again.
    if (!m_layout)
        m_layout = kor::MakeShared<render::VertexLayout>(kEnvBlendAttributes, std::size(kEnvBlendAttributes));
    if (!m_quad) {
        m_quad = std::make_unique<render::QuadGeometry>();
        m_quad->CreateBuffers();
    }
    const ShaderManager::ProgramHandle& handle = m_shaders->GetProgram(
        static_cast<std::uint32_t>(ProgramType::CubeMapBlend), &registry, FeatureMask{}, *m_layout, 0, kEnvBuildTag);
    ShaderProgram* program = handle.Get();
    // A missing program or one without a GL name gives nothing to draw with, so the face keeps its
    // earlier contents.
    if (program == nullptr || program->gl.GetGLProgram() == 0)
        return;
    const bool uniformBuffers = DeviceHasUniformBuffers();
    // The blend block shares binding point 8 with the effect's own block. That works because they
    // are used by different programs, and this draw sets its buffer in a draw state of its own.
    if (uniformBuffers)
        BindBlockToProgram(*program, kCubeMapBlendConsts, kBinding);

    render::DrawState state;
    render::PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_program = &program->gl;
    render::OutputState* output = state.GetOutputState();
    output->m_viewports.clear();
    // The viewport covers the whole 128 x 128 face, whatever size the main view has.
    output->m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    output->SetRenderTarget(&target);
    render::BufferInterface_OGL* streams[] = {&m_quad->GetPositions()};
    m_vertexInput.SetVertexBuffers(m_layout, 1, streams);
    state.m_vertexInputState = &m_vertexInput;
    // The vertex input is a member that outlives this local state, so the state is told that it
    // does not own it. The pointer is also taken out again before Release below.
    state.m_ownsVertexInputState = false;
    pipeline->SetTexture(0, &cubeA, program->gl.GetUniformLocation(kTextureCubeA));
    pipeline->SetTexture(1, &cubeB, program->gl.GetUniformLocation(kTextureCubeB));

    const CubeMapBlendBlock block{static_cast<std::int32_t>(face), lerp, {0.0f, 0.0f}};
    if (uniformBuffers) {
        if (m_blendConstants.Upload(sizeof block, &block) && m_blendConstants.GetCurrent() != nullptr)
            pipeline->m_bindingGroups[0].uniformBuffers.Set(kBinding, m_blendConstants.GetCurrent());
    } else {
        // Without uniform buffers the same two values go to plain uniforms; the padding has no
        // counterpart there.
        program->gl.SetUniformIntByName(kCubemapFace, block.face);
        SetFloat(*program, kLerpValue, lerp);
    }
    // Four vertices of a strip make the two triangles of the quad that fills the face.
    m_context->DrawArrays(state, kEnvTriangleStrip, 4);
    state.m_vertexInputState = nullptr;
    state.Release();
}

void GlobalEnvMappingEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                            ShaderProgram& program)
{
    BindEnvironmentMap(drawState, program);
    if (DeviceHasUniformBuffers()) {
        // An empty cache means that nothing has been uploaded yet or that the entries are gone, so
        // the last computed block is uploaded before it is bound.
        if (m_holder.m_holder.GetEntryCount() == 0)
            m_holder.Upload(&m_block, sizeof m_block);
        m_holder.ApplyTo(drawState, program);
        return;
    }
    SetVec4(program, kGlobalEnvironmentMappingParams, &m_block.params.x);
}

void GlobalEnvMappingEffect::BindUniformBlock(ShaderProgram& program) { m_holder.Bind(program); }

void GlobalEnvMappingEffect::ReleaseBuffers()
{
    m_holder.Release();
    m_blendConstants.ReleaseDeferred();
    // The target came from the host's pool and is handed back there before the handle is dropped.
    // Setup acquires another one, as it tests for an empty handle.
    if (m_target && m_host.targets)
        m_host.targets->Release(m_target);
    m_target = {};
    m_current = {};
    m_next = {};
    m_override = {};
    m_vertexInput.Reset();
    m_quad.reset();
}

void GlobalEnvMappingEffect::Age()
{
    m_holder.Age();
    m_blendConstants.Age();
}

}  // namespace kor::graphics
