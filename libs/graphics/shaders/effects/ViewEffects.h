#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/TextureReferenceCache.h"
#include "graphics/shaders/effects/UniformBufferRing.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

#include <memory>
#include <string>

namespace kor::graphics {

// The three viewport scales both view effects carry, std140 (48 bytes).
struct ViewportScales {
    math::Vector4 uViewportLookupScale{1.0f, 1.0f, 0.0f, 0.0f};
    math::Vector4 uViewportOffsetScale{0.0f, 0.0f, 0.0f, 0.0f};
    math::Vector4 uFullScreenLookupScale{1.0f, 1.0f, 0.0f, 0.0f};

    // Lookup (1/w, 1/h, w, h), offset (x/W, y/H, w/W, h/H), full screen (1/W, 1/H, W, H).
    static ViewportScales Of(const render::Viewport& viewport, float targetWidth, float targetHeight);
};
static_assert(sizeof(ViewportScales) == 48);

// The camera of the current view and pass: the block the draw list fills, uploaded through the
// ring that rotates its buffers over six frames.
class ViewTransformsEffect final : public Effect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 0;

    ViewTransformsEffect();

    bool Initialise() override;
    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void BindUniformBlock(ShaderProgram& program) override;
    void ReleaseBuffers() override { m_ring.Release(); }
    void Age() override { m_ring.Age(); }

    void SetViewport(const render::Viewport& viewport, float targetWidth, float targetHeight);
    // Sends the block as it stands to the ring (nothing without uniform buffers).
    void UploadBlock();

    render::ViewTransforms m_block;
    UniformBufferRing m_ring;
};

class ViewportLookupScaleEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    ViewportLookupScaleEffect() : BlockEffect(kBlockName, 4, sizeof(ViewportScales)) {}

    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    void SetViewport(const render::Viewport& viewport, float targetWidth, float targetHeight);

    ViewportScales m_block;
};

// The per-draw texture that model, terrain and particle programs read as "uViewportMap", found by
// id in the effect's reference cache.
class ViewportMapEffect final : public Effect {
public:
    explicit ViewportMapEffect(const EffectHost& host);

    // Needs a free unit. Without the renderer's texture sources there is no cache and no draw
    // finds a texture.
    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    // The current draw's texture: touched in the cache so that it exists by the draw.
    void SetTextureId(std::int32_t id);
    std::int32_t GetTextureUnit() const { return m_unit; }
    // Null without the renderer's texture sources.
    TextureReferenceCache* GetCache() { return m_textures.get(); }

    std::int32_t m_textureId = -1;

private:
    const EffectHost& m_host;
    std::int32_t m_unit = -1;
    std::unique_ptr<TextureReferenceCache> m_textures;
};

class ClipPlaneEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    ClipPlaneEffect() : BlockEffect(kBlockName, 7, sizeof(math::Vector4)) {}

    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    // Stores and uploads the plane (the reflection pass, before its mirrored view).
    void SetPlane(const math::Vector4& plane);

    math::Vector4 m_plane;
};

// Seconds since start, read once per frame and set as a plain uniform on every path.
class TimeEffect final : public Effect {
public:
    explicit TimeEffect(const EffectHost& host) : m_host(host) {}

    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void Update() override { m_seconds = m_host.Seconds(); }

    float m_seconds = 0.0f;

private:
    const EffectHost& m_host;
};

// The stipple cutout that dissolves what stands between the camera and the player (std140, 32 bytes).
struct StippleCutoutBlock {
    math::Vector4 uStippleCutoutPosDepthVisibility;
    math::Vector4 uStippleCutoutStartRangeAndMinAlpha;
};
static_assert(sizeof(StippleCutoutBlock) == 32);

class StippleCutoutEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    StippleCutoutEffect() : BlockEffect(kBlockName, 17, sizeof(StippleCutoutBlock)) {}

    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    // Stores and uploads a block that ComputeCutout filled (the local player's update).
    void SetBlock(const StippleCutoutBlock& block);

    // The cutout's screen centre, view distance and fade for a character's bounds seen from eye
    // (view and projection as the game camera has them). The fourth component of the second vector
    // is left as out held it.
    static void ComputeCutout(StippleCutoutBlock& out, const math::AABB& bounds, float visibility,
                              const math::Vector3& eye, const math::Matrix4& view, const math::Matrix4& projection);
    static const std::string& GetClipDefines();
    static const std::string& GetBlockSource();

    StippleCutoutBlock m_block{};
};

}  // namespace kor::graphics
