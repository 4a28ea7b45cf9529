#pragma once

#include "core/SharedPtr.h"
#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "hal/render/state/DrawState.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::render {
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class ShaderManager;

// The "GlobalEnvMappingConsts" block (std140, 16 bytes): the level count of the cube map sampled,
// 8192, and the environment's two intensities.
struct GlobalEnvMappingBlock {
    math::Vector4 params{0.0f, 8192.0f, 0.0f, 0.0f};
};
static_assert(sizeof(GlobalEnvMappingBlock) == 16);

// The global environment cube map of programs with GLOBAL_ENVIRONMENTMAPPING: the current map, and
// while a change blends in (5 seconds, only with TRANSITIONS) a 128 x 128 cube target the old and
// new maps are mixed into face by face every frame. An override map wins over everything. Main
// thread.
class GlobalEnvMappingEffect final : public Effect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 8;
    static constexpr std::int32_t kUnitKey = 3;
    static constexpr std::int32_t kTargetSize = 128;
    static constexpr std::uint64_t kBlendMs = 5000;

    explicit GlobalEnvMappingEffect(const EffectHost& host);
    ~GlobalEnvMappingEffect() override;

    // The texture unit of key 3 (false when none is free), then Setup.
    bool Initialise() override;
    // Makes the "GlobalEnvironmentMapping" cube target; true when it exists.
    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void BindUniformBlock(ShaderProgram& program) override;
    void ReleaseBuffers() override;
    void Age() override;

    // What the blend draws with; set by the renderer's owner (null: no blending is drawn).
    void SetDevice(render::RenderContext* context, ShaderManager* shaders);

    // The map to sample: the override; else the current map unless a blend is running (with
    // duringBlend) and has been rendered; else the blend target's texture.
    render::Texture_OGL* GetCurrentCubeMap(bool duringBlend) const;
    void BindEnvironmentMap(render::DrawState& drawState, ShaderProgram& program) const;
    // Takes override (may be empty), then sets and uploads the constants at now.
    void UpdateConstants(const kor::shared_ptr<render::Texture_OGL>& override, std::uint64_t now);
    // A change of cube map: a waiting next map becomes current, cubeMap becomes next and blends in
    // from now for 5 seconds; with no map at all the target is cleared.
    void ChangeCubeMap(const kor::shared_ptr<render::Texture_OGL>& cubeMap, std::uint64_t now);
    // Clears the six faces of the blend target to the clear colour.
    void ClearFaces();
    // Per frame: ends a finished blend, renders a running one, and refreshes the constants.
    void BlendAllFaces(std::uint64_t now, EffectRegistry& registry);
    // Renders one face of target as the mix of cubeA and cubeB at lerp.
    void BlendFace(render::RenderTarget_OGL& target, render::Texture_OGL& cubeA, render::Texture_OGL& cubeB,
                   std::uint32_t face, float lerp, EffectRegistry& registry);

    const kor::shared_ptr<render::RenderTarget_OGL>& GetBlendTarget() const { return m_target; }
    const GlobalEnvMappingBlock& GetBlock() const { return m_block; }
    std::int32_t GetTextureUnit() const { return m_textureUnit; }
    bool IsBlendRendered() const { return m_blendRendered; }
    // The last lerp each face was drawn with (-1 before any).
    const std::array<float, 6>& GetLastFaceLerps() const { return m_lastFaceLerps; }

    std::uint64_t m_blendStart = 0;
    std::uint64_t m_blendEnd = 0;
    kor::shared_ptr<render::Texture_OGL> m_current;
    kor::shared_ptr<render::Texture_OGL> m_next;
    kor::shared_ptr<render::Texture_OGL> m_override;
    std::array<float, 4> m_clearColour{0.125f, 0.125f, 0.125f, 0.125f};
    math::TimedFloat m_intensityA;
    math::TimedFloat m_intensityB;

private:
    bool IsBlendRunning(std::uint64_t now) const;
    render::Texture_OGL* TargetTexture() const;

    const EffectHost& m_host;
    GlobalEnvMappingBlock m_block;
    EffectBlock m_holder;
    ContentHashCache m_blendConstants;
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
    std::int32_t m_textureUnit = -1;
    bool m_facesCleared = false;
    bool m_blendRendered = false;
    render::RenderContext* m_context = nullptr;
    ShaderManager* m_shaders = nullptr;
    std::unique_ptr<render::QuadGeometry> m_quad;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
    std::array<float, 6> m_lastFaceLerps{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};

}  // namespace kor::graphics
