/*
 * Feeds per-view and per-draw values to shader programs. The block effects keep a CPU copy of
 * their values; setters such as SetViewport, SetPlane and SetBlock store the new value and upload
 * it at once. ApplyToProgram then binds the buffer, or sets plain uniforms from the same CPU copy
 * where no buffer can be bound. ViewTransformsEffect uploads through a ring of buffers, the
 * BlockEffect types through a holder. ViewportMapEffect and TimeEffect have no block: the first
 * puts a cached texture on a fixed unit, the second sets one float.
 */
#include "graphics/shaders/effects/ViewEffects.h"

#include "graphics/shaders/ProgramBlockTexts.h"
#include "graphics/shaders/ShaderProgram.h"

#include <algorithm>

namespace kor::graphics {
namespace {

const render::HashedName kCameraPosition{"uCameraPosition"};
const render::HashedName kViewMatrix{"uViewMatrix"};
const render::HashedName kInvViewMatrix{"uInvViewMatrix"};
const render::HashedName kProjectionMatrix{"uProjectionMatrix"};
const render::HashedName kViewProjMatrix{"uViewProjMatrix"};
const render::HashedName kInvViewProjMatrix{"uInvViewProjMatrix"};
const render::HashedName kZBufferParams{"uZBufferParams"};
const render::HashedName kViewportLookupScale{"uViewportLookupScale"};
const render::HashedName kViewportOffsetScale{"uViewportOffsetScale"};
const render::HashedName kFullScreenLookupScale{"uFullScreenLookupScale"};
const render::HashedName kViewportMap{"uViewportMap"};
const render::HashedName kClipPlane{"uClipPlane"};
const render::HashedName kSecondsSinceStart{"uSecondsSinceStart"};
const render::HashedName kCutoutPosDepthVisibility{"uStippleCutoutPosDepthVisibility"};
const render::HashedName kCutoutStartRangeAndMinAlpha{"uStippleCutoutStartRangeAndMinAlpha"};

// The plain-uniform path of the two effects that carry these scales. Each call passes the address
// of x, so the four components have to lie next to each other in memory.
void SetViewportScaleUniforms(ShaderProgram& program, const math::Vector4& lookup, const math::Vector4& offset,
               const math::Vector4& fullScreen)
{
    Effect::SetVec4(program, kViewportLookupScale, &lookup.x);
    Effect::SetVec4(program, kViewportOffsetScale, &offset.x);
    Effect::SetVec4(program, kFullScreenLookupScale, &fullScreen.x);
}

// v (row vector, w = 1) times m, divided by the result's w.
math::Vector3 CutoutTransformPoint(const math::Matrix4& m, const math::Vector3& v)
{
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + m.m[3][j];
    // A w of zero is replaced by 1, so the division never yields infinity from it. For an affine
    // view matrix w is 1 and the division changes nothing; only the projection needs it.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    return {out[0] / w, out[1] / w, out[2] / w};
}

}  // namespace

const render::HashedName ViewTransformsEffect::kBlockName{"ViewTransforms"};
const render::HashedName ViewportLookupScaleEffect::kBlockName{"ViewportLookupScale"};
const render::HashedName ClipPlaneEffect::kBlockName{"ClipPlane"};
const render::HashedName StippleCutoutEffect::kBlockName{"StippleCutoutConsts"};

// Width and height of both viewport and target are divisors here, so none may be zero. A viewport
// at (100, 0) of 800 x 600 in a 1600 x 1200 target gives lookup (1/800, 1/600, 800, 600) and
// offset (0.0625, 0, 0.5, 0.5).
ViewportScales ViewportScales::Of(const render::Viewport& viewport, float targetWidth, float targetHeight)
{
    const float x = static_cast<float>(viewport.x);
    const float y = static_cast<float>(viewport.y);
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);
    ViewportScales scales;
    scales.uViewportLookupScale = {1.0f / w, 1.0f / h, w, h};
    scales.uViewportOffsetScale = {x / targetWidth, y / targetHeight, w / targetWidth, h / targetHeight};
    scales.uFullScreenLookupScale = {1.0f / targetWidth, 1.0f / targetHeight, targetWidth, targetHeight};
    return scales;
}

// Takes the start values from a default ViewportScales, so the block holds the same defaults as
// ViewportLookupScaleEffect until SetViewport is called.
ViewTransformsEffect::ViewTransformsEffect()
{
    const ViewportScales scales;
    m_block.uViewportLookupScale = scales.uViewportLookupScale;
    m_block.uViewportOffsetScale = scales.uViewportOffsetScale;
    m_block.uFullScreenLookupScale = scales.uFullScreenLookupScale;
}

// Setup has to come first, because the upload goes into the ring's buffers that it creates. The
// result reports only whether those buffers were made.
bool ViewTransformsEffect::Initialise()
{
    const bool made = Setup();
    UploadBlock();
    return made;
}

// Without uniform buffers there is nothing to create, and that counts as success: ApplyToProgram
// then sets plain uniforms.
bool ViewTransformsEffect::Setup() { return !DeviceHasUniformBuffers() || m_ring.CreateBuffers(); }

// Code that writes m_block directly has to call this afterwards, or draws on the buffer path keep
// the values of the previous upload. The plain-uniform path reads m_block itself and needs no
// upload.
void ViewTransformsEffect::UploadBlock()
{
    if (DeviceHasUniformBuffers())
        m_ring.Upload(&m_block);
}

void ViewTransformsEffect::SetViewport(const render::Viewport& viewport, float targetWidth, float targetHeight)
{
    const ViewportScales scales = ViewportScales::Of(viewport, targetWidth, targetHeight);
    m_block.uViewportLookupScale = scales.uViewportLookupScale;
    m_block.uViewportOffsetScale = scales.uViewportOffsetScale;
    m_block.uFullScreenLookupScale = scales.uFullScreenLookupScale;
    UploadBlock();
}

void ViewTransformsEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (DeviceHasUniformBuffers()) {
        // One buffer serves both stages: the binding list is shared by them.
        BindBufferIntoDraw(drawState, program, kBlockName, kBinding, m_ring.Current());
        return;
    }
    SetVec3(program, kCameraPosition, &m_block.uCameraPosition.x);
    SetMat4(program, kViewMatrix, &m_block.uViewMatrix.m[0][0]);
    SetMat4(program, kInvViewMatrix, &m_block.uInvViewMatrix.m[0][0]);
    SetMat4(program, kProjectionMatrix, &m_block.uProjectionMatrix.m[0][0]);
    SetMat4(program, kViewProjMatrix, &m_block.uViewProjMatrix.m[0][0]);
    SetMat4(program, kInvViewProjMatrix, &m_block.uInvViewProjMatrix.m[0][0]);
    SetVec4(program, kZBufferParams, &m_block.uZBufferParams.x);
    SetViewportScaleUniforms(program, m_block.uViewportLookupScale, m_block.uViewportOffsetScale,
                                 m_block.uFullScreenLookupScale);
}

void ViewTransformsEffect::BindUniformBlock(ShaderProgram& program)
{
    BindBlockToProgram(program, kBlockName, kBinding);
}

// The upload at setup gives the holder contents before the first SetViewport. It is skipped when
// the base setup fails.
bool ViewportLookupScaleEffect::Setup() { return BlockEffect::Setup() && m_holder.Upload(&m_block, sizeof m_block); }

void ViewportLookupScaleEffect::SetViewport(const render::Viewport& viewport, float targetWidth, float targetHeight)
{
    m_block = ViewportScales::Of(viewport, targetWidth, targetHeight);
    m_holder.Upload(&m_block, sizeof m_block);
}

void ViewportLookupScaleEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                               ShaderProgram& program)
{
    // ApplyTo returns false when it bound nothing, and the values then go out as plain uniforms.
    // The clip plane and the cutout use the same fallback.
    if (!m_holder.ApplyTo(drawState, program))
        SetViewportScaleUniforms(program, m_block.uViewportLookupScale, m_block.uViewportOffsetScale,
                                 m_block.uFullScreenLookupScale);
}

ViewportMapEffect::ViewportMapEffect(const EffectHost& host) : m_host(host)
{
    if (host.textures && host.builtIns)
        m_textures = std::make_unique<TextureReferenceCache>(*host.textures, *host.builtIns, render::SamplerState{},
                                                             host.milliseconds);
}

// The unit is looked up once and kept. A missing unit list or a failed lookup leaves it negative,
// which fails the initialisation and turns ApplyToProgram into a no-op.
bool ViewportMapEffect::Initialise()
{
    m_unit = m_host.textureUnits ? m_host.textureUnits->Find(EffectHost::kViewportMapUnitKey) : -1;
    return m_unit >= 0 && Setup();
}

void ViewportMapEffect::SetTextureId(std::int32_t id)
{
    m_textureId = id;
    if (m_textures)
        m_textures->Touch(id);
}

void ViewportMapEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (m_unit < 0)
        return;
    render::Texture_OGL* texture = m_textures ? m_textures->Find(m_textureId) : nullptr;
    if (texture) {
        BindTextureIntoDraw(drawState, program, kViewportMap, m_unit, texture);
        return;
    }
    // A draw state serves many draws: a draw without its own map must not keep the previous one's.
    if (drawState.m_pipelineState)
        drawState.m_pipelineState->SetTexture(static_cast<std::uint32_t>(m_unit), nullptr,
                                              program.gl.GetUniformLocation(kViewportMap));
}

bool ClipPlaneEffect::Setup() { return BlockEffect::Setup() && m_holder.Upload(&m_plane, sizeof m_plane); }

void ClipPlaneEffect::SetPlane(const math::Vector4& plane)
{
    m_plane = plane;
    m_holder.Upload(&m_plane, sizeof m_plane);
}

void ClipPlaneEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (!m_holder.ApplyTo(drawState, program))
        SetVec4(program, kClipPlane, &m_plane.x);
}

void TimeEffect::ApplyToProgram(render::DrawState&, render::RenderContext&, ShaderProgram& program)
{
    SetFloat(program, kSecondsSinceStart, m_seconds);
}

bool StippleCutoutEffect::Setup() { return BlockEffect::Setup() && m_holder.Upload(&m_block, sizeof m_block); }

void StippleCutoutEffect::SetBlock(const StippleCutoutBlock& block)
{
    m_block = block;
    m_holder.Upload(&m_block, sizeof m_block);
}

void StippleCutoutEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (m_holder.ApplyTo(drawState, program))
        return;
    SetVec4(program, kCutoutPosDepthVisibility, &m_block.uStippleCutoutPosDepthVisibility.x);
    SetVec4(program, kCutoutStartRangeAndMinAlpha, &m_block.uStippleCutoutStartRangeAndMinAlpha.x);
}

// Picks the point of a short vertical segment in the upper body that is nearest to the eye, pushes
// it towards the eye by the body's width, and projects it. The segment runs from 70 to 80 percent
// of the bounds' height: for bounds from y = 0 to 2 that is 1.4 to 1.6.
void StippleCutoutEffect::ComputeCutout(StippleCutoutBlock& out, const math::AABB& bounds, float visibility,
                                        const math::Vector3& eye, const math::Matrix4& view,
                                        const math::Matrix4& projection)
{
    const float cx = (bounds.min.x + bounds.max.x) * 0.5f;
    const float cz = (bounds.min.z + bounds.max.z) * 0.5f;
    const float h = bounds.max.y - bounds.min.y;
    const math::Vector3 p0{cx, bounds.min.y + 0.7f * h, cz};
    const math::Vector3 p1{cx, bounds.min.y + 0.8f * h, cz};
    const math::Vector3 segment = p1 - p0;
    const float lengthSquared = math::Dot(segment, segment);
    // Projects the eye onto the segment. With the segment from 1.4 to 1.6, an eye at height 1.5
    // gives t = 0.5, while one at 5 gives 18, which the clamp brings to the upper end. Bounds
    // without height have a segment of length zero and use t = 0.
    float t = lengthSquared > 0.0f ? math::Dot(eye - p0, segment) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const math::Vector3 nearest = p0 + t * segment;
    // The larger horizontal extent, taken whole and not halved, so the point ends up in front of
    // the body on the eye's side.
    const float r = std::max(bounds.max.z - bounds.min.z, bounds.max.x - bounds.min.x);
    const math::Vector3 q = nearest + r * math::Normalised(eye - nearest);
    const math::Vector3 viewPoint = CutoutTransformPoint(view, q);
    const math::Vector3 ndc = CutoutTransformPoint(projection, viewPoint);
    const float distance = viewPoint.Length();
    out.uStippleCutoutPosDepthVisibility = {ndc.x, ndc.y, distance, visibility};
    // Shrinks the cutout with distance, limited to 0.05 to 1. Up to 2000 units k stays 1; at 4000
    // it is 0.5, giving a start of 0.1 and a range of 0.625; from 40000 on it stays at 0.05.
    float k = distance > 0.0f ? 2000.0f / distance : 1.0f;
    if (k <= 0.05f)
        k = 0.05f;
    if (k > 1.0f)
        k = 1.0f;
    out.uStippleCutoutStartRangeAndMinAlpha.x = 0.2f * k;
    out.uStippleCutoutStartRangeAndMinAlpha.y = 1.25f * k;
    out.uStippleCutoutStartRangeAndMinAlpha.z = 0.1f;
}

const std::string& StippleCutoutEffect::GetClipDefines()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::string text = StippleClipDefines();
    return text;
}

const std::string& StippleCutoutEffect::GetBlockSource()
{
    static const std::string text = StippleCutoutBlockSource();
    return text;
}

}  // namespace kor::graphics
