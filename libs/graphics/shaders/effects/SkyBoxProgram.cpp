/*
 * Prepares a full-screen sky quad and the constants and textures its program needs. SetQuad builds
 * four vertices, with pixel positions and directions to the far corners of the camera's frustum,
 * and stores the projection that Draw later copies into the block. It therefore has to run before
 * Draw, and again when the size or camera changes. Draw applies the registry's effects first, then
 * binds the two sky textures and passes the constants as a uniform block or as plain uniforms. Age
 * and Release act on the constant and vertex buffers together.
 */
#include "graphics/shaders/effects/SkyBoxProgram.h"

#include "core/math/Frustum.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"
#include "hal/render/vertex/VertexLayout.h"

namespace kor::graphics {
namespace {

const render::HashedName kSkyBoxMap1{"uSkyBoxMap1"};
const render::HashedName kSkyBoxMap2{"uSkyBoxMap2"};
const render::HashedName kSkyProjectionMatrix{"uProjectionMatrix"};
const render::HashedName kSkyBoxUseFirst{"uSkyBoxUseFirst"};
const render::HashedName kSkyBoxUseSecond{"uSkyBoxUseSecond"};
const render::HashedName kSkyBoxInterpolant{"uSkyBoxInterpolant"};
const render::HashedName kSkyExposure{"uExposure"};
const render::HashedName kGradientHandles{"uGradientHandles"};
const render::HashedName kGradientEasings{"uGradientEasings"};
const render::HashedName kGradientColours{"uGradientColours"};

const VertexAttribute kSkyQuadAttributes[] = {
    {"aVertexPosition2D", 0, static_cast<std::uint8_t>(render::VertexFormat::Float2), false, 1, 0},
    {"aScatteringViewDirection", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 15, 0},
    {"aVertexNormal", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 4, 0},
};

// The far corners of a frustum in quad order: top-left, top-right, bottom-left, bottom-right.
void SkyFarCorners(const math::Frustum& frustum, math::Vector3 out[4])
{
    // This order has to match the screen positions in SetQuad, because both are indexed by the
    // same vertex number.
    const int corners[4] = {4, 5, 6, 7};
    for (int i = 0; i < 4; ++i)
        frustum.GetCorner(out[i], corners[i]);
}

}  // namespace

const render::HashedName SkyBoxProgram::kBlockName{"SkyBoxConsts"};

SkyBoxProgram::SkyBoxProgram() = default;

SkyBoxProgram::~SkyBoxProgram() { Release(); }

const kor::shared_ptr<render::VertexLayout>& SkyBoxProgram::GetLayout()
{
    // The layout is created on the first call and shared by all instances from then on.
    static const kor::shared_ptr<render::VertexLayout> layout =
        kor::MakeShared<render::VertexLayout>(kSkyQuadAttributes, std::size(kSkyQuadAttributes));
    return layout;
}

void SkyBoxProgram::SetUp(ShaderProgram& program)
{
    if (Effect::DeviceHasUniformBuffers())
        Effect::BindBlockToProgram(program, kBlockName, kBinding);
}

void SkyBoxProgram::SetQuad(std::int32_t width, std::int32_t height, const SkyCamera& camera)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // Positions are given in pixels, so this maps 0..w and 0..h onto the screen.
    math::Matrix4::Orthographic(m_projection, 0.0f, w, 0.0f, h, 0.0f, 1.0f, true);

    math::Matrix4 rotation = camera.view;
    // Clearing the translation puts the camera at the origin, so the corners of this frustum are
    // directions already, without subtracting a position.
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    math::Frustum rotated;
    rotated.SetFromMatrix(rotation, camera.projection);
    math::Frustum world;
    world.SetFromMatrix(camera.view, camera.projection);
    math::Vector3 viewCorners[4], worldCorners[4];
    SkyFarCorners(rotated, viewCorners);
    SkyFarCorners(world, worldCorners);
    // Top corners have y = h and bottom ones y = 0. For a 1920 x 1080 target, vertex 0 sits at (0,
    // 1080) and vertex 3 at (1920, 0).
    const float screen[4][2] = {{0.0f, h}, {w, h}, {0.0f, 0.0f}, {w, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        SkyQuadVertex& vertex = m_quad[i];
        vertex.x = screen[i][0];
        vertex.y = screen[i][1];
        // Only this direction has its z negated; the world direction below keeps its sign.
        vertex.viewDirection = {viewCorners[i].x, viewCorners[i].y, -viewCorners[i].z};
        // Subtracting the camera position turns the far corner into a direction. It is not
        // normalised, so its length is the distance to that corner.
        vertex.worldDirection = worldCorners[i] - camera.position;
    }
    // Without a device the quad and projection are still computed; only the upload is left out.
    if (render::RenderDevice::Get() == nullptr)
        return;
    // The vertex input is set after the upload, from the buffer that is current by then. If the
    // upload fails, it keeps its earlier streams.
    if (m_vertices.Upload(sizeof m_quad, m_quad.data()) && m_vertices.GetCurrent() != nullptr) {
        render::BufferInterface_OGL* streams[] = {
            const_cast<render::BufferInterface_OGL*>(m_vertices.GetCurrent())};
        m_vertexInput.SetVertexBuffers(GetLayout(), 1, streams);
    }
}

void SkyBoxProgram::Draw(render::RenderContext& context, render::DrawState& drawState, EffectRegistry& registry,
                         ShaderProgram& program, const FeatureMask& mask, const SkySettings& settings)
{
    // The registry gets a copy, so the caller's mask stays unchanged.
    FeatureMask applied = mask;
    registry.ApplyEffects(drawState, context, program, applied);

    // A missing texture is replaced by the other one, so both units are filled when at least one
    // is given. With only the second set, both units hold it, while the flags below still read
    // useFirst 0 and useSecond 1, since they test the settings and not the replacements.
    render::Texture_OGL* first = settings.first ? settings.first : settings.second;
    render::Texture_OGL* second = settings.second ? settings.second : settings.first;
    Effect::BindTextureIntoDraw(drawState, program, kSkyBoxMap1, 0, first);
    Effect::BindTextureIntoDraw(drawState, program, kSkyBoxMap2, 1, second);

    m_block.projection = m_projection;
    m_block.useFirst = settings.first != nullptr ? 1 : 0;
    m_block.useSecond = settings.second != nullptr ? 1 : 0;
    m_block.interpolant = settings.interpolant;
    m_block.exposure = settings.exposure;
    m_block.gradientHandles = settings.gradientHandles;
    // There are three easings for a four-component uniform, so w is filled with 0.
    m_block.gradientEasings = {settings.gradientEasings.x, settings.gradientEasings.y, settings.gradientEasings.z,
                               0.0f};
    m_block.gradientColours = settings.gradientColours;

    if (Effect::DeviceHasUniformBuffers()) {
        // The buffer is bound only after a successful upload. The return is taken either way, so a
        // failed upload does not fall back to the plain uniforms.
        if (m_constants.Upload(sizeof m_block, &m_block))
            Effect::BindBufferIntoDraw(drawState, program, kBlockName, kBinding, m_constants.GetCurrent());
        return;
    }
    // Devices without uniform buffers get the same block contents, one uniform at a time.
    Effect::SetMat4(program, kSkyProjectionMatrix, &m_block.projection.m[0][0]);
    Effect::SetInt(program, kSkyBoxUseFirst, m_block.useFirst);
    Effect::SetInt(program, kSkyBoxUseSecond, m_block.useSecond);
    Effect::SetFloat(program, kSkyBoxInterpolant, m_block.interpolant);
    Effect::SetFloat(program, kSkyExposure, m_block.exposure);
    Effect::SetVec4(program, kGradientHandles, &m_block.gradientHandles.x);
    Effect::SetVec4(program, kGradientEasings, &m_block.gradientEasings.x);
    Effect::SetMat4(program, kGradientColours, &m_block.gradientColours.m[0][0]);
}

void SkyBoxProgram::Age()
{
    m_constants.Age();
    m_vertices.Age();
}

void SkyBoxProgram::Release()
{
    m_constants.ReleaseDeferred();
    m_vertices.ReleaseDeferred();
    // The input refers to the vertex buffer released above, so it is reset too. SetQuad has to run
    // again before the quad has a vertex input.
    m_vertexInput.Reset();
}

}  // namespace kor::graphics
