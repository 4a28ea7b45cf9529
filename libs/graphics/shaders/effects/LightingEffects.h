#pragma once

#include "core/SharedPtr.h"
#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "graphics/lighting/SunLight.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "hal/render/DeviceResource.h"

#include <array>
#include <cstdint>
#include <span>

namespace kor::render {
class RenderTarget_OGL;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

// The "Sunlight" block (std140, 48 bytes): uInvSunDirection, uAmbientColour, uSunColour, uDummy.
struct SunlightBlock {
    math::Vector4 invSunDirection;
    math::Vector4 ambientColour;
    math::Vector4 sunColour;  // w: uDummy, always 1
};
static_assert(sizeof(SunlightBlock) == 48);

// The sun's direction and colours as constants, evaluated once per frame at the frame clock (or at
// their end values while transitions are off).
class SunlightEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    explicit SunlightEffect(const EffectHost& host);

    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void Update() override;
    // The direction from the sun (unit length) at the effect's clock, and whether a change of it is
    // under way (its start at or before now, its end after).
    math::Vector3 GetSunDirection() const;
    bool IsDirectionMoving() const;

    Light m_sun;
    SunlightBlock m_block{};

private:
    const EffectHost& m_host;
};

// The "DistanceFog" block (std140, 64 bytes).
struct DistanceFogBlock {
    math::Vector4 fogColour;
    math::Vector4 fogParams;
    float fogHeight[2] = {0.0f, 0.0f};
    float worldOrigin[2] = {0.0f, 0.0f};
    float transitionWidth = 0.0f;
    float spare[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(DistanceFogBlock) == 64);

// Fog colour, range and density as constants; the border values only while FOG_BORDER is on.
class DistanceFogEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;
    struct Transition2 {
        std::array<math::TimedFloat, 2> values{};
    };

    DistanceFogEffect(const EffectHost& host, std::function<bool()> borderOn);

    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void Update() override;

    DistanceFogBlock m_block{};
    std::array<math::TimedFloat, 4> m_colour{};
    Transition2 m_range;
    Transition2 m_height;
    Transition2 m_origin;
    math::TimedFloat m_density{0, 0.0f, 0, 32.0f};
    math::TimedFloat m_exponent{0, 0.0f, 0, 8.0f};
    math::TimedFloat m_parameterW{};
    math::TimedFloat m_transitionWidth{0, 0.0f, 0, 1.0f};
    float m_colourScale = 0.5f;

private:
    std::uint64_t Now() const;

    const EffectHost& m_host;
    std::function<bool()> m_borderOn;
};

// The ambient-occlusion result of the view being drawn, as uSSAOMap on the unit of key 10.
class SSAOEffect final : public Effect {
public:
    static constexpr std::int32_t kUnitKey = 10;

    explicit SSAOEffect(const EffectHost& host) : m_host(host) {}

    bool CanEnable() override;
    bool Initialise() override;
    bool Setup() override { return OnQualityChanged(GetQualityLevel()); }
    void ReleaseBuffers() override { OnQualityChanged(-1); }
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    // The world's render points it at the renderer's current result before drawing the scene.
    void SetTarget(weak_ptr<render::RenderTarget_OGL> target) { m_target = std::move(target); }

    std::int32_t m_unit = -1;

private:
    const EffectHost& m_host;
    weak_ptr<render::RenderTarget_OGL> m_target;
};

// The tint and highlight scale of model programs on devices without uniform buffers (with them
// these live in the model programs' batch block). Each only when the program has it.
struct HighlightEffect {
    static void SetConstants(ShaderProgram& program, const math::Vector4& tint, float highlightScale);
};

// One square's point-light lookup: its grid texture as uPointLightIndicesMap and the lights'
// intensities packed nine bits an entry, two entries a float, as the "PointLightIndices" block.
// Not a registry slot: the grid of each square makes one. Ages with the device's frames.
class PointLightIndicesEffect final : public Effect, public render::DeviceListener {
public:
    static const render::HashedName kBlockName;
    static constexpr std::int32_t kUnitKey = 7;
    static constexpr std::uint32_t kBinding = 5;

    // host null: no texture unit (the binding has no effect).
    explicit PointLightIndicesEffect(const EffectHost* host);
    ~PointLightIndicesEffect() override;
    PointLightIndicesEffect(const PointLightIndicesEffect&) = delete;
    PointLightIndicesEffect& operator=(const PointLightIndicesEffect&) = delete;

    // One value per light of the grid in its order (entry i + 1 is light i); values past 255 are
    // not kept. The count never shrinks.
    void SetLightValues(std::span<const float> values);
    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void BindUniformBlock(ShaderProgram& program) override { m_holder.Bind(program); }
    void ReleaseBuffers() override;
    void Age() override { m_holder.Age(); }
    void OnFramePresented() override { Age(); }

    // Entry i of the table (0..511).
    std::uint32_t GetEntry(std::int32_t i) const;
    // The vec4 values set as plain uniforms without uniform buffers.
    std::int32_t GetPlainVec4Count() const { return m_lightCount == 0 ? 0 : (m_lightCount + 7) / 8; }

    std::int32_t m_unit = -1;
    shared_ptr<render::Texture_OGL> m_texture;
    std::int32_t m_lightCount = 0;
    std::array<float, 128> m_table{};
    EffectBlock m_holder;
    std::array<float, 4> m_clampLimits{};
};

}  // namespace kor::graphics
