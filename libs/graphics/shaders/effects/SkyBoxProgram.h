#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/DrawState.h"

#include <array>
#include <cstdint>

namespace kor::render {
class RenderContext;
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
struct FeatureMask;
class ShaderProgram;

// The camera the sky quad is built for: its position, view (world to view) and projection.
struct SkyCamera {
    math::Vector3 position;
    math::Matrix4 view;
    math::Matrix4 projection;
};

// What one sky draw shows: up to two cube textures blended by the interpolant, the exposure and a
// four-colour gradient by height of the view direction.
struct SkySettings {
    render::Texture_OGL* first = nullptr;
    render::Texture_OGL* second = nullptr;
    float interpolant = 0.0f;
    float exposure = 1.0f;
    math::Vector4 gradientHandles{-1.0f, 0.0f, 0.5f, 1.0f};
    math::Vector4 gradientEasings{1.0f, 1.0f, 1.0f, 0.0f};
    math::Matrix4 gradientColours;
};

// The "SkyBoxConsts" block (std140, 176 bytes).
struct SkyBoxConstsBlock {
    math::Matrix4 projection;
    std::int32_t useFirst = 0;
    std::int32_t useSecond = 0;
    float interpolant = 0.0f;
    float exposure = 1.0f;
    math::Vector4 gradientHandles;
    math::Vector4 gradientEasings;
    math::Matrix4 gradientColours;
};
static_assert(sizeof(SkyBoxConstsBlock) == 176);

// One vertex of the sky quad: screen position in pixels, the corner's direction in view space
// (z negated) and its direction in world space from the camera.
struct SkyQuadVertex {
    float x, y;
    math::Vector3 viewDirection;
    math::Vector3 worldDirection;
};
static_assert(sizeof(SkyQuadVertex) == 32);

// The sky drawn as a screen-filling quad whose corners carry the camera frustum's corner
// directions: owns the quad's vertices and the "SkyBoxConsts" constants. Main thread.
class SkyBoxProgram {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 18;

    SkyBoxProgram();
    ~SkyBoxProgram();
    SkyBoxProgram(const SkyBoxProgram&) = delete;
    SkyBoxProgram& operator=(const SkyBoxProgram&) = delete;

    // The sky's vertex layout: aVertexPosition2D, aScatteringViewDirection and aVertexNormal (the
    // world direction).
    static const kor::shared_ptr<render::VertexLayout>& GetLayout();
    // With uniform buffers, points the program's "SkyBoxConsts" block at binding 18.
    static void SetUp(ShaderProgram& program);

    // Rebuilds the projection and the four corners (top-left, top-right, bottom-left,
    // bottom-right) for a target of width x height pixels, and uploads them when a device exists.
    void SetQuad(std::int32_t width, std::int32_t height, const SkyCamera& camera);
    // Sets everything for one sky draw into drawState (the caller draws the four-vertex strip).
    void Draw(render::RenderContext& context, render::DrawState& drawState, EffectRegistry& registry,
              ShaderProgram& program, const FeatureMask& mask, const SkySettings& settings);
    // Once per frame: ages both caches.
    void Age();
    void Release();

    const math::Matrix4& GetProjection() const { return m_projection; }
    const std::array<SkyQuadVertex, 4>& GetQuad() const { return m_quad; }
    const SkyBoxConstsBlock& GetBlock() const { return m_block; }
    const ContentHashCache& GetConstants() const { return m_constants; }
    render::VertexInputState& GetVertexInput() { return m_vertexInput; }

private:
    math::Matrix4 m_projection;
    std::array<SkyQuadVertex, 4> m_quad{};
    SkyBoxConstsBlock m_block;
    ContentHashCache m_vertices{ContentHashCache::Kind::Vertex};
    ContentHashCache m_constants;
    render::VertexInputState m_vertexInput;
};

}  // namespace kor::graphics
